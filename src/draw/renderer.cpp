#include "draw/renderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "draw/character_painter.h"
#include "draw/damage.h"
#include "draw/draw_util.h"
#include "draw/icon_painter.h"
#include "draw/stage_painter.h"
#include "draw/text_painter.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/trail.h"

namespace draw {

using detail::setColor;
using engine::Color;
using engine::Vec2;
using engine::Vec3;
using engine::Vec4;

namespace {

constexpr double kPi = 3.14159265358979323846;

// An image with its painter, reused frame after frame.
struct Layer {
    std::unique_ptr<Image> surface;
    int w = 0;
    int h = 0;

    void ensure(Painter& maker, int width, int height) {
        if (surface && w == width && h == height) {
            return;
        }
        w = std::max(width, 1);
        h = std::max(height, 1);
        dropImage(surface);  // the frame being recorded may still draw it
        surface = maker.createImage(w, h);
    }
};

// A texture's pixels as an image of the backend, refreshed when the texture changes.
struct TextureSurface {
    std::weak_ptr<char> alive;
    const engine::Texture* texture = nullptr;
    std::uint64_t update = 0;
    std::unique_ptr<Image> surface;
};

Color mul(Color a, Color b) {
    return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// The tint a renderer draws with: "_MainColor", else "_Color", from its
// block, then its material; white without either.
Color tintOf(const engine::Renderer& r) {
    const engine::PropertyTable& block = r.propertyBlock().table();
    for (engine::PropertyId id : {engine::kMainColorProperty, engine::kColorProperty}) {
        if (block.find(id) != nullptr) {
            return block.getColor(id);
        }
    }
    if (r.sharedMaterial) {
        for (engine::PropertyId id : {engine::kMainColorProperty, engine::kColorProperty}) {
            if (r.sharedMaterial->properties().find(id) != nullptr) {
                return r.sharedMaterial->properties().getColor(id);
            }
        }
    }
    return Color{1, 1, 1, 1};
}

const engine::Texture* mainTextureOf(const engine::Renderer& r) {
    if (const engine::ShaderProperty* p =
            r.propertyBlock().table().find(engine::kMainTexProperty)) {
        if (p->texture) {
            return p->texture.get();
        }
    }
    return r.sharedMaterial ? r.sharedMaterial->mainTexture().get() : nullptr;
}

std::string pathOf(const engine::SceneObject& o) {
    std::string path = o.name();
    for (const engine::SceneObject* p = o.parent(); p != nullptr; p = p->parent()) {
        path = p->name() + "/" + path;
    }
    return path;
}

struct Projected {
    double x = 0;
    double y = 0;  // from the top
    bool ok = false;
};

}  // namespace

struct Renderer::Impl {
    engine::Engine& engine;
    Painter& maker;
    Settings settings;
    CharacterPainter characters;
    IconPainter icons;
    StagePainter stage;
    TextPainter text;

    Layer screen;
    // The screen's pen while damage redraw is on: it records the frame and
    // draws what changed at its end.
    DamagePainter damage;
    bool damaged = false;  // the last frame went through it
    std::vector<PixelRect> wholeScreen;
    std::vector<std::unique_ptr<Layer>> targets;
    std::vector<TextureSurface> textures;
    // A photo shown stretched and upright (the hired actor's on the score
    // window, fading out over the office at the next level's start),
    // stretched once into a picture of its screen size: pixman's bilinear
    // stretch of a 128-pixel photo to 420 pixels costs 0.6 ms a frame, the
    // plain copy a tenth of that. Only for one shown the same way in two
    // draws running, so that the card's photos, drawn once into the card's
    // layer, are not stretched twice.
    struct Stretched {
        const engine::Texture* texture = nullptr;
        std::uint64_t update = 0;
        Matrix device;
        PixelRect box;
        Layer pixels;
        bool made = false;
        std::uint64_t used = 0;
    };
    std::array<Stretched, 2> stretched;
    std::uint64_t stretchUses = 0;
    std::vector<engine::UiDrawItem> uiItems;
    std::vector<engine::UiDrawItem> hiddenItems;  // reused by prepare()
    std::vector<engine::Renderer*> hiddenRenderers;
    std::uint64_t prepareFrame = UINT64_MAX;
    std::size_t prepareBudget = 0;
    // The engine frame that rendered a figure ahead: one a frame, as each
    // costs 2-3 ms at 1080 x 1920.
    std::uint64_t figureFrame = UINT64_MAX;
    std::vector<engine::WorldText*> worldTexts;
    struct TrailVertex {
        double x, y, half;
    };
    std::vector<TrailVertex> trailLeft;  // reused by every trail, every frame
    std::vector<TrailVertex> trailRight;
    engine::Ref<engine::Graphic> focus;
    // A turned UI subtree (the card in the player's hands) drawn upright
    // once, then only turned: one turned copy instead of one per picture and
    // label, redrawn when anything in it changes.
    struct TurnedLayer {
        Layer pixels;
        std::uint64_t signature = 0;
        // Each graphic's look in the frame before, in run order: one that
        // changes from frame to frame (the growing stamp) is left out.
        static constexpr std::size_t kMost = 16;
        std::array<std::uint64_t, kMost> seen{};
        std::size_t seenCount = 0;
        // The frame they were seen in, and the graphic their run starts at.
        std::uint64_t seenFrame = UINT64_MAX;
        const engine::Graphic* seenHead = nullptr;
    };
    TurnedLayer turnedLayer;
    // The screen's items of the overlay queue, drawn after the UI.
    struct Deferred {
        const engine::Camera* camera;
        const engine::Renderer* renderer;
        double height;
    };
    std::vector<Deferred> overlay;

    bool inspecting = false;
    std::string drawingTarget;
    // The screen is drawn: a figure may be left out of it for a frame, and
    // uiItems are this frame's (a target's pass may come before the
    // screen's, or between frames, after the interface listed has gone).
    bool drawingScreen = false;
    std::vector<Drawn> drawn;

    bool passDrewScreen = false;
    // The UI list of this frame, collected once for the screen passes and
    // the UI pass; `cover` is the last item that hides all beneath it.
    bool uiCollected = false;
    std::uint64_t skipped = 0;
    std::size_t cover = 0;
    std::uint64_t screenFrame = UINT64_MAX;  // engine frame whose screen is drawn
    std::uint64_t version = 0;
    mutable std::unique_ptr<engine::Texture> screenTexture;
    mutable std::uint64_t screenTextureVersion = 0;

    Impl(engine::Engine& e, Painter& p, Settings s) : engine(e), maker(p), settings(s) {}

    Painter& screenPen() {
        if (!settings.damageRedraw) {
            return screen.surface->painter();
        }
        if (!damage.recording()) {
            damage.begin(*screen.surface);
        }
        return damage;
    }

    Vec2 screenSize() const {
        const engine::Screen* s = engine.findService<engine::Screen>();
        const engine::Screen defaults;
        const engine::Screen& use = s != nullptr ? *s : defaults;
        return Vec2(static_cast<float>(std::max(use.width, 1)),
                    static_cast<float>(std::max(use.height, 1)));
    }

    Layer& targetLayer(int w, int h) {
        for (auto& l : targets) {
            if (l->w == w && l->h == h) {
                return *l;
            }
        }
        targets.push_back(std::make_unique<Layer>());
        targets.back()->ensure(maker, w, h);
        return *targets.back();
    }

    Image* surfaceOf(const engine::Texture& t) {
        TextureSurface* slot = nullptr;
        for (TextureSurface& ts : textures) {
            if (ts.texture == &t && !ts.alive.expired()) {
                slot = &ts;
                break;
            }
        }
        if (slot == nullptr) {
            for (TextureSurface& ts : textures) {
                if (ts.alive.expired()) {
                    slot = &ts;
                    break;
                }
            }
            if (slot == nullptr) {
                slot = &textures.emplace_back();
            }
            slot->alive = t.lifeToken();
            slot->texture = &t;
            slot->update = t.updateCount() + 1;  // force the first conversion
            dropImage(slot->surface);
        }
        const int w = std::max(t.width(), 1);
        const int h = std::max(t.height(), 1);
        if (!slot->surface || slot->surface->width() != w || slot->surface->height() != h) {
            dropImage(slot->surface);
            slot->surface = maker.createImage(w, h);
            slot->update = t.updateCount() + 1;
        }
        if (slot->update != t.updateCount()) {
            slot->surface->upload(t);
            slot->update = t.updateCount();
        }
        return slot->surface.get();
    }

    // ---- 3D ----

    // `turned`: as the camera will see it turned to that rotation.
    static Projected project(const engine::Camera& cam, Vec3 world, double height,
                             const engine::Quat* turned = nullptr) {
        const Vec3 s = turned != nullptr ? cam.worldToScreenPoint(world, *turned)
                                         : cam.worldToScreenPoint(world);
        Projected p;
        p.ok =
            s.z >= cam.nearClip && s.z <= cam.farClip && std::isfinite(s.x) && std::isfinite(s.y);
        p.x = s.x;
        p.y = height - s.y;
        return p;
    }

    // The corners of an upright size.x by size.y quad about `centre` in the
    // object's space, on screen; false when a corner is outside the camera's
    // depth range.
    static bool projectQuad(const engine::Camera& cam, const engine::SceneObject& o, Vec3 centre,
                            Vec2 size, double height, std::array<Projected, 4>& q) {
        const engine::Mat4 m = o.localToWorld();
        const Vec2 h = size * 0.5f;
        const std::array<Vec3, 4> local = {centre + Vec3(-h.x, -h.y, 0),
                                           centre + Vec3(h.x, -h.y, 0), centre + Vec3(h.x, h.y, 0),
                                           centre + Vec3(-h.x, h.y, 0)};
        for (std::size_t i = 0; i < 4; ++i) {
            q[i] = project(cam, Vec3(m * Vec4(local[i], 1.0f)), height);
            if (!q[i].ok) {
                return false;
            }
        }
        return true;
    }

