/*
 * Turns the engine's live renderers into pictures and supplies what that takes: property lookup,
 * materials, world bounds and pixel copies. Renderers enter a per-engine registry when enabled and
 * leave it when disabled. Once a frame RenderSystem picks the cameras its backend can serve,
 * orders them, and for each one filters and sorts the registry into a draw list that it hands to
 * the backend between beginFrame and endFrame. HeadlessRenderer consumes such a list on the CPU,
 * projecting each item to screen shapes and blending them into a texture, so list order decides
 * what ends up on top.
 */
#include "engine/render.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <cstring>
#include <string>

#include "engine/log.h"
#include "engine/particles.h"
#include "engine/scene_object.h"
#include "engine/trail.h"
#include "engine/ui.h"

namespace engine {

// ---- property tables -----------------------------------------------------------

const ShaderProperty* PropertyTable::find(PropertyId id) const {
    for (const ShaderProperty& p : m_properties) {
        if (p.id == id) {
            return &p;
        }
    }
    return nullptr;
}

// Looks for an existing entry first, so an id never gets a second one through here. A new entry
// has just its id filled in; both callers then set kind, value and texture together, which stops
// an old kind's data from surviving a change of kind.
ShaderProperty& PropertyTable::slot(PropertyId id) {
    for (ShaderProperty& p : m_properties) {
        if (p.id == id) {
            return p;
        }
    }
    ShaderProperty& p = m_properties.emplace_back();
    p.id = id;
    return p;
}

// Dropping the texture keeps numeric entries free of one, and getTexture relies on that: it
// returns p->texture without checking the kind.
void PropertyTable::numeric(PropertyId id, PropertyKind kind, Vec4 value) {
    ShaderProperty& p = slot(id);
    p.kind = kind;
    p.value = value;
    p.texture.reset();
}

void PropertyTable::setTexture(PropertyId id, std::shared_ptr<Texture> texture) {
    ShaderProperty& p = slot(id);
    p.kind = PropertyKind::Texture;
    p.value = Vec4(0.0f);
    p.texture = std::move(texture);
}

// An entry holding a texture counts as missing here, so the caller gets its fallback and not the
// zero vector that setTexture stored. A vector or colour entry answers with its x component.
float PropertyTable::getFloat(PropertyId id, float fallback) const {
    const ShaderProperty* p = find(id);
    return p != nullptr && p->kind != PropertyKind::Texture ? p->value.x : fallback;
}

Vec4 PropertyTable::getVector(PropertyId id, Vec4 fallback) const {
    const ShaderProperty* p = find(id);
    return p != nullptr && p->kind != PropertyKind::Texture ? p->value : fallback;
}

Color PropertyTable::getColor(PropertyId id, Color fallback) const {
    const ShaderProperty* p = find(id);
    if (p == nullptr || p->kind == PropertyKind::Texture) {
        return fallback;
    }
    return Color{p->value.x, p->value.y, p->value.z, p->value.w};
}

std::shared_ptr<Texture> PropertyTable::getTexture(PropertyId id) const {
    const ShaderProperty* p = find(id);
    return p != nullptr ? p->texture : nullptr;
}

// ---- materials -----------------------------------------------------------------

namespace {
// Atomic, so that materials created and destroyed on different threads still add up. It counts for
// the whole process, not for one engine.
std::atomic<std::size_t> g_liveMaterials{0};
}  // namespace

Material::Material(std::string name, std::string shaderName)
    : m_name(std::move(name)), m_shaderName(std::move(shaderName)) {
    ++g_liveMaterials;
}

// Written out by hand because a copy must raise the live count that its destructor will lower. A
// field added to Material has to be added to this list too, or copies silently get its default.
// Textures are shared with the original, not duplicated.
Material::Material(const Material& other)
    : m_name(other.m_name),
      m_shaderName(other.m_shaderName),
      m_renderQueue(other.m_renderQueue),
      m_mainTexture(other.m_mainTexture),
      m_properties(other.m_properties) {
    ++g_liveMaterials;
}

Material::~Material() {
    --g_liveMaterials;
}

std::size_t Material::liveCount() {
    return g_liveMaterials.load();
}

// The main texture lives in its own field and not in the property table, so the three accessors
// here must all treat kMainTexProperty specially. Searching properties() directly will not find a
// texture set this way.
void Material::setTexture(PropertyId id, std::shared_ptr<Texture> texture) {
    if (id == kMainTexProperty) {
        m_mainTexture = std::move(texture);
        return;
    }
    m_properties.setTexture(id, std::move(texture));
}

std::shared_ptr<Texture> Material::getTexture(PropertyId id) const {
    return id == kMainTexProperty ? m_mainTexture : m_properties.getTexture(id);
}

bool Material::hasProperty(PropertyId id) const {
    return id == kMainTexProperty ? m_mainTexture != nullptr : m_properties.has(id);
}

// ---- bounds and renderers --------------------------------------------------------

bool Bounds::contains(Vec3 p) const {
    // Faces count as inside, so a zero-thickness box still contains the points lying on it. A NaN
    // coordinate fails its comparison and gives false.
    const Vec3 lo = min();
    const Vec3 hi = max();
    return p.x >= lo.x && p.y >= lo.y && p.z >= lo.z && p.x <= hi.x && p.y <= hi.y && p.z <= hi.z;
}

// Converts centre and size to corners, grows them and converts back. On one axis, centre 0 and
// size 2 span -1 to 1; adding 3 gives -1 to 3, hence centre 1 and size 4.
void Bounds::encapsulate(Vec3 p) {
    const Vec3 lo = glm::min(min(), p);
    const Vec3 hi = glm::max(max(), p);
    center = (lo + hi) * 0.5f;
    size = hi - lo;
}

namespace {

// Holds non-owning pointers to the enabled renderers. Each renderer's m_slot.index equals its
// position in the vector, which makes removal constant time. nextSerial only grows, so no two
// registrations share a serial.
class RendererRegistry : public EngineService {
  public:
    std::vector<Renderer*> renderers;
    std::uint64_t nextSerial = 1;
};

RendererRegistry& rendererRegistry(Engine& engine) {
    if (auto* r = engine.findService<RendererRegistry>()) {
        return *r;
    }
    return engine.addService<RendererRegistry>();
}

// The world box around a local box, through the object's full transform.
Bounds transformBox(const SceneObject& o, Vec3 localCenter, Vec3 localSize) {
    // All eight corners are transformed because rotation can make any of them the extreme one;
    // transforming just the minimum and maximum would give too small a box. Starting from the
    // transformed centre keeps the world origin out of the result.
    const Mat4 m = o.localToWorld();
    const Vec3 half = localSize * 0.5f;
    Bounds b{Vec3(m * Vec4(localCenter, 1.0f)), Vec3(0.0f)};
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner =
            localCenter + Vec3((i & 1) != 0 ? half.x : -half.x, (i & 2) != 0 ? half.y : -half.y,
                               (i & 4) != 0 ? half.z : -half.z);
        b.encapsulate(Vec3(m * Vec4(corner, 1.0f)));
    }
    return b;
}

}  // namespace