    // The box around the projected corners of the bounds, in painter units.
    static bool projectBounds(const engine::Camera& cam, const engine::Bounds& b, double height,
                              double& x0, double& y0, double& x1, double& y1,
                              const engine::Quat* turned = nullptr) {
        const Vec3 lo = b.min();
        const Vec3 hi = b.max();
        bool any = false;
        for (int i = 0; i < 8; ++i) {
            const Vec3 c((i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y,
                         (i & 4) != 0 ? hi.z : lo.z);
            const Projected p = project(cam, c, height, turned);
            if (!p.ok) {
                continue;
            }
            if (!any) {
                x0 = x1 = p.x;
                y0 = y1 = p.y;
                any = true;
            } else {
                x0 = std::min(x0, p.x);
                x1 = std::max(x1, p.x);
                y0 = std::min(y0, p.y);
                y1 = std::max(y1, p.y);
            }
        }
        return any;
    }

    // Pixels per world unit at p, across the view.
    static double pixelsPerUnit(const engine::Camera& cam, Vec3 p, double height) {
        const Projected a = project(cam, p, height);
        const Projected b = project(cam, p + cam.object().up(), height);
        if (!a.ok || !b.ok) {
            return 0.0;
        }
        return std::hypot(b.x - a.x, b.y - a.y);
    }

    void drawTexturedQuad(Painter& pen, const std::array<Projected, 4>& q,
                          const engine::Texture* tex, Vec4 texRect, Color tint, bool flipX,
                          bool flipY) {
        // q: local (-,-), (+,-), (+,+), (-,+): bottom-left, bottom-right,
        // top-right, top-left of the picture.
        pen.newPath();
        pen.moveTo(q[0].x, q[0].y);
        for (int i = 1; i < 4; ++i) {
            pen.lineTo(q[static_cast<std::size_t>(i)].x, q[static_cast<std::size_t>(i)].y);
        }
        pen.closePath();
        if (tex == nullptr || tex->width() <= 0 || tex->height() <= 0) {
            setColor(pen, tint);
            pen.fill();
            return;
        }
        // A one-pixel picture stretched over a quad (a backdrop's plain
        // colour) is that colour everywhere: a plain fill, not a sampled
        // image, which costs pixman a slow path over the whole screen.
        if (tex->width() == 1 && tex->height() == 1) {
            setColor(pen, mul(tint, tex->getPixel(0, 0)));
            pen.fill();
            return;
        }
        Image* s = surfaceOf(*tex);
        if (texRect.z <= 0 || texRect.w <= 0) {
            texRect =
                Vec4(0, 0, static_cast<float>(tex->width()), static_cast<float>(tex->height()));
        }
        // The affine map from the picture's pixels (y down in the surface) to
        // the projected corners, through three of them.
        const double u0 = texRect.x;
        const double v0 = tex->height() - (texRect.y + texRect.w);  // top row in the surface
        const Projected& tl = flipY ? (flipX ? q[1] : q[0]) : (flipX ? q[2] : q[3]);
        const Projected& tr = flipY ? (flipX ? q[0] : q[1]) : (flipX ? q[3] : q[2]);
        const Projected& bl = flipY ? (flipX ? q[2] : q[3]) : (flipX ? q[1] : q[0]);
        const Matrix m{(tr.x - tl.x) / texRect.z,
                       (tr.y - tl.y) / texRect.z,
                       (bl.x - tl.x) / texRect.w,
                       (bl.y - tl.y) / texRect.w,
                       tl.x,
                       tl.y};
        Matrix toPicture;
        if (!m.invert(toPicture)) {
            pen.newPath();
            return;
        }
        pen.save();
        pen.clip();
        pen.drawImage(*s, Matrix::multiply(Matrix::translation(-u0, -v0), m),
                      {.filter = Filter::Bilinear, .extend = Extend::Pad, .alpha = tint.a});
        if (tint.r < 0.999f || tint.g < 0.999f || tint.b < 0.999f) {
            pen.setOperator(Operator::Multiply);
            pen.setColor(tint.r, tint.g, tint.b, tint.a);
            pen.paint();
        }
        pen.restore();
    }

    void drawBox(Painter& pen, const engine::Camera& cam, const engine::Renderer& r, double height,
                 Color tint) {
        static constexpr std::array<std::array<int, 4>, 6> kFaces = {{
            {0, 2, 6, 4},  // -x
            {1, 5, 7, 3},  // +x
            {0, 4, 5, 1},  // -y
            {2, 3, 7, 6},  // +y
            {0, 1, 3, 2},  // -z
            {4, 6, 7, 5},  // +z
        }};
        static constexpr std::array<Vec3, 6> kNormals = {Vec3(-1, 0, 0), Vec3(1, 0, 0),
                                                         Vec3(0, -1, 0), Vec3(0, 1, 0),
                                                         Vec3(0, 0, -1), Vec3(0, 0, 1)};
        const engine::Mat4 m = r.object().localToWorld();
        const Vec3 half = r.size * 0.5f;
        std::array<Vec3, 8> world{};
        std::array<Projected, 8> corners{};
        for (std::size_t i = 0; i < 8; ++i) {
            const Vec3 local =
                r.center + Vec3((i & 1) != 0 ? half.x : -half.x, (i & 2) != 0 ? half.y : -half.y,
                                (i & 4) != 0 ? half.z : -half.z);
            world[i] = Vec3(m * Vec4(local, 1.0f));
            corners[i] = project(cam, world[i], height);
            if (!corners[i].ok) {
                return;  // partly behind the camera: leave it out rather than smear it
            }
        }
        const Vec3 eye = cam.object().position();
        const Vec3 light = glm::normalize(Vec3(0.35f, 0.8f, -0.5f));
        for (std::size_t f = 0; f < 6; ++f) {
            const auto& idx = kFaces[f];
            const Vec3 n = glm::normalize(Vec3(m * Vec4(kNormals[f], 0.0f)));
            Vec3 centre(0.0f);
            for (int k : idx) {
                centre += world[static_cast<std::size_t>(k)] * 0.25f;
            }
            const Vec3 view = cam.orthographic ? -cam.object().forward() : eye - centre;
            if (!(glm::dot(n, view) > 0.0f)) {
                continue;
            }
            const float lit = 0.6f + 0.4f * std::max(0.0f, glm::dot(n, light));
            pen.moveTo(corners[static_cast<std::size_t>(idx[0])].x,
                       corners[static_cast<std::size_t>(idx[0])].y);
            for (int k = 1; k < 4; ++k) {
                const Projected& p =
                    corners[static_cast<std::size_t>(idx[static_cast<std::size_t>(k)])];
                pen.lineTo(p.x, p.y);
            }
            pen.closePath();
            setColor(pen, detail::shade(tint, lit));
            pen.fillPreserve();
            setColor(pen, detail::shade(tint, lit * 0.8f));
            pen.setLineWidth(1.0);
            pen.stroke();
        }
    }

    // One ribbon, wide at the newest point and tapering to nothing at the
    // oldest, its colour fading out along it: a finger's stroke, not a row of
    // dots.
    void drawTrail(Painter& pen, const engine::Camera& cam, const engine::TrailRenderer& trail,
                   Color tint, double height) {
        const auto pts = trail.points();
        trailLeft.clear();
        trailRight.clear();
        for (std::size_t i = 0; i < pts.size(); ++i) {
            const Projected a = project(cam, pts[i].position, height);
            if (!a.ok) {
                continue;
            }
            // The direction along the ribbon from the neighbours that project.
            const std::size_t prev = i > 0 ? i - 1 : i;
            const std::size_t next = i + 1 < pts.size() ? i + 1 : i;
            const Projected p = project(cam, pts[prev].position, height);
            const Projected n = project(cam, pts[next].position, height);
            double dx = (n.ok ? n.x : a.x) - (p.ok ? p.x : a.x);
            double dy = (n.ok ? n.y : a.y) - (p.ok ? p.y : a.y);
            const double len = std::hypot(dx, dy);
            if (len > 1e-6) {
                dx /= len;
                dy /= len;
            } else {
                dx = 1;
                dy = 0;
            }
            const double half = 0.5 * trail.widthAt(trail.fraction(pts[i])) *
                                pixelsPerUnit(cam, pts[i].position, height);
            trailLeft.push_back({a.x - dy * half, a.y + dx * half, half});
            trailRight.push_back({a.x + dy * half, a.y - dx * half, half});
        }
        if (trailLeft.empty()) {
            return;
        }
        const TrailVertex& headL = trailLeft.back();
        const TrailVertex& headR = trailRight.back();
        const double hx = 0.5 * (headL.x + headR.x);
        const double hy = 0.5 * (headL.y + headR.y);
        const double tx = 0.5 * (trailLeft.front().x + trailRight.front().x);
        const double ty = 0.5 * (trailLeft.front().y + trailRight.front().y);
        auto ribbon = [&](double ox, double oy) {
            pen.newPath();
            for (const TrailVertex& v : trailLeft) {
                pen.lineTo(v.x + ox, v.y + oy);
            }
            for (auto it = trailRight.rbegin(); it != trailRight.rend(); ++it) {
                pen.lineTo(it->x + ox, it->y + oy);
            }
            pen.closePath();
            pen.newSubPath();
            pen.arc(hx + ox, hy + oy, std::max(headL.half, 1.0), 0, 2 * kPi);
        };
        const Color head = mul(tint, trail.colorAt(0.0f));
        const Color tail = mul(tint, trail.colorAt(trail.fraction(pts.front())));
        pen.setFillRule(FillRule::Winding);
        // A soft shadow below and right of it, from the scene's top-left light:
        // a pale stroke still reads over the white card.
        const double drop = std::max(headL.half * 0.35, 1.0);
        ribbon(drop, drop * 1.3);
        Gradient shadow = Gradient::linear(tx, ty, hx, hy);
        shadow.addStop(0, 0, 0, 0, 0.0);
        shadow.addStop(1, 0, 0, 0, 0.28 * head.a);
        pen.setGradient(shadow);
        pen.fill();
        ribbon(0, 0);
        Gradient fade = Gradient::linear(tx, ty, hx, hy);
        fade.addStop(0, tail.r, tail.g, tail.b, 0.0);
        fade.addStop(1, head.r, head.g, head.b, head.a);
        pen.setGradient(fade);
        pen.setFillRule(FillRule::Winding);
        pen.fill();
    }

    static void box(Drawn& d, double x, double y) {
        d.x = x;
        d.y = y;
        d.w = 0;
        d.h = 0;
    }
    static void grow(Drawn& d, double x, double y) {
        const double x1 = std::max(d.x + d.w, x);
        const double y1 = std::max(d.y + d.h, y);
        d.x = std::min(d.x, x);
        d.y = std::min(d.y, y);
        d.w = x1 - d.x;
        d.h = y1 - d.y;
    }

    // A strip of paper turning in the air: its angle and the tumble that
    // narrows it and shows its duller back follow its age, from a phase of
    // its own (its random lifetime), so that no two pieces turn together.
    // Its corners are rounded in three steps each, filled the painter's
    // quick way where it has one: a burst is fifty of them a frame, and
    // each path filled costs about twenty microseconds.
    static void confettiPiece(Painter& pen, double x, double y, double radius,
                              const engine::Particle& p, Color c) {
        const double age = p.startLifetime - p.remainingLifetime;
        const double phase = p.startLifetime * 97.0;
        const double angle = phase + age * (3.0 + std::fmod(phase, 4.0));
        const double tumble = std::cos(phase * 1.3 + age * 8.0);
        const double w = 2.0 * radius * std::max(std::fabs(tumble), 0.15);
        const double h = radius * 1.1;
        const Color paper = tumble >= 0.0 ? c : detail::shade(c, 0.72f);
        if (pen.fillsConvex()) {
            constexpr int kSteps = 3;
            constexpr int kPoints = 4 * (kSteps + 1);
            const double r = std::min(w, h) * 0.3;
            const double cx = w / 2 - r, cy = h / 2 - r;
            const double ca = std::cos(angle), sa = std::sin(angle);
            // The corners as roundedRect goes round them: from the top right.
            struct Turn {
                double cos[kPoints], sin[kPoints];
            };
            static const Turn kTurn = [] {
                Turn t{};
                for (int k = 0; k < kPoints; ++k) {
                    const double a =
                        kPi * (k / (kSteps + 1) - 1) / 2 + kPi / 2 * (k % (kSteps + 1)) / kSteps;
                    t.cos[k] = std::cos(a);
                    t.sin[k] = std::sin(a);
                }
                return t;
            }();
            constexpr double kCorners[4][2] = {{1, -1}, {1, 1}, {-1, 1}, {-1, -1}};
            double xy[2 * kPoints];
            int k = 0;
            for (int corner = 0; corner < 4; ++corner) {
                const double ox = kCorners[corner][0] * cx, oy = kCorners[corner][1] * cy;
                for (int i = 0; i <= kSteps; ++i) {
                    const int at = k / 2;
                    const double lx = ox + r * kTurn.cos[at], ly = oy + r * kTurn.sin[at];
                    xy[k++] = x + lx * ca - ly * sa;
                    xy[k++] = y + lx * sa + ly * ca;
                }
            }
            // Within a save: the colour left set would change the state
            // every drawing after it starts from, and so every one of them.
            pen.save();
            setColor(pen, paper);
            pen.fillConvex(xy);
            pen.restore();
            return;
        }
        pen.save();
        pen.translate(x, y);
        pen.rotate(angle);
        detail::roundedRect(pen, -w / 2, -h / 2, w, h, std::min(w, h) * 0.3);
        setColor(pen, paper);
        pen.fill();
        pen.restore();
    }

    // Four points and a soft glow, swelling and fading as it lives: a picture
    // of its colour and size painted once, as a glow's gradient and a stroked
    // star cost about a tenth of a millisecond a sparkle at full size. It is
    // copied unscaled at whole pixels, which the painter lays on without
    // the sampling (and, on a screen drawn whole, the allocations) of a
    // scaled copy.
    void sparkle(Painter& pen, double x, double y, double radius, const engine::Particle& p,
                 Color c) {
        const double life = p.startLifetime > 0.0f ? p.remainingLifetime / p.startLifetime : 0.0;
        const double r = radius * (0.4 + 0.6 * std::sin(kPi * std::clamp(life, 0.0, 1.0)));
        const SparklePicture& pic = sparklePicture(r, c);
        const double half = 0.5 * pic.image->width();
        pen.drawImage(*pic.image, Matrix::translation(std::round(x - half), std::round(y - half)),
                      {.filter = Filter::Bilinear, .alpha = c.a});
    }

    // The sizes come in steps of a tenth, and the colours in steps of an
    // eighth: about a hundred pictures serve the bursts as their sparkles
    // swell and fade.
    static constexpr double kSparkleStep = 1.1;
    static constexpr float kSparkleShades = 8.0f;
    static constexpr std::size_t kSparklePictures = 160;
    struct SparklePicture {
        int size = 0;
        std::uint32_t colour = 0;
        double radius = 0;
        std::unique_ptr<Image> image;
    };
    std::vector<SparklePicture> sparklePictures;

    const SparklePicture& sparklePicture(double r, Color c) {
        const int size =
            static_cast<int>(std::lround(std::log(std::max(r, 0.5)) / std::log(kSparkleStep)));
        auto shade = [](float v) {
            return static_cast<std::uint32_t>(
                std::lround(std::clamp(v, 0.0f, 1.0f) * kSparkleShades));
        };
        const std::uint32_t colour = shade(c.r) | shade(c.g) << 8 | shade(c.b) << 16;
        for (const SparklePicture& pic : sparklePictures) {
            if (pic.size == size && pic.colour == colour) {
                return pic;
            }
        }
        if (sparklePictures.size() >= kSparklePictures) {
            for (SparklePicture& pic : sparklePictures) {
                dropImage(pic.image);  // the frame being recorded may still draw it
            }
            sparklePictures.clear();
        }
        sparklePictures.reserve(kSparklePictures);
        SparklePicture& pic = sparklePictures.emplace_back();
        pic.size = size;
        pic.colour = colour;
        pic.radius = std::pow(kSparkleStep, size);
        const int side = static_cast<int>(std::ceil(2.8 * pic.radius)) + 4;
        pic.image = maker.createImage(side, side);
        const Color plain{static_cast<float>(colour & 0xff) / kSparkleShades,
                          static_cast<float>(colour >> 8 & 0xff) / kSparkleShades,
                          static_cast<float>(colour >> 16 & 0xff) / kSparkleShades, 1.0f};
        paintSparkle(pic.image->painter(), 0.5 * side, 0.5 * side, pic.radius, plain);
        return pic;
    }

    static void paintSparkle(Painter& pen, double x, double y, double r, Color c) {
        Gradient glow = Gradient::radial(x, y, 0, x, y, r * 1.4);
        glow.addStop(0, c.r, c.g, c.b, 0.45 * c.a);
        glow.addStop(1, c.r, c.g, c.b, 0);
        pen.setGradient(glow);
        pen.arc(x, y, r * 1.4, 0, 2 * kPi);
        pen.fill();
        const double waist = r * 0.22;
        pen.moveTo(x, y - r);
        pen.curveTo(x + waist, y - waist, x + waist, y - waist, x + r, y);
        pen.curveTo(x + waist, y + waist, x + waist, y + waist, x, y + r);
        pen.curveTo(x - waist, y + waist, x - waist, y + waist, x - r, y);
        pen.curveTo(x - waist, y - waist, x - waist, y - waist, x, y - r);
        pen.closePath();
        pen.setColor(1, 1, 1, c.a);
        pen.fillPreserve();
        setColor(pen, c);
        pen.setLineWidth(std::max(r * 0.12, 0.75));
        pen.stroke();
    }

    void drawParticles(Painter& pen, const engine::Camera& cam, const engine::ParticleSystem& ps,
                       Color tint, double height) {
        const std::string& shader =
            ps.sharedMaterial ? ps.sharedMaterial->shaderName() : std::string();
        const bool confetti = shader == kConfettiShader;
        const bool sparkles = shader == kSparkleShader;
        Drawn* seen = nullptr;
        for (const engine::Particle& p : ps.particles()) {
            const Projected s = project(cam, p.position, height);
            if (!s.ok) {
                continue;
            }
            const double radius =
                std::max(0.5 * p.size * pixelsPerUnit(cam, p.position, height), 0.75);
            Color c = mul(tint, p.color);
            // Paper and sparkles fade in their last third of a second.
            if (confetti || sparkles) {
                c.a *= static_cast<float>(std::clamp(p.remainingLifetime / 0.3f, 0.0f, 1.0f));
            }
            if (confetti) {
                confettiPiece(pen, s.x, s.y, radius, p, c);
            } else if (sparkles) {
                sparkle(pen, s.x, s.y, radius, p, c);
            } else {
                pen.newSubPath();
                pen.arc(s.x, s.y, radius, 0, 2 * kPi);
                setColor(pen, c);
                pen.fill();
            }
            if (inspecting) {
                if (seen == nullptr) {
                    seen = &drawn.emplace_back();
                    seen->kind = Drawn::Kind::Particles;
                    seen->name = shader;
                    seen->path = pathOf(ps.object());
                    seen->target = drawingTarget;
                    box(*seen, s.x, s.y);
                }
                grow(*seen, s.x, s.y);
            }
        }
    }

    void drawItem(Painter& pen, const engine::Camera& cam, const engine::Renderer& r,
                  double height) {
        const Color tint = tintOf(r);
        switch (r.kind()) {
            case engine::RendererKind::Trail:
                drawTrail(pen, cam, static_cast<const engine::TrailRenderer&>(r), tint, height);
                if (inspecting && !trailLeft.empty()) {
                    Drawn& d = drawn.emplace_back();
                    d.kind = Drawn::Kind::Trail;
                    d.path = pathOf(r.object());
                    d.target = drawingTarget;
                    box(d, trailLeft.front().x, trailLeft.front().y);
                    for (const auto* side : {&trailLeft, &trailRight}) {
                        for (const TrailVertex& v : *side) {
                            grow(d, v.x, v.y);
                        }
                    }
                }
                return;
            case engine::RendererKind::Particles:
                drawParticles(pen, cam, static_cast<const engine::ParticleSystem&>(r), tint,
                              height);
                return;

            case engine::RendererKind::Sprite: {
                const auto& sr = static_cast<const engine::SpriteRenderer&>(r);
                const Color c = mul(tint, sr.color);
                if (!sr.sprite->texture) {
                    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                    if (projectBounds(cam, r.worldBounds(), height, x0, y0, x1, y1)) {
                        icons.paint(pen, sr.sprite->name, x0, y0, x1 - x0, y1 - y0, c, c.a);
                    }
                    return;
                }
                const Vec2 size = sr.localSize();
                const Vec2 pivot = sr.sprite->pivot;
                const Vec2 lo(-pivot.x * size.x, -pivot.y * size.y);
                drawLocalQuad(pen, cam, r.object(), Vec3(lo + size * 0.5f, 0.0f), size, height,
                              sr.sprite->texture.get(), sr.sprite->rect, c, sr.flipX, sr.flipY);
                return;
            }
            case engine::RendererKind::Mesh:
                break;
        }
        switch (r.shape) {
            case engine::MeshShape::Character: {
                if (characterPart(r) != CharacterPart::Body) {
                    return;  // noses and hair are drawn with their body
                }
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (projectBounds(cam, r.worldBounds(), height, x0, y0, x1, y1)) {
                    const CharacterLook look = characters.lookOf(r);
                    if (!tellsUnderDarkFade(look, x1 - x0, y1 - y0)) {
                        return;
                    }
                    if (characters.paint(pen, look, x0, y0, x1 - x0, y1 - y0,
                                         engine.clock().time())) {
                        prepareFacesAhead(r, look, x1 - x0, y1 - y0);
                    }
                    if (inspecting) {
                        const FigureBox f = CharacterPainter::figureBox(x0, y0, x1 - x0, y1 - y0);
                        Drawn& d = drawn.emplace_back();
                        d.kind = Drawn::Kind::Character;
                        d.x = f.x;
                        d.y = f.y;
                        d.w = f.w;
                        d.h = f.h;
                        constexpr const char* kFaces[] = {"sad", "joy", "scared", "anger"};
                        const int face = faceEmotion(look);
                        d.name = face >= 0 ? kFaces[face] : "neutral";
                        d.path = pathOf(r.object());
                        d.alpha = tint.a;
                        d.target = drawingTarget;
                    }
                }
                return;
            }
            case engine::MeshShape::Sphere: {
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (!projectBounds(cam, r.worldBounds(), height, x0, y0, x1, y1)) {
                    return;
                }
                const double cx = (x0 + x1) / 2;
                const double cy = (y0 + y1) / 2;
                const double rx = std::max((x1 - x0) / 2, 0.5);
                const double ry = std::max((y1 - y0) / 2, 0.5);
                pen.save();
                pen.translate(cx, cy);
                pen.scale(rx, ry);
                pen.newPath();
                pen.arc(0, 0, 1, 0, 2 * kPi);
                Gradient g = Gradient::radial(-0.35, -0.4, 0.1, 0, 0, 1);
                const Color hi = detail::shade(tint, 1.25f);
                const Color lo = detail::shade(tint, 0.7f);
                g.addStop(0, hi.r, hi.g, hi.b, tint.a);
                g.addStop(1, lo.r, lo.g, lo.b, tint.a);
                pen.setGradient(g);
                pen.fill();
                pen.restore();
                return;
            }
            case engine::MeshShape::Quad:
                if (r.sharedMaterial &&
                    r.sharedMaterial->shaderName() == StagePainter::kStageShader) {
                    drawStageQuad(pen, cam, r, height);
                    return;
                }
                drawLocalQuad(pen, cam, r.object(), r.center, Vec2(r.size), height,
                              mainTextureOf(r), Vec4(0.0f), tint, false, false);
                return;
            case engine::MeshShape::Box:
                drawBox(pen, cam, r, height, tint);
                return;
        }
    }

    // A stage quad as the camera sees it: its projected top-left, top-right
    // and bottom-left corners, and the pixels it would cover if the camera
    // turned to face it squarely (zero when that cannot be told).
    struct StageView {
        std::array<Vec2, 3> corners{};
        Vec2 facing{0.0f};
    };
    static bool viewStageQuad(const engine::Camera& cam, const engine::Renderer& r, double height,
                              StageView& view) {
        const engine::Mat4 m = r.object().localToWorld();
        const Vec2 h = Vec2(r.size) * 0.5f;
        const std::array<Vec3, 3> local = {r.center + Vec3(-h.x, h.y, 0),
                                           r.center + Vec3(h.x, h.y, 0),
                                           r.center + Vec3(-h.x, -h.y, 0)};
        for (std::size_t i = 0; i < 3; ++i) {
            const Projected p = project(cam, Vec3(m * Vec4(local[i], 1.0f)), height);
            if (!p.ok) {
                return false;
            }
            view.corners[i] = Vec2(static_cast<float>(p.x), static_cast<float>(p.y));
        }
        const Vec3 centre = Vec3(m * Vec4(r.center, 1.0f));
        const double depth = std::fabs(
            static_cast<double>(glm::dot(centre - cam.object().position(), r.object().forward())));
        const double halfView = std::tan(static_cast<double>(cam.fieldOfView) * kPi / 360.0);
        if (!cam.orthographic && depth > cam.nearClip && halfView > 0.0) {
            const double pixelsPerUnit = height / 2.0 / halfView / depth;
            const Vec3 scale = r.object().lossyScale();
            view.facing = Vec2(static_cast<float>(r.size.x * std::fabs(scale.x) * pixelsPerUnit),
                               static_cast<float>(r.size.y * std::fabs(scale.y) * pixelsPerUnit));
        }
        return true;
    }

    void drawStageQuad(Painter& pen, const engine::Camera& cam, const engine::Renderer& r,
                       double height) {
        StageView v;
        if (!viewStageQuad(cam, r, height, v)) {
            return;
        }
        const std::array<Vec2, 3>& q = v.corners;
        stage.paint(pen, r.sharedMaterial->name(), Vec2(r.size), q[0], q[1], q[2], v.facing,
                    cam.pixelSize(), engine.clock().frameCount(), shownRows);
        if (inspecting) {
            // The parallelogram's box: top-left, top-right, bottom-left and
            // the corner they imply.
            Drawn& d = drawn.emplace_back();
            d.kind = Drawn::Kind::Picture;
            d.name = r.sharedMaterial->name();
            d.path = pathOf(r.object());
            d.target = drawingTarget;
            box(d, q[0].x, q[0].y);
            grow(d, q[1].x, q[1].y);
            grow(d, q[2].x, q[2].y);
            grow(d, q[1].x + q[2].x - q[0].x, q[1].y + q[2].y - q[0].y);
        }
    }

    // An opaque backdrop over the whole view (the stage's, or the dark house
    // it hangs in) hides the camera's clear and everything drawn before it:
    // drawing starts at the last such. Returns how many items it hides.
    std::size_t backdropCovers(const engine::Camera& cam, std::span<const engine::DrawItem> items,
                               double height, bool& covers) const {
        covers = false;
        std::size_t hidden = 0;
        const std::size_t looked =
            settings.skipHidden ? items.size() : std::min<std::size_t>(items.size(), 1);
        for (std::size_t i = 0; i < looked; ++i) {
            const engine::Renderer& r = *items[i].renderer;
            StageView v;
            const bool stageCovers =
                r.kind() == engine::RendererKind::Mesh && r.shape == engine::MeshShape::Quad &&
                r.sharedMaterial && r.sharedMaterial->shaderName() == StagePainter::kStageShader &&
                viewStageQuad(cam, r, height, v) &&
                StagePainter::coversView(r.sharedMaterial->name(), v.corners[0], v.corners[1],
                                         v.corners[2], cam.pixelSize());
            if (stageCovers || (settings.skipHidden && plainCovers(cam, r, height))) {
                covers = true;
                hidden = i;
            }
        }
        return hidden;
    }

    // An opaque one-pixel picture stretched over a quad (the theatre's house)
    // is a plain fill; it hides what is under it where its quad, a pixel in
    // from its soft edges, holds every corner of the view.
    bool plainCovers(const engine::Camera& cam, const engine::Renderer& r, double height) const {
        if (r.kind() != engine::RendererKind::Sprite) {
            return false;
        }
        const auto& sr = static_cast<const engine::SpriteRenderer&>(r);
        const engine::Texture* tex = sr.sprite ? sr.sprite->texture.get() : nullptr;
        if (tex == nullptr || tex->width() != 1 || tex->height() != 1 ||
            mul(mul(tintOf(r), sr.color), tex->getPixel(0, 0)).a < 1.0f) {
            return false;
        }
        const Vec2 size = sr.localSize();
        const Vec2 lo(-sr.sprite->pivot.x * size.x, -sr.sprite->pivot.y * size.y);
        std::array<Projected, 4> q{};
        if (!projectQuad(cam, r.object(), Vec3(lo + size * 0.5f, 0.0f), size, height, q)) {
            return false;
        }
        const Vec2 view = cam.pixelSize();
        const std::array<std::array<double, 2>, 4> corners = {
            {{0.0, 0.0}, {view.x, 0.0}, {view.x, view.y}, {0.0, view.y}}};
        // The side of each edge the quad lies on, from its winding.
        double area = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            const Projected& a = q[i];
            const Projected& b = q[(i + 1) % 4];
            area += a.x * b.y - b.x * a.y;
        }
        const double side = area >= 0 ? 1.0 : -1.0;
        for (std::size_t i = 0; i < 4; ++i) {
            const Projected& a = q[i];
            const Projected& b = q[(i + 1) % 4];
            const double len = std::hypot(b.x - a.x, b.y - a.y);
            if (!(len > 0.0)) {
                return false;
            }
            for (const auto& c : corners) {
                const double inside =
                    side * ((b.x - a.x) * (c[1] - a.y) - (b.y - a.y) * (c[0] - a.x)) / len;
                if (inside < 1.0) {
                    return false;
                }
            }
        }
        return true;
    }