// The span views the registry's own vector. Enabling or disabling a renderer while walking it can
// reallocate or reorder that storage, so finish the walk or copy the pointers first.
std::span<Renderer* const> Renderer::all(Engine& engine) {
    return rendererRegistry(engine).renderers;
}

// Re-enabling a renderer takes a fresh serial, so among otherwise equal items it then draws after
// those that stayed enabled.
void Renderer::onEnable() {
    RendererRegistry& reg = rendererRegistry(engine());
    assert(m_slot.index == SIZE_MAX && "a renderer went live twice");
    m_slot.index = reg.renderers.size();
    m_drawSerial = reg.nextSerial++;
    reg.renderers.push_back(this);
}

void Renderer::onDisable() {
    const std::size_t i = m_slot.index;
    if (i == SIZE_MAX) {
        return;  // a subclass's onEnable did not call ours, so it never registered
    }
    RendererRegistry& reg = rendererRegistry(engine());
    assert(i < reg.renderers.size() && reg.renderers[i] == this);
    // Swap-remove: draw order comes from the sort, not from this list.
    reg.renderers[i] = reg.renderers.back();
    // The moved renderer must learn its new position, or its own later removal would take out the
    // wrong entry. Removing index 1 of 4 moves index 3 into 1. If this renderer is itself the
    // last, the line writes its own slot, which is why SIZE_MAX is assigned afterwards.
    reg.renderers[i]->m_slot.index = i;
    reg.renderers.pop_back();
    m_slot.index = SIZE_MAX;
}

// A quad is flat, so any z in its size is ignored and the box gets depth only from the object's
// transform.
Bounds Renderer::worldBounds() const {
    Vec3 s = size;
    if (shape == MeshShape::Quad) {
        s.z = 0.0f;
    }
    return transformBox(object(), center, s);
}

// Size in local units: the sprite's pixel rectangle, or the whole texture when that rectangle has
// no area, divided by pixels per unit. A 200 x 100 rectangle at 100 pixels per unit gives 2 x 1.
// No sprite gives zero.
Vec2 SpriteRenderer::localSize() const {
    if (!sprite) {
        return Vec2(0.0f);
    }
    Vec2 px(sprite->rect.z, sprite->rect.w);
    if ((px.x <= 0.0f || px.y <= 0.0f) && sprite->texture) {
        px = Vec2(static_cast<float>(sprite->texture->width()),
                  static_cast<float>(sprite->texture->height()));
    }
    // A zero or negative density falls back to 100, which keeps the division finite and the size
    // from turning negative.
    const float ppu = sprite->pixelsPerUnit > 0.0f ? sprite->pixelsPerUnit : 100.0f;
    return glm::max(px, Vec2(0.0f)) / ppu;
}

Bounds SpriteRenderer::worldBounds() const {
    const Vec2 s = localSize();
    const Vec2 pivot = sprite ? sprite->pivot : Vec2(0.5f);
    // The pivot is the point of the sprite that sits at the object's origin, in fractions of its
    // size. A 2 x 1 sprite with pivot (0, 0) has its centre at (1, 0.5); pivot (0.5, 0.5) puts it
    // at the origin.
    const Vec3 localCenter((0.5f - pivot.x) * s.x, (0.5f - pivot.y) * s.y, 0.0f);
    return transformBox(object(), localCenter, Vec3(s, 0.0f));
}

// ---- texture copy and read-back --------------------------------------------------

namespace {
std::string describe(const Texture& t) {
    std::string s = t.name().empty() ? std::string("(unnamed)") : "'" + t.name() + "'";
    s += " " + std::to_string(t.width()) + "x" + std::to_string(t.height());
    s += t.format() == TextureFormat::RGB24 ? " RGB24" : " RGBA32";
    s += " with " + std::to_string(t.mipmapCount()) + " mip level(s)";
    return s;
}
}  // namespace