    // The rows of the view that opaque stage art covers from edge to edge,
    // each with the item that draws it: what the items before it draw there
    // (the clear, the house, the backdrop under the table) is painted over.
    struct HiddenRows {
        std::size_t by;  // the item that covers them
        int top, bottom;
    };
    std::vector<HiddenRows> hiddenRows;
    // The rows the item being drawn leaves shown (empty: all of them).
    std::vector<std::array<int, 2>> shownRows;

    void findHiddenRows(const engine::Camera& cam, std::span<const engine::DrawItem> items,
                        double height) {
        hiddenRows.clear();
        if (!settings.skipHidden) {
            return;
        }
        for (std::size_t i = 0; i < items.size(); ++i) {
            const engine::Renderer& r = *items[i].renderer;
            StageView v;
            int top = 0;
            int bottom = 0;
            if (r.kind() == engine::RendererKind::Mesh && r.shape == engine::MeshShape::Quad &&
                r.sharedMaterial && r.sharedMaterial->shaderName() == StagePainter::kStageShader &&
                viewStageQuad(cam, r, height, v) &&
                StagePainter::opaqueRows(r.sharedMaterial->name(), Vec2(r.size), v.corners[0],
                                         v.corners[1], v.corners[2], cam.pixelSize(), top,
                                         bottom)) {
                hiddenRows.push_back({i, top, bottom});
            }
        }
    }