// Copies only between textures equal in size, format and mip count, and never converts or scales.
// On a mismatch it logs, returns false and leaves dst untouched. Copying a texture onto itself
// succeeds without any work.
bool copyTexture(const Texture& src, Texture& dst) {
    if (&src == &dst) {
        return true;
    }
    const char* problem = nullptr;
    if (src.width() != dst.width() || src.height() != dst.height()) {
        problem = "sizes differ";
    } else if (src.format() != dst.format()) {
        problem = "formats differ";
    } else if (src.mipmapCount() != dst.mipmapCount()) {
        problem = "mip level counts differ";
    }
    if (problem != nullptr) {
        Log::write(std::string("copyTexture: cannot copy ") + describe(src) + " into " +
                   describe(dst) + ": " + problem + "; nothing copied");
        return false;
    }
    if (!src.hasPixelMemory()) {
        // Nothing has drawn into the source (a headless run's photo camera),
        // so it is all zero: so becomes the copy, without taking memory for
        // either of them.
        dst.clearToZero();
        dst.apply();
        return true;
    }
    dst.assignPixels(src);
    dst.apply();
    return true;
}

namespace {

// One row of pixels from one format to the other. Bytes are copied as they
// are: a read-back converts formats, it does not filter.
void copyRow(const std::uint8_t* from, int fromBpp, std::uint8_t* to, int toBpp,
             std::size_t count) {
    if (fromBpp == toBpp) {
        std::memcpy(to, from, count * static_cast<std::size_t>(fromBpp));
        return;
    }
    // With differing pixel sizes the pointers advance by their own strides. Going from 4 bytes to
    // 3 drops alpha; going from 3 to 4 fills it in.
    for (std::size_t i = 0; i < count; ++i, from += fromBpp, to += toBpp) {
        to[0] = from[0];
        to[1] = from[1];
        to[2] = from[2];
        if (toBpp == 4) {
            to[3] = 255;  // a source without alpha is opaque
        }
    }
}

}  // namespace

// Copies the part of rect that lies inside the source and, once moved to (dstX, dstY), inside dst.
// Returns the number of pixels written, which is 0 when nothing overlaps. It does not call
// dst.apply(), so that stays with the caller.
int readPixels(const Texture& source, RectInt rect, Texture& dst, int dstX, int dstY) {
    // Work in 64 bits so that extreme rectangles cannot overflow.
    const long long rx = rect.x;
    const long long ry = rect.y;
    const long long rx1 = rx + std::max(rect.width, 0);
    const long long ry1 = ry + std::max(rect.height, 0);
    // The source pixels inside both textures: x in [x0, x1), y in [y0, y1).
    const long long shiftX = static_cast<long long>(dstX) - rx;
    const long long shiftY = static_cast<long long>(dstY) - ry;
    // Adding shiftX turns a source column into a destination column, so -shiftX is the source
    // column that lands on destination column 0. For rect.x = -2, width 5 and dstX = 0 the shift
    // is 2: x0 = max(-2, 0, -2) = 0 and x1 is at most 3, so source columns 0 to 2 land on 2 to 4.
    const long long x0 = std::max({rx, 0LL, -shiftX});
    const long long x1 = std::min({rx1, static_cast<long long>(source.width()),
                                   static_cast<long long>(dst.width()) - shiftX});
    const long long y0 = std::max({ry, 0LL, -shiftY});
    const long long y1 = std::min({ry1, static_cast<long long>(source.height()),
                                   static_cast<long long>(dst.height()) - shiftY});
    // Compares against the width and height as given, not the clamped ones, so a negative size is
    // logged as well. A zero-sized rectangle inside both textures passes silently.
    const bool clipped = x0 != rx || y0 != ry || x1 != rx + rect.width || y1 != ry + rect.height;
    int written = 0;
    if (x0 < x1 && y0 < y1) {
        const int sb = source.bytesPerPixel();
        const int db = dst.bytesPerPixel();
        const std::uint8_t* src = source.pixels().data();
        std::uint8_t* out = dst.pixels().data();
        const auto count = static_cast<std::size_t>(x1 - x0);
        for (long long y = y0; y < y1; ++y) {
            const auto from =
                static_cast<std::size_t>(y * source.width() + x0) * static_cast<std::size_t>(sb);
            const auto to = static_cast<std::size_t>((y + shiftY) * dst.width() + x0 + shiftX) *
                            static_cast<std::size_t>(db);
            copyRow(src + from, sb, out + to, db, count);
        }
        written = static_cast<int>(count * static_cast<std::size_t>(y1 - y0));
    }
    if (clipped) {
        Log::write("readPixels: rectangle (" + std::to_string(rect.x) + ", " +
                   std::to_string(rect.y) + ", " + std::to_string(rect.width) + " x " +
                   std::to_string(rect.height) + ") at (" + std::to_string(dstX) + ", " +
                   std::to_string(dstY) + ") does not fit source " + describe(source) +
                   " and destination " + describe(dst) + "; " + std::to_string(written) +
                   " pixels read, the rest skipped");
    }
    return written;
}

// ---- render system ---------------------------------------------------------------

RenderSystem::RenderSystem(Engine& engine, std::unique_ptr<RenderBackend> backend)
    : m_engine(engine), m_backend(std::move(backend)) {}