    // What is clipped to the rows left shown: plain fills, which land on
    // whole pixels the same with a clip or without. Stage art is clipped by
    // its painter where it is copied (a stretched picture or a figure scaled
    // with filtering may sample a level differently under a clip).
    static bool plainFill(const engine::Renderer& r) {
        if (r.kind() != engine::RendererKind::Sprite) {
            return false;
        }
        const auto& sr = static_cast<const engine::SpriteRenderer&>(r);
        const engine::Texture* tex = sr.sprite ? sr.sprite->texture.get() : nullptr;
        return tex != nullptr && tex->width() == 1 && tex->height() == 1;
    }

    // The rows that no item after `item` hides (SIZE_MAX: before every item),
    // into shownRows; false when none is hidden.
    bool findShownRows(std::size_t item, double height) {
        shownRows.assign(1, {0, static_cast<int>(height)});
        bool any = false;
        for (const HiddenRows& h : hiddenRows) {
            if (h.by <= item && item != SIZE_MAX) {
                continue;
            }
            any = true;
            for (std::size_t k = shownRows.size(); k-- > 0;) {
                const auto [a, b] = shownRows[k];
                if (h.bottom <= a || h.top >= b) {
                    continue;
                }
                shownRows.erase(shownRows.begin() + static_cast<std::ptrdiff_t>(k));
                if (h.bottom < b) {
                    shownRows.push_back({h.bottom, b});
                }
                if (a < h.top) {
                    shownRows.push_back({a, h.top});
                }
            }
        }
        return any;
    }

    // Clips to the rows that no item after `item` hides, as whole-row
    // rectangles (a clip cairo keeps as boxes). False when nothing of the
    // view is left to draw; true without a clip when nothing is hidden.
    bool clipToShownRows(Painter& pen, std::size_t item, double width, double height) {
        if (!findShownRows(item, height)) {
            return true;
        }
        if (shownRows.empty()) {
            return false;
        }
        pen.newPath();
        for (const auto& [a, b] : shownRows) {
            pen.rectangle(0, a, width, b - a);
        }
        pen.clip();
        return true;
    }

    // Under a cover the stage is not drawn, but its new art is.
    void prepareStage(const engine::Camera& cam, std::span<const engine::DrawItem> items,
                      double height) {
        for (const engine::DrawItem& item : items) {
            const engine::Renderer& r = *item.renderer;
            StageView v;
            if (r.kind() == engine::RendererKind::Mesh && r.shape == engine::MeshShape::Quad &&
                r.sharedMaterial && r.sharedMaterial->shaderName() == StagePainter::kStageShader &&
                viewStageQuad(cam, r, height, v)) {
                stage.prepare(maker, r.sharedMaterial->name(), Vec2(r.size), v.corners[0],
                              v.corners[1], v.corners[2], v.facing, cam.pixelSize(),
                              engine.clock().frameCount());
            }
        }
    }

    // The renderer a figure is drawn by (noses and hair go with it).
    static bool figureBody(const engine::Renderer& r) {
        return r.kind() == engine::RendererKind::Mesh && r.shape == engine::MeshShape::Character &&
               characterPart(r) == CharacterPart::Body;
    }
    // A figure rendered ahead costs 2-3 ms at 1080 x 1920: one a frame.
    bool figureShareSpent() const { return figureFrame == engine.clock().frameCount(); }
    void spendFigureShare() { figureFrame = engine.clock().frameCount(); }

    // Under a cover, the figures it hides are rendered for the sizes they
    // stand at, one new picture a frame (a figure on stage at 1080 x 1920
    // costs 2-3 ms): the stage under a fade's black shows its cast at once
    // when the fade lifts, which alone would cost its first frame every one
    // of them.
    void prepareFigures(const engine::Camera& cam, std::span<const engine::DrawItem> items,
                        double height) {
        // Only under a fade's plain black: a window over the stage (the
        // score window) hides figures that go before it lifts.
        if (!settings.prepareAhead || figureShareSpent() || cover == 0 ||
            !plainOverScreen(uiItems[cover - 1], screen.w, height)) {
            return;
        }
        for (const engine::DrawItem& item : items) {
            const engine::Renderer& r = *item.renderer;
            if (!figureBody(r)) {
                continue;
            }
            double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            if (projectBounds(cam, r.worldBounds(), height, x0, y0, x1, y1) &&
                characters.prepare(maker, characters.lookOf(r), x1 - x0, y1 - y0)) {
                spendFigureShare();
                return;
            }
        }
    }

    // The 3D of a subtree turned off now (the stage through the clipboard
    // phase, whose table shows at once when the stage fades in) as the main
    // camera sees it: its figures rendered at their sizes, one a frame, and
    // its scenery's art, a band a frame. Only in a frame after one that
    // redrew little of the screen, without a veil or a cover over it: a
    // figure at 1080 x 1920 costs 2-3 ms. True when nothing was left to do.
    static constexpr double kQuietShare = 0.125;
    // An animation on the way up to `off` sets the pose it is shown in when
    // it starts again (the director bobs at his seat): not the one it was
    // left in.
    static bool animated(const engine::SceneObject& o, const engine::SceneObject& off) {
        for (const engine::SceneObject* at = &o; at != nullptr && at != &off; at = at->parent()) {
            const auto* a = at->getComponent<engine::Animator>();
            if (a != nullptr && a->enabled()) {
                return true;
            }
        }
        return false;
    }
    bool prepareTurnedOff(const engine::SceneObject& off) {
        const std::uint64_t frame = engine.clock().frameCount();
        const engine::Camera* cam = engine::Camera::main(engine);
        if (cam == nullptr || cam->targetTexture != nullptr || !screen.surface) {
            return true;
        }
        hiddenRenderers.clear();
        off.getComponentsInChildren<engine::Renderer>(hiddenRenderers, true);
        // A window's subtree (pictures only) has nothing of this kind to wait for.
        if (std::none_of(hiddenRenderers.begin(), hiddenRenderers.end(),
                         [](const engine::Renderer* r) {
                             return r->kind() == engine::RendererKind::Mesh && r->sharedMaterial;
                         })) {
            return true;
        }
        // Not after a frame under a cover either: the next may show what it
        // hid, all of it new.
        if (!settings.damageRedraw || !damaged || damage.stats().redrawn > kQuietShare ||
            damage.veiled() || cover > 0) {
            return false;
        }
        const double height = screen.h;
        bool ready = true;
        for (const engine::Renderer* r : hiddenRenderers) {
            if (r->kind() != engine::RendererKind::Mesh || !r->sharedMaterial ||
                (r->layerMask & cam->cullingMask) == 0 || !CharacterPainter::shownWithin(*r, off)) {
                continue;
            }
            if (figureBody(*r) && !animated(r->object(), off)) {
                double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
                if (!projectBounds(*cam, r->worldBounds(), height, x0, y0, x1, y1) || x1 <= 0 ||
                    y1 <= 0 || x0 >= screen.w || y0 >= height) {
                    continue;
                }
                if (figureShareSpent()) {
                    ready = false;
                } else if (characters.prepare(maker, characters.lookOf(*r, off), x1 - x0, y1 - y0,
                                              CharacterPainter::Fit::Exact)) {
                    spendFigureShare();
                    ready = false;
                }
            } else if (r->shape == engine::MeshShape::Quad &&
                       r->sharedMaterial->shaderName() == StagePainter::kStageShader) {
                StageView v;
                if (viewStageQuad(*cam, *r, height, v)) {
                    stage.prepare(maker, r->sharedMaterial->name(), Vec2(r->size), v.corners[0],
                                  v.corners[1], v.corners[2], v.facing, cam->pixelSize(), frame);
                }
            }
        }
        return ready;
    }