namespace {

// Besides skipping empty items, this guarantees a non-null sprite for each sprite in the draw
// list; drawItem and appearance dereference it unchecked. The casts rely on kind() matching the
// object's real class.
bool drawable(const Renderer& r) {
    switch (r.kind()) {
        case RendererKind::Mesh:
            return r.sharedMaterial != nullptr;
        case RendererKind::Sprite:
            return static_cast<const SpriteRenderer&>(r).sprite != nullptr;
        case RendererKind::Trail:
            return static_cast<const TrailRenderer&>(r).pointCount() > 0;
        case RendererKind::Particles:
            return static_cast<const ParticleSystem&>(r).particleCount() > 0;
    }
    return false;
}

// Orders by queue, then sorting order, then greater depth first, so that nearer items paint over
// farther ones. The serial breaks the last ties; since it is unique among registered renderers,
// std::sort gives one definite order although it is not stable.
bool drawsBefore(const DrawItem& a, const DrawItem& b) {
    const int qa = a.renderer->renderQueue();
    const int qb = b.renderer->renderQueue();
    if (qa != qb) {
        return qa < qb;
    }
    if (a.renderer->sortingOrder != b.renderer->sortingOrder) {
        return a.renderer->sortingOrder < b.renderer->sortingOrder;
    }
    if (a.depth != b.depth) {
        return a.depth > b.depth;
    }
    return a.renderer->drawSerial() < b.renderer->drawSerial();
}

}  // namespace

// Rebuilds m_items for one camera, overwriting the previous camera's list. Items are filtered by
// layer and content, not by view: those behind the camera stay in and are left to the backend.
void RenderSystem::collect(const Camera& camera) {
    m_items.clear();
    const Vec3 eye = camera.object().position();
    const Vec3 forward = camera.object().forward();
    for (Renderer* r : Renderer::all(m_engine)) {
        if ((r->layerMask & camera.cullingMask) == 0 || !drawable(*r)) {
            continue;
        }
        // Distance along the viewing direction, not straight-line distance, measured at the centre
        // of the world box. It is negative behind the camera.
        const float depth = glm::dot(r->worldBounds().center - eye, forward);
        // A NaN depth would compare unequal to everything yet neither greater nor smaller, which
        // breaks the strict ordering std::sort requires. Zero keeps the comparison valid.
        m_items.push_back(DrawItem{r, std::isnan(depth) ? 0.0f : depth});
    }
    std::sort(m_items.begin(), m_items.end(), drawsBefore);
}

// Needs a backend; both callers check for one first. The list passed on is m_items itself, valid
// until the next collect.
void RenderSystem::renderOne(const Camera& camera) {
    collect(camera);
    m_backend->renderCamera(camera, camera.targetTexture.get(), m_items);
    ++m_camerasRendered;
    m_itemsDrawn += m_items.size();
}

// The counters restart here, so they cover this frame plus any render() calls made before the next
// one.
void RenderSystem::onRender() {
    m_camerasRendered = 0;
    m_itemsDrawn = 0;
    if (!m_backend) {
        return;
    }
    const auto& live = Camera::all(m_engine);
    const bool screen = m_backend->drawsScreen();
    const bool targets = m_backend->drawsTargets();
    m_cameras.clear();
    for (Camera* c : live) {
        // A camera with a target texture needs a backend that draws targets; one without needs a
        // backend that draws the screen. Others are skipped and not counted.
        if (c->targetTexture != nullptr ? targets : screen) {
            m_cameras.push_back(c);
        }
    }
    // Stable insertion sort: few cameras, and ties keep the order they went live.
    auto before = [](const Camera* a, const Camera* b) {
        // Cameras with a target go first, so their textures are already drawn when a screen camera
        // shows them in the same frame. Within each group lower depth draws earlier.
        const bool ta = a->targetTexture != nullptr;
        const bool tb = b->targetTexture != nullptr;
        if (ta != tb) {
            return ta;
        }
        return a->depth < b->depth;
    };
    for (std::size_t i = 1; i < m_cameras.size(); ++i) {
        Camera* c = m_cameras[i];
        std::size_t j = i;
        // The comparison is strict, so a camera stops behind its equal and ties keep their order.
        // Screen depth 2, target depth 1, screen depth 1 becomes target 1, screen 1, screen 2.
        while (j > 0 && before(c, m_cameras[j - 1])) {
            m_cameras[j] = m_cameras[j - 1];
            --j;
        }
        m_cameras[j] = c;
    }
    m_backend->beginFrame();
    for (Camera* c : m_cameras) {
        renderOne(*c);
    }
    m_backend->endFrame();
}

// Draws one camera at once, as a frame of its own. It adds to the counters without resetting them
// and does not ask whether the backend serves this kind of camera.
void RenderSystem::render(Camera& camera) {
    if (!m_backend) {
        Log::write("RenderSystem: no backend installed; camera on '" + camera.object().name() +
                   "' not rendered");
        return;
    }
    m_backend->beginFrame();
    renderOne(camera);
    m_backend->endFrame();
}

// Reads from the active render target if there is one, otherwise from the backend's screen pixels.
// With neither it logs and returns 0, leaving dst as it was.
int RenderSystem::readPixels(RectInt rect, Texture& dst, int dstX, int dstY) const {
    const Texture* source = m_activeTarget.get();
    if (source == nullptr && m_backend) {
        source = m_backend->screenPixels();
    }
    if (source == nullptr) {
        Log::write(
            "RenderSystem::readPixels: no active render target and no screen pixels to read");
        return 0;
    }
    // The qualifier is required: inside the class the member of the same name hides the free
    // function.
    return engine::readPixels(*source, rect, dst, dstX, dstY);
}

RenderCounters RenderSystem::counters() const {
    RenderCounters c;
    c.textures = Texture::liveCount();
    c.materials = Material::liveCount();
    c.renderers = Renderer::all(m_engine).size();
    c.camerasRendered = m_camerasRendered;
    c.itemsDrawn = m_itemsDrawn;
    return c;
}

// ---- headless renderer -----------------------------------------------------------

namespace {

// Every step can be undone (a shift-xor or a multiplication by an odd number), so different inputs
// never collide here. Zero stays zero.
std::uint32_t mix32(std::uint32_t h) {
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    h *= 0xc2b2ae35u;
    h ^= h >> 16;
    return h;
}

std::uint32_t floatBits(float f) {
    if (f == 0.0f) {
        f = 0.0f;  // -0 and +0 look the same
    }
    std::uint32_t u = 0;
    // Copying the bytes reads the bit pattern without breaking the aliasing rules, as a pointer
    // cast would.
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Hashes a property from its id and content. Values are chained one after another, so (1, 0, 0, 0)
// and (0, 1, 0, 0) differ. Numeric kinds are not told apart: a float and a vector with the same id
// and components hash alike.
std::uint32_t propertyHash(const ShaderProperty& p) {
    std::uint32_t h = mix32(p.id.value ^ 0x9e3779b9u);
    if (p.kind == PropertyKind::Texture) {
        const Texture* t = p.texture.get();
        // A texture is identified by name and size, never by its address, which would change the
        // colours from run to run. Changing its pixels does not change the hash.
        h = mix32(h ^ (t != nullptr ? propertyId(t->name()).value : 0u));
        h = mix32(h ^
                  static_cast<std::uint32_t>(t != nullptr ? t->width() * 65537 + t->height() : 0));
        return h;
    }
    for (int i = 0; i < 4; ++i) {
        h = mix32(h ^ floatBits(p.value[i]));
    }
    return h;
}

// Takes the three low bytes as red, green and blue. 0x00FF8000 gives red 0, green 128/255 and blue
// 1.
Color hashColor(std::uint32_t h) {
    return Color{static_cast<float>(h & 0xFFu) / 255.0f,
                 static_cast<float>((h >> 8) & 0xFFu) / 255.0f,
                 static_cast<float>((h >> 16) & 0xFFu) / 255.0f, 1.0f};
}

Color mul(Color a, Color b) {
    return Color{a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a};
}

// These ids feed the tint or the sampled texture directly, so appearance leaves them out of its
// hashed signature.
bool isTintId(PropertyId id) {
    return id == kMainColorProperty || id == kColorProperty || id == kMainTexProperty;
}

// A sprite uses its own texture and nothing else. For other kinds the property block wins over the
// material, but a block entry without a texture falls through to it. The pointer is borrowed from
// its owner and may be null.
const Texture* mainTexture(const Renderer& r) {
    if (r.kind() == RendererKind::Sprite) {
        const auto& s = static_cast<const SpriteRenderer&>(r).sprite;
        return s ? s->texture.get() : nullptr;
    }
    if (const ShaderProperty* p = r.propertyBlock().table().find(kMainTexProperty)) {
        if (p->texture) {
            return p->texture.get();
        }
    }
    return r.sharedMaterial ? r.sharedMaterial->mainTexture().get() : nullptr;
}

// Writes into a texture's bytes with alpha blending, clipped to its size.
class PixelCanvas {
  public:
    // Takes the pixel pointer and size once, so the texture must outlive the canvas and keep its
    // storage meanwhile.
    explicit PixelCanvas(Texture& t)
        : m_data(t.pixels().data()), m_w(t.width()), m_h(t.height()), m_bpp(t.bytesPerPixel()) {}

    int width() const { return m_w; }
    int height() const { return m_h; }

    // Replaces pixels and does not blend, so a transparent background colour is stored with its
    // alpha.
    void clear(Color c) {
        if (m_w == 0 || m_h == 0) {
            return;
        }
        const std::uint8_t px[4] = {byte(c.r), byte(c.g), byte(c.b), byte(c.a)};
        // One row pixel by pixel, the others copied from it.
        writeRun(m_data, px, static_cast<std::size_t>(m_w));
        const std::size_t row = static_cast<std::size_t>(m_w) * static_cast<std::size_t>(m_bpp);
        for (int y = 1; y < m_h; ++y) {
            std::memcpy(m_data + static_cast<std::size_t>(y) * row, m_data, row);
        }
    }

    // An opaque, untextured span: the bytes of one colour, written as they are.
    void fillSpan(int x0, int x1, int y, Color c) {
        if (x1 <= x0) {
            return;
        }
        const std::uint8_t px[4] = {byte(c.r), byte(c.g), byte(c.b), 255};
        writeRun(m_data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_w) +
                           static_cast<std::size_t>(x0)) *
                              static_cast<std::size_t>(m_bpp),
                 px, static_cast<std::size_t>(x1 - x0));
    }