    // Under a fade still nearly black (the stage fading in) a figure with no
    // picture yet is rendered ahead, one a frame, and left out until it has
    // one: seen through the black it barely tells, while the stage's cast
    // rendered all in the fade's first frame would overrun it several times.
    // False: leave the figure out of this frame.
    bool tellsUnderDarkFade(const CharacterLook& look, double w, double h) {
        if (!settings.prepareAhead || !settings.figuresLateUnderDarkFade || !drawingScreen ||
            !darkFade() || characters.ready(look, w, h)) {
            return true;
        }
        if (figureShareSpent()) {
            return false;
        }
        spendFigureShare();
        characters.prepare(maker, look, w, h, CharacterPainter::Fit::Exact);
        return true;
    }

    // A plain black over the whole screen, still nearly opaque.
    static constexpr float kDarkFadeAlpha = 0.8f;
    bool darkFade() const {
        return std::any_of(uiItems.begin(), uiItems.end(), [this](const engine::UiDrawItem& item) {
            const auto* img = dynamic_cast<const engine::Image*>(item.graphic);
            if (img == nullptr || img->color.r >= 0.1f || img->color.g >= 0.1f ||
                img->color.b >= 0.1f) {
                return false;
            }
            const float a = item.alpha * img->color.a;
            return a >= kDarkFadeAlpha && a < 1.0f && plainOverScreen(item, screen.w, screen.h);
        });
    }

    // A figure standing still (shown from its own picture) that names faces
    // it may show next has them rendered at its size, in the same share, and
    // then at the sizes a motion from there last took it or them to.
    void prepareFacesAhead(const engine::Renderer& body, const CharacterLook& look, double w,
                           double h) {
        if (!settings.prepareAhead || figureShareSpent()) {
            return;
        }
        std::array<CharacterLook, 2> faces;
        const std::size_t n = CharacterPainter::facesAhead(body, look, faces);
        for (std::size_t i = 0; i < n; ++i) {
            if (characters.prepare(maker, faces[i], w, h, CharacterPainter::Fit::Exact,
                                   CharacterPainter::Pace::Banded)) {
                spendFigureShare();
                return;
            }
        }
        for (std::size_t i = 0; i < n; ++i) {
            if (characters.prepareShownSizes(maker, faces[i], look, w, h)) {
                spendFigureShare();
                return;
            }
        }
    }

    // The figure rendered ahead, a band this frame, at the size it will
    // stand at once the camera has turned to its heading (or as it stands,
    // without one). `hidden`: the subtree it is hidden in. True when it took
    // the frame's share.
    bool prepareFigureThere(const engine::Camera& cam, const engine::Renderer& body, double height,
                            const engine::SceneObject* hidden) {
        if (!settings.prepareAhead || figureShareSpent() || !figureBody(body)) {
            return false;
        }
        const engine::Quat* turned = cam.heading ? &*cam.heading : nullptr;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        if (!projectBounds(cam, body.worldBounds(), height, x0, y0, x1, y1, turned) ||
            !characters.prepare(
                maker,
                hidden != nullptr ? characters.lookOf(body, *hidden) : characters.lookOf(body),
                x1 - x0, y1 - y0, CharacterPainter::Fit::Exact, CharacterPainter::Pace::Banded)) {
            return false;
        }
        spendFigureShare();
        return true;
    }

    // While the main camera turns, the figures it will show where the turn
    // ends are rendered at their size there: the turn's last frames do not
    // settle them band by band on top of a whole screen's copies.
    void prepareAtHeading(const engine::Camera& cam, std::span<const engine::DrawItem> items,
                          double height) {
        if (!cam.heading || *cam.heading == cam.object().rotation() || fadeOverScreen()) {
            return;
        }
        for (const engine::DrawItem& item : items) {
            if (prepareFigureThere(cam, *item.renderer, height, nullptr)) {
                return;
            }
        }
    }
    // The rows prepareNext() named this frame, done after the screen's pass.
    std::vector<engine::Ref<const engine::SceneObject>> nextRows;
    std::uint64_t nextRowsFrame = UINT64_MAX;
    std::vector<engine::Renderer*> hiddenFigures;  // reused
    void prepareNextOfRow(const engine::Camera& cam, const engine::SceneObject& row);

    void drawLocalQuad(Painter& pen, const engine::Camera& cam, const engine::SceneObject& o,
                       Vec3 centre, Vec2 size, double height, const engine::Texture* tex,
                       Vec4 texRect, Color tint, bool flipX, bool flipY) {
        std::array<Projected, 4> q{};
        if (!projectQuad(cam, o, centre, size, height, q)) {
            return;
        }
        drawTexturedQuad(pen, q, tex, texRect, tint, flipX, flipY);
    }

    void drawWorldTexts(Painter& pen, const engine::Camera& cam, double height) {
        worldTexts.clear();
        for (const auto& scene : engine.scenes()) {
            for (const engine::SceneObject* root : scene->roots()) {
                root->getComponentsInChildren<engine::WorldText>(worldTexts);
            }
        }
        for (engine::WorldText* t : worldTexts) {
            if (!t->isActiveAndEnabled()) {
                continue;
            }
            const Vec3 p = t->object().position();
            const Projected s = project(cam, p, height);
            if (!s.ok) {
                continue;
            }
            TextPainter::Style style;
            style.color = t->color;
            style.alignment = t->alignment;
            style.scale = static_cast<float>(pixelsPerUnit(cam, p, height)) *
                          std::fabs(t->object().lossyScale().y);
            style.wrap = false;
            if (style.scale <= 0.0f) {
                continue;
            }
            const TextPainter::Extent e = text.paint(pen, *t, t->runs(), style, s.x, s.y, 0, 0);
            if (inspecting) {
                // Laid out in a box of no size at the label's point: the
                // alignment says which side of the point the text takes.
                const int col = static_cast<int>(t->alignment) % 3;
                const int row = static_cast<int>(t->alignment) / 3;
                Drawn& d = drawn.emplace_back();
                d.kind = Drawn::Kind::Text;
                d.x = s.x - e.width * 0.5 * col;
                d.y = s.y - e.height * 0.5 * row;
                d.w = e.width;
                d.h = e.height;
                d.textWidth = e.width;
                d.textHeight = e.height;
                d.name = t->plainText();
                d.path = pathOf(t->object());
                d.alpha = t->color.a;
            }
        }
    }

    // ---- UI ----

    // An opaque plain panel over the whole screen (the full-screen windows,
    // a fade at its darkest) hides every camera and every item before it:
    // drawing them would only be painted over.
    static bool coversScreen(const engine::UiDrawItem& item, double width, double height) {
        return item.alpha >= 1.0f && plainOverScreen(item, width, height);
    }

    // A plain rectangle of one colour over the whole screen, at any alpha.
    static bool plainOverScreen(const engine::UiDrawItem& item, double width, double height) {
        const auto* img = dynamic_cast<const engine::Image*>(item.graphic);
        if (img == nullptr || img->sprite.texture || !img->sprite.name.empty()) {
            return false;
        }
        if (img->fillMethod == engine::FillMethod::Radial360 && img->fillAmount() < 1.0f) {
            return false;
        }
        engine::RectTransform* rt = item.graphic->rectTransform();
        engine::Canvas* canvas = rt != nullptr ? rt->canvas() : nullptr;
        if (canvas == nullptr) {
            return false;
        }
        auto covers = [&](double x0, double y0, double w, double h) {
            return x0 <= 0.0 && y0 <= 0.0 && x0 + w >= width && y0 + h >= height;
        };
        const engine::Rect& r = item.screenRect;
        const engine::Rect root = canvas->rootRect();
        const float f = canvas->scaleFactor();
        return covers(r.min.x, height - (r.min.y + r.size.y), r.size.x, r.size.y) &&
               covers(root.min.x * f, height - (root.min.y + root.size.y) * f, root.size.x * f,
                      root.size.y * f);
    }

    void collectUi(double width, double height) {
        if (uiCollected) {
            return;
        }
        uiCollected = true;
        cover = 0;
        if (!settings.drawUi) {
            uiItems.clear();
            return;
        }
        engine::collectUiDrawList(engine, uiItems);
        if (!settings.skipHidden) {
            return;
        }
        for (std::size_t i = uiItems.size(); i > 0; --i) {
            if (coversScreen(uiItems[i - 1], width, height)) {
                cover = i;  // one past the panel: 0 means none
                break;
            }
        }
    }

    bool screenHidden() const { return cover > 0; }

    // A fade over the whole screen, neither clear nor opaque, changes every
    // pixel: the frame is drawn whole. On a screen this large that costs
    // more than a band of stage art, and the two together overrun a frame;
    // on a smaller one the band fits beside it (the frames after the fade
    // have work of their own).
    static constexpr std::size_t kFadeOutweighsArtPixels = 16 * StagePainter::kBandPixels;
    bool fadeOutweighsArt() const {
        return static_cast<std::size_t>(screen.w) * static_cast<std::size_t>(screen.h) >=
                   kFadeOutweighsArtPixels &&
               fadeOverScreen();
    }
    // Figures for later (at the camera's heading, the next to come on) wait
    // for frames without such a fade, at any screen size: the frames after
    // it have little to draw.
    bool fadeOverScreen() const {
        return std::any_of(uiItems.begin(), uiItems.end(), [this](const engine::UiDrawItem& item) {
            return item.alpha > 0.0f && item.alpha < 1.0f &&
                   plainOverScreen(item, screen.w, screen.h);
        });
    }

    void drawImage(Painter& pen, const engine::Image& img, const engine::UiDrawItem& item, double x,
                   double y, double w, double h, bool turned) {
        // The whole picture's box: the drawn part is the filled share of it.
        double fx = x, fy = y, fw = w, fh = h;
        const float fill = img.fillAmount();
        if (img.fillMethod == engine::FillMethod::Horizontal && fill > 0.0f && fill < 1.0f) {
            fw = w / fill;
            if (img.fillFromEnd) {
                fx = x + w - fw;
            }
        } else if (img.fillMethod == engine::FillMethod::Vertical && fill > 0.0f && fill < 1.0f) {
            fh = h / fill;
            if (!img.fillFromEnd) {
                fy = y + h - fh;  // grows from the bottom: the top is cut
            }
        }
        pen.save();
        // A whole picture needs no clip to its own box; under a turn the clip
        // would be a mask the size of the picture, built every frame.
        if (fill < 1.0f || !turned) {
            pen.rectangle(x, y, w, h);
            pen.clip();
        }
        if (img.fillMethod == engine::FillMethod::Radial360 && fill < 1.0f) {
            const double cx = x + w / 2;
            const double cy = y + h / 2;
            const double radius = std::hypot(w, h);
            pen.moveTo(cx, cy);
            pen.arc(cx, cy, radius, -kPi / 2, -kPi / 2 + 2 * kPi * fill);
            pen.closePath();
            pen.clip();
        }
        const Color c = img.color;
        if (img.sprite.texture) {
            Image* s = surfaceOf(*img.sprite.texture);
            const engine::Texture& t = *img.sprite.texture;
            Vec4 rect = img.sprite.rect;
            if (rect.z <= 0 || rect.w <= 0) {
                rect = Vec4(0, 0, static_cast<float>(t.width()), static_cast<float>(t.height()));
            }
            const double top = t.height() - rect.y - rect.w;  // the sprite's top row
            const Matrix toPicture{
                rect.z / fw, 0, 0, rect.w / fh, rect.x - fx * rect.z / fw, top - fy * rect.w / fh};
            // Padding keeps an upright photo's edges sharp; a turned one,
            // drawn without a clip, must end at its own edges.
            Matrix toScreen;
            if (toPicture.invert(toScreen) &&
                (turned || !drawStretched(pen, t, *s, toScreen, x, y, w, h, item.alpha))) {
                pen.drawImage(*s, toScreen,
                              {.filter = Filter::Bilinear,
                               .extend = turned ? Extend::None : Extend::Pad,
                               .alpha = item.alpha});
            }
        } else if (!img.sprite.name.empty()) {
            icons.paint(pen, img.sprite.name, fx, fy, fw, fh, c, item.alpha);
        } else {
            pen.rectangle(x, y, w, h);
            pen.setColor(c.r, c.g, c.b, item.alpha);
            pen.fill();
        }
        pen.restore();
    }