    // Does no bounds check, and neither does fillSpan: coordinates must already lie within the
    // canvas. fillRect ensures this by taking its loops from pixelSpan.
    void blend(int x, int y, Color c) {
        const float a = clamp01(c.a);
        if (a <= 0.0f) {
            return;
        }
        std::uint8_t* p = m_data + (static_cast<std::size_t>(y) * static_cast<std::size_t>(m_w) +
                                    static_cast<std::size_t>(x)) *
                                       static_cast<std::size_t>(m_bpp);
        if (a >= 1.0f) {
            p[0] = byte(c.r);
            p[1] = byte(c.g);
            p[2] = byte(c.b);
            if (m_bpp == 4) {
                p[3] = 255;
            }
            return;
        }
        // Source-over mixing in the 0 to 1 range. White at alpha 0.5 over a byte of 0 gives 0.5,
        // which is stored as 128.
        auto over = [a](std::uint8_t dst, float src) {
            return byte(clamp01(src) * a + static_cast<float>(dst) / 255.0f * (1.0f - a));
        };
        p[0] = over(p[0], c.r);
        p[1] = over(p[1], c.g);
        p[2] = over(p[2], c.b);
        if (m_bpp == 4) {
            p[3] = byte(a + static_cast<float>(p[3]) / 255.0f * (1.0f - a));
        }
    }

  private:
    // Clamping first keeps the result within 0 to 255, so the narrowing cast cannot wrap.
    static std::uint8_t byte(float v) {
        return static_cast<std::uint8_t>(std::lround(clamp01(v) * 255.0f));
    }

    // `count` pixels of the bytes in px; the byte stores are spelled out per
    // format, as a memcpy of 3 or 4 bytes per pixel costs a call each.
    void writeRun(std::uint8_t* p, const std::uint8_t (&px)[4], std::size_t count) const {
        if (m_bpp == 4) {
            for (std::size_t i = 0; i < count; ++i, p += 4) {
                p[0] = px[0];
                p[1] = px[1];
                p[2] = px[2];
                p[3] = px[3];
            }
        } else {
            for (std::size_t i = 0; i < count; ++i, p += 3) {
                p[0] = px[0];
                p[1] = px[1];
                p[2] = px[2];
            }
        }
    }

    std::uint8_t* m_data;
    int m_w;
    int m_h;
    int m_bpp;
};

struct ScreenRect {
    float x0, y0, x1, y1;
};

// The screen rectangle around the projected corners of the box that lie
// between the clip planes; false when none does.
bool project(const Camera& cam, const Bounds& b, ScreenRect& out) {
    const Vec3 lo = b.min();
    const Vec3 hi = b.max();
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        const Vec3 corner((i & 1) != 0 ? hi.x : lo.x, (i & 2) != 0 ? hi.y : lo.y,
                          (i & 4) != 0 ? hi.z : lo.z);
        const Vec3 s = cam.worldToScreenPoint(corner);
        // Written as a negated range test so that a NaN depth is rejected too; comparing for
        // "outside" would let it through.
        if (!(s.z >= cam.nearClip && s.z <= cam.farClip) || !std::isfinite(s.x) ||
            !std::isfinite(s.y)) {
            continue;
        }
        // The first usable corner starts the rectangle, so no sentinel extremes are needed. When
        // no corner qualifies, out is left unchanged.
        if (!any) {
            out = ScreenRect{s.x, s.y, s.x, s.y};
            any = true;
        } else {
            out.x0 = std::min(out.x0, s.x);
            out.y0 = std::min(out.y0, s.y);
            out.x1 = std::max(out.x1, s.x);
            out.y1 = std::max(out.y1, s.y);
        }
    }
    return any;
}

// First and one-past-last pixel whose centre lies in [a, b), within [0, limit).
void pixelSpan(float a, float b, int limit, int& first, int& end) {
    const float lim = static_cast<float>(limit);
    // Pixel i has its centre at i + 0.5. From 1.2 to 3.7 this gives first 1 and end 4: centres
    // 1.5, 2.5 and 3.5. The half-open range keeps two rectangles sharing an edge from painting a
    // pixel twice. Clamping comes before the cast, as converting an out-of-range float to int is
    // undefined.
    first = static_cast<int>(std::clamp(std::ceil(a - 0.5f), 0.0f, lim));
    end = static_cast<int>(std::clamp(std::ceil(b - 0.5f), 0.0f, lim));
}

// Nearest-pixel lookup, with rect as offset and size in texture pixels: for x offset 8 and width
// 4, u = 0.5 reads column 10. The final clamp needs a texture that is not empty, which fillRect
// checks beforehand.
Color sampleTexture(const Texture& t, Vec4 rect, float u, float v) {
    const int x = static_cast<int>(std::floor(rect.x + clamp01(u) * rect.z));
    const int y = static_cast<int>(std::floor(rect.y + clamp01(v) * rect.w));
    return t.getPixel(std::clamp(x, 0, t.width() - 1), std::clamp(y, 0, t.height() - 1));
}

void fillRect(PixelCanvas& canvas, const ScreenRect& r, bool ellipse, Color color,
              const Texture* tex, Vec4 texRect, bool flipX, bool flipY) {
    int x0 = 0, x1 = 0, y0 = 0, y1 = 0;
    pixelSpan(r.x0, r.x1, canvas.width(), x0, x1);
    pixelSpan(r.y0, r.y1, canvas.height(), y0, y1);
    const float w = r.x1 - r.x0;
    const float h = r.y1 - r.y0;
    // Rejects empty and inverted rectangles; w and h are divisors below.
    if (!(w > 0.0f) || !(h > 0.0f)) {
        return;
    }
    const bool textured = tex != nullptr && tex->width() > 0 && tex->height() > 0;
    // Photographs are mostly opaque flat shapes: fill those a run at a time.
    if (!textured && clamp01(color.a) >= 1.0f) {
        for (int y = y0; y < y1; ++y) {
            if (!ellipse) {
                canvas.fillSpan(x0, x1, y, color);
                continue;
            }
            const float v = (static_cast<float>(y) + 0.5f - r.y0) / h;
            const float dy = v * 2.0f - 1.0f;
            int run = -1;  // first pixel of the run inside the ellipse
            for (int x = x0; x < x1; ++x) {
                const float u = (static_cast<float>(x) + 0.5f - r.x0) / w;
                const float dx = u * 2.0f - 1.0f;
                // The same test as in the blending loop further down, so a shape covers identical
                // pixels whichever path draws it.
                const bool inside = !(dx * dx + dy * dy > 1.0f);
                if (inside && run < 0) {
                    run = x;
                } else if (!inside && run >= 0) {
                    canvas.fillSpan(run, x, y, color);
                    run = -1;
                }
            }
            // A run that reaches the end of the row met no outside pixel to close it, so it is
            // written here.
            if (run >= 0) {
                canvas.fillSpan(run, x1, y, color);
            }
        }
        return;
    }
    for (int y = y0; y < y1; ++y) {
        const float v = (static_cast<float>(y) + 0.5f - r.y0) / h;
        for (int x = x0; x < x1; ++x) {
            // Position of the pixel centre within the rectangle, from 0 to 1. In a rectangle 4
            // pixels wide from 0, pixel 0 has u = 0.125, which the ellipse test maps to -0.75. The
            // unclipped rectangle is used, so a shape cut by the canvas edge keeps its
            // proportions.
            const float u = (static_cast<float>(x) + 0.5f - r.x0) / w;
            if (ellipse) {
                const float dx = u * 2.0f - 1.0f;
                const float dy = v * 2.0f - 1.0f;
                if (dx * dx + dy * dy > 1.0f) {
                    continue;
                }
            }
            Color c = color;
            if (textured) {
                c = mul(c,
                        sampleTexture(*tex, texRect, flipX ? 1.0f - u : u, flipY ? 1.0f - v : v));
            }
            canvas.blend(x, y, c);
        }
    }
}

// A square of world size `size` around p, facing the camera.
void fillSquare(PixelCanvas& canvas, const Camera& cam, Vec3 p, float size, Color color) {
    const Vec3 s = cam.worldToScreenPoint(p);
    if (!(s.z >= cam.nearClip && s.z <= cam.farClip)) {
        return;
    }
    const Vec3 edge = cam.worldToScreenPoint(p + cam.object().up() * (size * 0.5f));
    // The half size comes from projecting a point half the size along the camera's up direction.
    // The floor of 0.5 makes the square at least one pixel wide, so distant points still cover a
    // pixel centre.
    const float half = std::max(glm::length(Vec2(edge) - Vec2(s)), 0.5f);
    fillRect(canvas, ScreenRect{s.x - half, s.y - half, s.x + half, s.y + half}, false, color,
             nullptr, Vec4(0.0f), false, false);
}

void drawItem(PixelCanvas& canvas, const Camera& cam, const Renderer& r) {
    // Computed once per renderer; trail points and particles multiply their own colours into it.
    const Color look = HeadlessRenderer::appearance(r);
    switch (r.kind()) {
        case RendererKind::Trail: {
            const auto& trail = static_cast<const TrailRenderer&>(r);
            for (const TrailPoint& p : trail.points()) {
                const float f = trail.fraction(p);
                fillSquare(canvas, cam, p.position, trail.widthAt(f), mul(look, trail.colorAt(f)));
            }
            return;
        }
        case RendererKind::Particles: {
            for (const Particle& p : static_cast<const ParticleSystem&>(r).particles()) {
                fillSquare(canvas, cam, p.position, p.size, mul(look, p.color));
            }
            return;
        }
        case RendererKind::Mesh:
        case RendererKind::Sprite:
            break;
    }
    ScreenRect rect{};
    // Meshes and sprites are drawn as the upright screen rectangle around their world box, so a
    // rotated object appears as its enclosing box. With no corner between the clip planes nothing
    // is drawn.
    if (!project(cam, r.worldBounds(), rect)) {
        return;
    }
    const Texture* tex = mainTexture(r);
    // The whole texture by default, in pixels; a sprite rectangle with an area replaces it.
    Vec4 texRect(0.0f, 0.0f, tex != nullptr ? static_cast<float>(tex->width()) : 0.0f,
                 tex != nullptr ? static_cast<float>(tex->height()) : 0.0f);
    bool flipX = false;
    bool flipY = false;
    if (r.kind() == RendererKind::Sprite) {
        const auto& sr = static_cast<const SpriteRenderer&>(r);
        if (sr.sprite->rect.z > 0.0f && sr.sprite->rect.w > 0.0f) {
            texRect = sr.sprite->rect;
        }
        flipX = sr.flipX;
        flipY = sr.flipY;
    }
    fillRect(canvas, rect, r.kind() == RendererKind::Mesh && r.shape == MeshShape::Sphere, look,
             tex, texRect, flipX, flipY);
}