    // Draws the photo `s` of `t` placed by `toUser` from its stretched
    // picture, within the user box (x, y, w, h) that clips it; false where
    // it does not apply (turned, shown at its own size, or not yet shown
    // this way twice), and the caller draws the photo itself.
    bool drawStretched(Painter& pen, const engine::Texture& t, Image& s, const Matrix& toUser,
                       double x, double y, double w, double h, float alpha) {
        const Matrix user = pen.getTransform();
        const Matrix device = Matrix::multiply(toUser, user);
        if (!settings.stretchOnce || user.xy != 0.0 || user.yx != 0.0 || device.xy != 0.0 ||
            device.yx != 0.0 || (device.xx == 1.0 && device.yy == 1.0) || !(device.xx > 0.0) ||
            !(device.yy > 0.0)) {
            return false;
        }
        double x0 = x, y0 = y, x1 = x + w, y1 = y + h;
        user.apply(x0, y0);
        user.apply(x1, y1);
        const double limit = 1 << 14;
        if (!(std::fabs(x0) < limit && std::fabs(y0) < limit && std::fabs(x1) < limit &&
              std::fabs(y1) < limit)) {
            return false;
        }
        const int bx = static_cast<int>(std::floor(std::min(x0, x1)));
        const int by = static_cast<int>(std::floor(std::min(y0, y1)));
        const PixelRect box{bx, by, static_cast<int>(std::ceil(std::max(x0, x1))) - bx,
                            static_cast<int>(std::ceil(std::max(y0, y1))) - by};
        if (box.w <= 0 || box.h <= 0) {
            return false;
        }
        auto same = [&](const Stretched& e) {
            return e.texture == &t && e.update == t.updateCount() && e.box == box &&
                   std::memcmp(&e.device, &device, sizeof device) == 0;
        };
        Stretched* entry = nullptr;
        for (Stretched& e : stretched) {
            if (same(e)) {
                entry = &e;
            }
        }
        if (entry == nullptr) {
            // The one used longest ago makes room; this draw is plain.
            Stretched& e = stretched[0].used <= stretched[1].used ? stretched[0] : stretched[1];
            dropImage(e.pixels.surface);  // the frame being recorded may still draw it
            e.pixels.w = e.pixels.h = 0;
            e.texture = &t;
            e.update = t.updateCount();
            e.device = device;
            e.box = box;
            e.made = false;
            e.used = ++stretchUses;
            return false;
        }
        entry->used = ++stretchUses;
        if (!entry->made) {
            entry->pixels.ensure(maker, box.w, box.h);
            Painter& p = entry->pixels.surface->painter();
            p.save();
            p.setOperator(Operator::Source);
            p.setTransform(Matrix::translation(-box.x, -box.y));
            p.drawImage(s, device, {.filter = Filter::Bilinear, .extend = Extend::Pad});
            p.restore();
            entry->made = true;
        }
        pen.save();
        pen.identityMatrix();
        pen.drawImageAt(*entry->pixels.surface, box.x, box.y,
                        {.filter = Filter::Nearest, .alpha = alpha});
        pen.restore();
        return true;
    }

    // The layout places rectangles upright; a UI subtree whose root object is
    // turned about z (the clipboard in the player's hands) is drawn turned
    // about that root's pivot, children included.
    static const engine::SceneObject* turnedRoot(const engine::SceneObject& object,
                                                 const engine::Canvas& canvas) {
        for (const engine::SceneObject* o = &object; o != nullptr && o != &canvas.object();
             o = o->parent()) {
            if (std::fabs(o->localRotation().z) >= 1e-5f &&
                o->getComponent<engine::RectTransform>() != nullptr) {
                return o;
            }
        }
        return nullptr;
    }

    static void turnAbout(Painter& pen, const engine::SceneObject& root, double height) {
        const engine::Quat q = root.localRotation();
        const engine::RectTransform* rt = root.getComponent<engine::RectTransform>();
        const engine::Rect r = rt->screenRect();
        const double px = r.min.x + r.size.x * rt->pivot.x;
        const double py = height - (r.min.y + r.size.y * rt->pivot.y);
        const double radians = 2.0 * std::atan2(static_cast<double>(q.z), q.w);
        pen.translate(px, py);
        pen.rotate(-radians);  // the screen's y runs down
        pen.translate(-px, -py);
    }

    // Whether the box, in the pen's units, lands wholly outside the screen
    // (the card waiting below it for the level start, held in the hands):
    // drawn or not, the screen's pixels are the same, and its pictures need
    // not be painted yet.
    bool offScreen(const Painter& pen, double x, double y, double w, double h,
                   double height) const {
        const Matrix m = pen.getTransform();
        double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
        for (const auto& [cx, cy] : {std::pair{x, y}, {x + w, y}, {x, y + h}, {x + w, y + h}}) {
            double px = cx, py = cy;
            m.apply(px, py);
            x0 = std::min(x0, px);
            y0 = std::min(y0, py);
            x1 = std::max(x1, px);
            y1 = std::max(y1, py);
        }
        return x1 <= 0.0 || y1 <= 0.0 || x0 >= screen.w || y0 >= height;
    }

    static bool turnWithSubtree(Painter& pen, const engine::SceneObject& object,
                                const engine::Canvas& canvas, double height) {
        const engine::SceneObject* root = turnedRoot(object, canvas);
        if (root == nullptr) {
            return false;
        }
        turnAbout(pen, *root, height);
        return true;
    }

    // A picture or label as the layout places it, upright, at (x, y).
    TextPainter::Extent drawGraphic(Painter& pen, const engine::UiDrawItem& item,
                                    engine::RectTransform& rt, float scaleFactor, double x,
                                    double y, double w, double h, bool turned) {
        TextPainter::Extent extent;
        if (const auto* img = dynamic_cast<const engine::Image*>(item.graphic)) {
            drawImage(pen, *img, item, x, y, w, h, turned);
            return extent;
        }
        TextPainter::Style style;
        style.alpha = item.alpha;
        const engine::Vec2 units = rt.size();
        style.scale = units.x > 0.0f ? static_cast<float>(w) / units.x : scaleFactor;
        if (const auto* rich = dynamic_cast<const engine::RichText*>(item.graphic)) {
            style.color = Color{rich->color.r, rich->color.g, rich->color.b, 1.0f};
            style.alignment = rich->alignment;
            extent = text.paint(pen, *rich, rich->runs(), style, x, y, w, h);
        } else if (const auto* plain = dynamic_cast<const engine::Text*>(item.graphic)) {
            style.color = Color{plain->color.r, plain->color.g, plain->color.b, 1.0f};
            style.alignment = plain->alignment;
            extent = text.paintPlain(pen, *plain, plain->text, plain->fontSize, style, x, y, w, h);
        }
        return extent;
    }

    // Everything that decides how a graphic looks in the turned layer, with
    // its place relative to the layer.
    static void hashGraphic(std::uint64_t& h, const engine::UiDrawItem& item, double x, double y,
                            double w, double h2) {
        auto mix = [&h](const void* data, std::size_t n) {
            const auto* b = static_cast<const unsigned char*>(data);
            for (std::size_t i = 0; i < n; ++i) {
                h = (h ^ b[i]) * 1099511628211ull;
            }
        };
        auto value = [&mix](const auto& v) { mix(&v, sizeof v); };
        value(item.graphic);
        value(item.alpha);
        for (double v : {x, y, w, h2}) {
            value(v);
        }
        value(item.graphic->color);
        if (const auto* img = dynamic_cast<const engine::Image*>(item.graphic)) {
            mix(img->sprite.name.data(), img->sprite.name.size());
            value(img->sprite.texture.get());
            value(img->sprite.texture ? img->sprite.texture->updateCount() : 0u);
            value(img->sprite.rect);
            value(img->fillAmount());
            value(img->fillMethod);
            value(img->fillFromEnd);
        } else if (const auto* rich = dynamic_cast<const engine::RichText*>(item.graphic)) {
            mix(rich->text().data(), rich->text().size());
            value(rich->fontSize());
            value(rich->alignment);
        } else if (const auto* plain = dynamic_cast<const engine::Text*>(item.graphic)) {
            mix(plain->text.data(), plain->text.size());
            value(plain->fontSize);
            value(plain->alignment);
        }
    }

    // The opaque graphics of a turned subtree from `first` on, drawn upright
    // into one layer and turned as one. Returns the index of the last one
    // drawn; `first` when there is nothing to join.
    std::size_t turnedLayerFrom(Painter& pen, std::size_t first, double height) {
        if (inspecting || !settings.joinTurned) {
            return first;  // the inspector lists every graphic as drawn
        }
        const engine::UiDrawItem& head = uiItems[first];
        engine::RectTransform* headRt = head.graphic->rectTransform();
        engine::Canvas* canvas = headRt != nullptr ? headRt->canvas() : nullptr;
        const engine::SceneObject* root =
            canvas != nullptr ? turnedRoot(head.graphic->object(), *canvas) : nullptr;
        if (root == nullptr) {
            return first;
        }
        // Places relative to the subtree's root, in 1/64 pixels: the same
        // subtree moved or turned draws the same layer.
        const engine::Rect base = root->getComponent<engine::RectTransform>()->screenRect();
        const double baseX = base.min.x;
        const double baseY = height - (base.min.y + base.size.y);
        auto snap = [](double v) { return std::round(v * 64.0) / 64.0; };
        auto placeOf = [&](const engine::UiDrawItem& it) {
            const engine::Rect& r = it.screenRect;
            return std::array<double, 4>{snap(r.min.x - baseX),
                                         snap(height - (r.min.y + r.size.y) - baseY),
                                         snap(r.size.x), snap(r.size.y)};
        };
        // The run: graphics of the same subtree, fully opaque, in order, up
        // to the first that looks different from the frame before.
        TurnedLayer& layer = turnedLayer;
        const std::uint64_t frame = engine.clock().frameCount();
        // The layer holds one run a frame: the graphics after one that
        // changed are drawn one by one, and leave the looks of the subtree
        // as its first run saw them.
        if (layer.seenFrame == frame && layer.seenHead != head.graphic) {
            return first;
        }
        // Looks older than the frame before (the card was upright since)
        // say nothing of what changes from frame to frame: the whole run
        // joins, drawn anew.
        const bool recent = layer.seenFrame != UINT64_MAX && layer.seenFrame + 1 >= frame;
        std::array<std::uint64_t, TurnedLayer::kMost> looks{};
        std::size_t looked = 0;
        double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
        std::size_t last = first;
        std::size_t drawnCount = 0;
        bool stopped = false;
        for (std::size_t j = first; j < uiItems.size() && looked < TurnedLayer::kMost; ++j) {
            const engine::UiDrawItem& it = uiItems[j];
            engine::RectTransform* rt = it.graphic->rectTransform();
            if (rt == nullptr || rt->canvas() != canvas ||
                turnedRoot(it.graphic->object(), *canvas) != root || it.alpha < 1.0f ||
                it.graphic == focus.get()) {
                break;
            }
            const auto [x, y, w, h] = placeOf(it);
            std::uint64_t look = 14695981039346656037ull;
            hashGraphic(look, it, x, y, w, h);
            const std::size_t k = looked++;
            looks[k] = look;
            // The looks of the whole subtree are kept, past the run too: a
            // graphic new or changed once joins the run on the next frame.
            stopped =
                stopped || (recent && k > 0 && (k >= layer.seenCount || layer.seen[k] != look));
            if (stopped) {
                continue;
            }
            last = j;
            if (!(it.screenRect.size.x > 0.0f) || !(it.screenRect.size.y > 0.0f)) {
                continue;
            }
            if (drawnCount++ == 0) {
                x0 = x;
                y0 = y;
                x1 = x + w;
                y1 = y + h;
            } else {
                x0 = std::min(x0, x);
                y0 = std::min(y0, y);
                x1 = std::max(x1, x + w);
                y1 = std::max(y1, y + h);
            }
        }
        layer.seen = looks;
        layer.seenCount = looked;
        layer.seenFrame = frame;
        layer.seenHead = head.graphic;
        constexpr std::size_t kWorthJoining = 2;
        if (drawnCount < kWorthJoining) {
            return first;
        }
        x0 = std::floor(x0);
        y0 = std::floor(y0);
        const int lw = static_cast<int>(std::ceil(x1 - x0));
        const int lh = static_cast<int>(std::ceil(y1 - y0));
        constexpr int kLargest = 4096;
        if (lw < 1 || lh < 1 || lw > kLargest || lh > kLargest) {
            return first;
        }
        const engine::Rect rootRect = canvas->rootRect();
        const float f = canvas->scaleFactor();
        pen.save();
        turnAbout(pen, *root, height);
        const bool away = offScreen(pen, baseX + x0, baseY + y0, lw, lh, height);
        pen.restore();
        if (away) {
            return last;
        }
        std::uint64_t signature = 14695981039346656037ull;
        for (std::size_t j = first; j <= last; ++j) {
            signature = (signature ^ looks[j - first]) * 1099511628211ull;
        }
        for (double v : {x0, y0}) {
            signature =
                (signature ^ static_cast<std::uint64_t>(std::llround(v * 64.0))) * 1099511628211ull;
        }
        if (!layer.pixels.surface || layer.pixels.w != lw || layer.pixels.h != lh ||
            layer.signature != signature) {
            layer.pixels.ensure(maker, lw, lh);
            Painter& lc = layer.pixels.surface->painter();
            clear(lc, Color{0, 0, 0, 0});
            for (std::size_t j = first; j <= last; ++j) {
                const engine::UiDrawItem& it = uiItems[j];
                const engine::Rect& r = it.screenRect;
                if (!(r.size.x > 0.0f) || !(r.size.y > 0.0f) || it.alpha <= 0.0f) {
                    continue;
                }
                const auto [x, y, w, h] = placeOf(it);
                lc.save();
                drawGraphic(lc, it, *it.graphic->rectTransform(), canvas->scaleFactor(), x - x0,
                            y - y0, w, h, false);
                lc.restore();
            }
            layer.signature = signature;
        }
        pen.save();
        pen.rectangle(rootRect.min.x * f, height - (rootRect.min.y + rootRect.size.y) * f,
                      rootRect.size.x * f, rootRect.size.y * f);
        pen.clip();
        turnAbout(pen, *root, height);
        // As each turned picture was copied before: plain, not filtered.
        pen.drawImageAt(*layer.pixels.surface, baseX + x0, baseY + y0, {.filter = Filter::Fast});
        pen.restore();
        return last;
    }

    // Which canvases a UI pass draws: the backdrops under the world, the
    // others over it, or all of them when no screen camera drew.
    enum class UiPass : std::uint8_t { All, Backdrops, Front };
    static bool isBackdrop(const engine::UiDrawItem& item) {
        const engine::RectTransform* rt = item.graphic->rectTransform();
        const engine::Canvas* canvas = rt != nullptr ? rt->canvas() : nullptr;
        return canvas != nullptr && canvas->sortOrder < 0;
    }

    void drawUi(Painter& pen, double height, UiPass pass = UiPass::All) {
        engine::Graphic* focused = focus.get();
        bool focusSeen = false;
        double focusRect[4] = {0, 0, 0, 0};
        if (pass != UiPass::Backdrops) {
            skipped += cover > 1 ? cover - 1 : 0;
        }
        for (std::size_t i = cover > 0 ? cover - 1 : 0; i < uiItems.size(); ++i) {
            const engine::UiDrawItem& item = uiItems[i];
            const engine::Rect& r = item.screenRect;
            if (item.alpha <= 0.0f || !(r.size.x > 0.0f) || !(r.size.y > 0.0f)) {
                continue;
            }
            if (pass != UiPass::All && isBackdrop(item) != (pass == UiPass::Backdrops)) {
                continue;
            }
            if (veilsFrom(pen, i, height, pass)) {
                continue;
            }
            if (const std::size_t last = turnedLayerFrom(pen, i, height); last > i) {
                i = last;
                continue;
            }
            engine::RectTransform* rt = item.graphic->rectTransform();
            engine::Canvas* canvas = rt != nullptr ? rt->canvas() : nullptr;
            if (canvas == nullptr) {
                continue;
            }
            const double x = r.min.x;
            const double y = height - (r.min.y + r.size.y);
            const double w = r.size.x;
            const double h = r.size.y;
            // Nothing of a canvas is drawn outside its root rectangle.
            const engine::Rect root = canvas->rootRect();
            const float f = canvas->scaleFactor();
            pen.save();
            pen.rectangle(root.min.x * f, height - (root.min.y + root.size.y) * f, root.size.x * f,
                          root.size.y * f);
            pen.clip();
            const bool turned = turnWithSubtree(pen, item.graphic->object(), *canvas, height);
            // The inspector lists what lies off the screen too. A picture too
            // large to keep is painted straight onto the screen, its art a
            // little past its box (the desk's near edge).
            if (!inspecting && dynamic_cast<const engine::Image*>(item.graphic) != nullptr &&
                offScreen(pen, x - 0.2 * w, y - 0.2 * h, 1.4 * w, 1.4 * h, height)) {
                pen.restore();
                continue;
            }
            Drawn* seen = nullptr;
            if (inspecting) {
                seen = &drawn.emplace_back();
                seen->x = x;
                seen->y = y;
                seen->w = w;
                seen->h = h;
                seen->path = pathOf(item.graphic->object());
                seen->alpha = item.alpha;
            }
            const TextPainter::Extent extent = drawGraphic(pen, item, *rt, f, x, y, w, h, turned);
            if (seen != nullptr) {
                if (const auto* img = dynamic_cast<const engine::Image*>(item.graphic)) {
                    if (img->sprite.texture) {
                        seen->kind = Drawn::Kind::Photo;
                        seen->name = img->sprite.texture->name();
                    } else if (!img->sprite.name.empty()) {
                        seen->kind = Drawn::Kind::Picture;
                        seen->name = img->sprite.name;
                    }
                } else {
                    if (const auto* rich = dynamic_cast<const engine::RichText*>(item.graphic)) {
                        seen->name = rich->plainText();
                    } else if (const auto* plain =
                                   dynamic_cast<const engine::Text*>(item.graphic)) {
                        seen->name = plain->text;
                    }
                    seen->kind = Drawn::Kind::Text;
                    seen->textWidth = extent.width;
                    seen->textHeight = extent.height;
                }
            }
            pen.restore();
            if (focused != nullptr && item.graphic == focused) {
                focusSeen = true;
                focusRect[0] = x;
                focusRect[1] = y;
                focusRect[2] = w;
                focusRect[3] = h;
            }
        }
        if (focusSeen) {
            const double pad = 6;
            pen.rectangle(focusRect[0] - pad, focusRect[1] - pad, focusRect[2] + 2 * pad,
                          focusRect[3] + 2 * pad);
            setColor(pen, settings.focusColor);
            pen.setLineWidth(5);
            pen.stroke();
        }
    }

    // A fade redraws the whole screen every frame it runs (the fade to the
    // stage, the main menu's): stage art ahead, a band costing 2-3 ms of the
    // backdrop at 1080 x 1920, waits for the frames after it.
    void holdStageAheadUnderAFade(double height) {
        for (const engine::UiDrawItem& item : uiItems) {
            if (item.alpha > 0.0f && plainOverScreen(item, screen.w, height) &&
                static_cast<const engine::Image*>(item.graphic)->color.a * item.alpha < 1.0f) {
                stage.holdAhead(engine.clock().frameCount());
                return;
            }
        }
    }

    // A fade's veils (full-screen plain colours laid one over another) drawn
    // as the one colour they make together: one pass over the screen instead
    // of one per veil. When they are the last the frame draws, the damage
    // painter lays them as a veil over the picture kept under it, which it
    // copies to the screen in the same pass. True when veils from `i` were
    // drawn, with `i` at the last of them.
    bool veilsFrom(Painter& pen, std::size_t& i, double height, UiPass pass) {
        const double width = screen.w;
        const std::size_t first = i;
        if (!plainOverScreen(uiItems[first], width, height)) {
            return false;
        }
        // Premultiplied: each veil goes over what the ones before it made.
        double r = 0, g = 0, b = 0, a = 0;
        std::size_t last = first;
        for (std::size_t j = first; j < uiItems.size(); ++j) {
            const engine::UiDrawItem& v = uiItems[j];
            if (v.alpha <= 0.0f) {
                continue;
            }
            if (!plainOverScreen(v, width, height) || v.graphic == focus.get() ||
                (j > first && !settings.joinVeils)) {
                break;
            }
            const Color c = static_cast<const engine::Image*>(v.graphic)->color;
            const double va = std::min(1.0, static_cast<double>(v.alpha));
            r = c.r * va + r * (1 - va);
            g = c.g * va + g * (1 - va);
            b = c.b * va + b * (1 - va);
            a = va + a * (1 - va);
            last = j;
        }
        if (!(a > 0.0)) {
            return false;
        }
        if (last == first) {
            // One veil, in its own colour, as drawing it as a picture fills it.
            const Color c = static_cast<const engine::Image*>(uiItems[first].graphic)->color;
            r = c.r;
            g = c.g;
            b = c.b;
            a = uiItems[first].alpha;
        } else {
            r /= a;
            g /= a;
            b /= a;
        }
        if (&pen == &damage && a < 1.0 && !inspecting && lastDrawn(last, pass)) {
            damage.veil(r, g, b, a);
        } else if (last == first) {
            return false;
        } else {
            pen.save();
            pen.rectangle(0, 0, width, height);
            pen.setColor(r, g, b, a);
            pen.fill();
            pen.restore();
        }
        i = last;
        return true;
    }

    // Whether nothing the frame draws comes after UI item `last`.
    bool lastDrawn(std::size_t last, UiPass pass) const {
        if (pass == UiPass::Backdrops || !overlay.empty() || focus.get() != nullptr) {
            return false;
        }
        for (std::size_t j = last + 1; j < uiItems.size(); ++j) {
            const engine::UiDrawItem& item = uiItems[j];
            const engine::Rect& r = item.screenRect;
            if (item.alpha > 0.0f && r.size.x > 0.0f && r.size.y > 0.0f &&
                (pass == UiPass::All || !isBackdrop(item))) {
                return false;
            }
        }
        return true;
    }