void drawWorldTexts(PixelCanvas& canvas, const Camera& camera, std::vector<WorldText*>& texts) {
    // The vector is the caller's scratch buffer. Emptying it first ensures that labels found in an
    // earlier frame, which may be gone by now, are not read.
    texts.clear();
    for (const auto& scene : camera.engine().scenes()) {
        for (const SceneObject* root : scene->roots()) {
            root->getComponentsInChildren<WorldText>(texts);
        }
    }
    for (const WorldText* t : texts) {
        if (!t->isActiveAndEnabled()) {
            continue;
        }
        // Without fonts a glyph is a block of the label's colour: enough for a
        // picture to show where a label stands and how long it is.
        const Vec3 at = t->object().position();
        const Vec3 s = camera.worldToScreenPoint(at);
        if (!(s.z >= camera.nearClip && s.z <= camera.farClip) || !std::isfinite(s.x) ||
            !std::isfinite(s.y)) {
            continue;
        }
        const Vec3 up = camera.worldToScreenPoint(at + camera.object().up());
        // The projected length of one world unit, scaled by font size and the object's vertical
        // scale. At 50 pixels per unit, font size 2 and scale 1, size is 100 and each character
        // advances 60.
        const float size =
            glm::length(Vec2(up) - Vec2(s)) * t->fontSize() * std::fabs(t->object().lossyScale().y);
        const std::string text = t->plainText();
        const float advance = size * 0.6f;
        // Starts half the text's width to the left, which centres the label: three characters
        // advancing 60 begin 90 pixels left of the point.
        float x = s.x - advance * static_cast<float>(text.size()) * 0.5f;
        for (char c : text) {
            if (c != ' ') {
                fillRect(canvas,
                         ScreenRect{x + advance * 0.1f, s.y - size * 0.35f, x + advance * 0.9f,
                                    s.y + size * 0.35f},
                         false, t->color, nullptr, Vec4(0.0f), false, false);
            }
            x += advance;
        }
    }
}

}  // namespace

// Condenses a renderer's look into one colour. The tint comes from the first match among block
// main colour, block colour, then the same two in the material, or white. Other properties are
// hashed and mixed in, so a change to them shows up in the picture. A sprite renderer must have a
// sprite.
Color HeadlessRenderer::appearance(const Renderer& r) {
    const PropertyTable& block = r.propertyBlock().table();
    const Material* m = r.sharedMaterial.get();
    Color tint{1.0f, 1.0f, 1.0f, 1.0f};
    bool found = false;
    for (PropertyId id : {kMainColorProperty, kColorProperty}) {
        if (!found && block.find(id) != nullptr) {
            tint = block.getColor(id);
            found = true;
        }
    }
    for (PropertyId id : {kMainColorProperty, kColorProperty}) {
        if (!found && m != nullptr && m->properties().find(id) != nullptr) {
            tint = m->properties().getColor(id);
            found = true;
        }
    }

    // A sum of per-value hashes does not depend on the order values were set.
    std::uint32_t sum = 0;
    bool any = false;
    for (const ShaderProperty& p : block.properties()) {
        if (!isTintId(p.id)) {
            sum += propertyHash(p);
            any = true;
        }
    }
    if (m != nullptr) {
        for (const ShaderProperty& p : m->properties().properties()) {
            // A value overridden by the block is skipped, because the block's version was already
            // added and the material's has no effect.
            if (!isTintId(p.id) && !block.has(p.id)) {
                sum += propertyHash(p);
                any = true;
            }
        }
    }
    if (r.kind() == RendererKind::Sprite) {
        const auto& sr = static_cast<const SpriteRenderer&>(r);
        tint = mul(tint, sr.color);
        if (!sr.sprite->texture) {
            // A named picture without pixels: tell pictures apart by name.
            sum += mix32(propertyId(sr.sprite->name).value);
            any = true;
        }
    }
    // Without other properties the tint stays exact. Otherwise each channel is averaged with the
    // signature, 1.0 and 0.5 giving 0.75, while alpha is kept so that transparency still works.
    if (any) {
        const Color sig = hashColor(mix32(sum));
        tint.r = (tint.r + sig.r) * 0.5f;
        tint.g = (tint.g + sig.g) * 0.5f;
        tint.b = (tint.b + sig.b) * 0.5f;
    }
    return tint;
}

void HeadlessRenderer::renderCamera(const Camera& camera, Texture* target,
                                    std::span<const DrawItem> items) {
    if (target == nullptr) {
        if (!m_settings.drawScreen) {
            return;
        }
        const Vec2 size = camera.pixelSize();
        const int w = static_cast<int>(size.x);
        const int h = static_cast<int>(size.y);
        // The screen texture is replaced only when its size changes, so several screen cameras
        // draw into the same pixels and later ones add to what earlier ones left.
        if (!m_screen || m_screen->width() != w || m_screen->height() != h) {
            m_screen = std::make_unique<Texture>(w, h, TextureFormat::RGBA32, 1, false);
            m_screen->setName("screen");
        }
        target = m_screen.get();
    }
    if (target->width() == 0 || target->height() == 0) {
        return;
    }
    PixelCanvas canvas(*target);
    // With other clear modes the target's existing pixels stay and the items are drawn over them.
    if (camera.clearFlags == CameraClear::SolidColor) {
        canvas.clear(camera.backgroundColor);
    }
    for (const DrawItem& item : items) {
        drawItem(canvas, camera, *item.renderer);
    }
    // Labels are drawn only on the screen and only for the main camera, after the items, so they
    // lie on top whatever their depth.
    if (target == m_screen.get() && Camera::main(camera.engine()) == &camera) {
        drawWorldTexts(canvas, camera, m_worldTexts);
    }
    target->apply();
}

}  // namespace engine