    void clear(Painter& pen, Color c) {
        pen.save();
        pen.setOperator(Operator::Source);
        pen.setColor(c.r, c.g, c.b, c.a);
        pen.paint();
        pen.restore();
    }
};

Renderer::Renderer(engine::Engine& engine, Painter& maker, Settings settings)
    : m_impl(std::make_unique<Impl>(engine, maker, settings)) {}

Renderer::~Renderer() = default;

void Renderer::beginFrame() {
    m_impl->overlay.clear();
    m_impl->passDrewScreen = false;
    m_impl->uiCollected = false;
    if (m_impl->inspecting) {
        m_impl->drawn.clear();
    }
}

void Renderer::renderCamera(const engine::Camera& camera, engine::Texture* target,
                            std::span<const engine::DrawItem> items) {
    Painter* into = nullptr;
    double height = 0;
    if (target != nullptr) {
        if (target->width() <= 0 || target->height() <= 0) {
            return;
        }
        Layer& layer = m_impl->targetLayer(target->width(), target->height());
        into = &layer.surface->painter();
        height = layer.h;
        if (camera.clearFlags == engine::CameraClear::Nothing) {
            layer.surface->upload(*target);
        }
    } else {
        const Vec2 size = camera.pixelSize();
        m_impl->screen.ensure(m_impl->maker, static_cast<int>(size.x), static_cast<int>(size.y));
        into = &m_impl->screenPen();
        height = m_impl->screen.h;
        m_impl->collectUi(m_impl->screen.w, m_impl->screen.h);
        const bool hold = !m_impl->screenHidden() && m_impl->fadeOutweighsArt();
        m_impl->stage.holdBands(hold);
        m_impl->characters.holdBands(hold);
        m_impl->holdStageAheadUnderAFade(height);
        if (m_impl->screenHidden()) {
            m_impl->prepareStage(camera, items, height);
            m_impl->prepareFigures(camera, items, height);
            ++m_impl->skipped;
            m_impl->passDrewScreen = true;
            m_impl->screenFrame = m_impl->engine.clock().frameCount();
            return;
        }
    }
    Painter& pen = *into;
    pen.save();
    bool covered = false;
    const std::size_t hidden = m_impl->backdropCovers(camera, items, height, covered);
    m_impl->skipped += hidden;
    items = items.subspan(hidden);
    if (target == nullptr) {
        m_impl->findHiddenRows(camera, items, height);
    } else {
        m_impl->hiddenRows.clear();
    }
    if (camera.clearFlags == engine::CameraClear::SolidColor && !covered) {
        pen.save();
        if (m_impl->clipToShownRows(pen, SIZE_MAX, m_impl->screen.w, height)) {
            m_impl->clear(pen, camera.backgroundColor);
        }
        pen.restore();
    }
    if (target == nullptr && !m_impl->passDrewScreen && m_impl->settings.drawUi &&
        !(covered && m_impl->settings.skipHidden)) {
        m_impl->drawUi(pen, height, Impl::UiPass::Backdrops);
    }
    m_impl->drawingScreen = target == nullptr;
    if (m_impl->inspecting) {
        m_impl->drawingTarget = target != nullptr ? target->name() : std::string();
    }
    for (std::size_t i = 0; i < items.size(); ++i) {
        const engine::DrawItem& item = items[i];
        if (target == nullptr &&
            item.renderer->renderQueue() >= engine::Material::kOverlayRenderQueue) {
            m_impl->overlay.push_back({&camera, item.renderer, height});
            continue;
        }
        if (m_impl->hiddenRows.empty() || m_impl->hiddenRows.back().by <= i) {
            m_impl->drawItem(pen, camera, *item.renderer, height);
            continue;
        }
        if (!Impl::plainFill(*item.renderer)) {
            // Stage art under the table copies only the rows left shown.
            // Painted even when all of it is hidden: what the art shows
            // next depends on the frames it was painted in.
            if (!m_impl->findShownRows(i, height)) {
                m_impl->shownRows.clear();
            } else if (m_impl->shownRows.empty()) {
                m_impl->shownRows.push_back({0, 0});
            }
            m_impl->drawItem(pen, camera, *item.renderer, height);
            m_impl->shownRows.clear();
            continue;
        }
        pen.save();
        if (m_impl->clipToShownRows(pen, i, m_impl->screen.w, height)) {
            m_impl->drawItem(pen, camera, *item.renderer, height);
        } else {
            ++m_impl->skipped;
        }
        pen.restore();
    }
    if (target == nullptr && engine::Camera::main(m_impl->engine) == &camera) {
        m_impl->drawWorldTexts(pen, camera, height);
        m_impl->prepareAtHeading(camera, items, height);
        if (m_impl->nextRowsFrame == m_impl->engine.clock().frameCount()) {
            for (const engine::Ref<const engine::SceneObject>& row : m_impl->nextRows) {
                if (row) {
                    m_impl->prepareNextOfRow(camera, *row);
                }
            }
        }
    }
    pen.restore();
    if (target != nullptr) {
        Layer& layer = m_impl->targetLayer(target->width(), target->height());
        layer.surface->download(*target);
        target->apply();
    } else {
        m_impl->passDrewScreen = true;
        m_impl->screenFrame = m_impl->engine.clock().frameCount();
    }
}

void Renderer::endFrame() {
    const std::uint64_t frame = m_impl->engine.clock().frameCount();
    if (!m_impl->passDrewScreen) {
        if (m_impl->screenFrame == frame && m_impl->screen.surface) {
            return;  // the screen of this frame is already complete
        }
        const Vec2 size = m_impl->screenSize();
        m_impl->screen.ensure(m_impl->maker, static_cast<int>(size.x), static_cast<int>(size.y));
        m_impl->collectUi(m_impl->screen.w, m_impl->screen.h);
        if (!m_impl->screenHidden()) {
            m_impl->clear(m_impl->screenPen(), m_impl->settings.clearColor);
        }
        m_impl->screenFrame = frame;
    }
    if (m_impl->settings.drawUi) {
        m_impl->collectUi(m_impl->screen.w, m_impl->screen.h);
        Painter& pen = m_impl->screenPen();
        pen.save();
        m_impl->drawUi(pen, m_impl->screen.h,
                       m_impl->passDrewScreen ? Impl::UiPass::Front : Impl::UiPass::All);
        pen.restore();
    }
    if (!m_impl->overlay.empty()) {
        Painter& pen = m_impl->screenPen();
        pen.save();
        m_impl->drawingTarget.clear();
        m_impl->drawingScreen = true;
        for (const Impl::Deferred& d : m_impl->overlay) {
            m_impl->drawItem(pen, *d.camera, *d.renderer, d.height);
        }
        pen.restore();
        m_impl->overlay.clear();
    }
    m_impl->damaged = m_impl->damage.recording();
    if (m_impl->damaged) {
        m_impl->damage.finish();
    }
    m_impl->wholeScreen.assign(1, PixelRect{0, 0, m_impl->screen.w, m_impl->screen.h});
    ++m_impl->version;
}

bool Renderer::prepare(const engine::SceneObject& subtree) {
    Impl& m = *m_impl;
    if (!m.settings.prepareAhead) {
        return true;
    }
    const std::uint64_t frame = m.engine.clock().frameCount();
    if (frame != m.prepareFrame) {
        m.prepareFrame = frame;
        m.prepareBudget = kPreparePixels;
    }
    // What a frame has left after a picture is not spent on a few rows of
    // the next: a band costs all of the art's outlines however few its rows
    // (one row of the office wall costs a tenth of a millisecond).
    if (m.prepareBudget < kPrepareLeast) {
        return false;
    }
    engine::collectHiddenUi(subtree, m.hiddenItems);
    bool ready = true;
    for (const engine::UiDrawItem& item : m.hiddenItems) {
        if (m.prepareBudget < kPrepareLeast) {
            ready = false;
            break;
        }
        const auto* img = dynamic_cast<const engine::Image*>(item.graphic);
        if (img == nullptr || img->sprite.texture || img->sprite.name.empty()) {
            continue;
        }
        // The whole picture's box, as drawImage sizes it for a part filled.
        double w = item.screenRect.size.x;
        double h = item.screenRect.size.y;
        const float fill = img->fillAmount();
        if (fill > 0.0f && fill < 1.0f) {
            if (img->fillMethod == engine::FillMethod::Horizontal) {
                w /= fill;
            } else if (img->fillMethod == engine::FillMethod::Vertical) {
                h /= fill;
            }
        }
        ready =
            m.icons.prepare(m.maker, img->sprite.name, w, h, img->color, m.prepareBudget) && ready;
    }
    // One kind of art ahead a frame: the stage's (2-3 ms a band of the
    // backdrop at 1080 x 1920) waits while the windows' is painted, as both
    // together overran the frames behind the main menu.
    if (m.prepareBudget < kPreparePixels) {
        m.stage.holdAhead(frame);
    } else if (!subtree.activeSelf()) {
        ready = m.prepareTurnedOff(subtree) && ready;
    }
    return ready;
}

void Renderer::prepareNext(const engine::SceneObject& row) {
    // Done after the screen's figures: the frame's share goes to them first
    // (the faces they show next, those the stage's fade brings in).
    Impl& m = *m_impl;
    const std::uint64_t frame = m.engine.clock().frameCount();
    if (frame != m.nextRowsFrame) {
        m.nextRowsFrame = frame;
        m.nextRows.clear();
    }
    m.nextRows.emplace_back(&row);
}

void Renderer::Impl::prepareNextOfRow(const engine::Camera& cam, const engine::SceneObject& row) {
    if (!settings.prepareAhead || cam.targetTexture || !row.activeInHierarchy() ||
        fadeOverScreen()) {
        return;
    }
    // The first hidden one with a figure to show after those shown comes on
    // next (those before have had their turn; others hold no one this level).
    const auto& children = row.children();
    std::size_t first = 0;
    for (std::size_t i = 0; i < children.size(); ++i) {
        first = children[i]->activeSelf() ? i + 1 : first;
    }
    for (std::size_t i = first; i < children.size(); ++i) {
        const engine::SceneObject* child = children[i];
        hiddenFigures.clear();
        child->getComponentsInChildren<engine::Renderer>(hiddenFigures, true);
        bool any = false;
        for (const engine::Renderer* r : hiddenFigures) {
            if (figureBody(*r) && CharacterPainter::shownWithin(*r, *child)) {
                any = true;
                prepareFigureThere(cam, *r, cam.pixelSize().y, child);
            }
        }
        if (any) {
            return;
        }
    }
}

const engine::Texture* Renderer::screenPixels() const {
    if (!m_impl->screen.surface) {
        return nullptr;
    }
    if (!m_impl->screenTexture || m_impl->screenTexture->width() != m_impl->screen.w ||
        m_impl->screenTexture->height() != m_impl->screen.h) {
        m_impl->screenTexture = std::make_unique<engine::Texture>(
            m_impl->screen.w, m_impl->screen.h, engine::TextureFormat::RGBA32, 1, false);
        m_impl->screenTexture->setName("screen");
        m_impl->screenTextureVersion = m_impl->version + 1;
    }
    if (m_impl->screenTextureVersion != m_impl->version) {
        m_impl->screen.surface->download(*m_impl->screenTexture);
        m_impl->screenTexture->apply();
        m_impl->screenTextureVersion = m_impl->version;
    }
    return m_impl->screenTexture.get();
}

Image* Renderer::screen() const {
    return m_impl->screen.surface.get();
}
std::uint64_t Renderer::screenVersion() const {
    return m_impl->version;
}
std::span<const PixelRect> Renderer::damageRects() const {
    if (!m_impl->damaged) {
        return m_impl->wholeScreen;
    }
    return m_impl->damage.damage();
}
std::uint64_t Renderer::staleImages() const {
    return m_impl->damage.stats().staleImages;
}
std::uint64_t Renderer::skippedPasses() const {
    return m_impl->skipped;
}

void Renderer::setFocus(engine::Ref<engine::Graphic> graphic) {
    m_impl->focus = graphic;
}
engine::Graphic* Renderer::focus() const {
    return m_impl->focus.get();
}
void Renderer::setInspecting(bool on) {
    m_impl->inspecting = on;
    m_impl->drawn.clear();
}
const std::vector<Renderer::Drawn>& Renderer::drawn() const {
    return m_impl->drawn;
}
CharacterPainter& Renderer::characters() {
    return m_impl->characters;
}
StagePainter& Renderer::stage() {
    return m_impl->stage;
}

IconPainter& Renderer::icons() {
    return m_impl->icons;
}

}  // namespace draw
