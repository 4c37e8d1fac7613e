#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "draw/damage.h"
#include "engine/engine.h"
#include "engine/ref.h"
#include "engine/render.h"
#include "engine/ui.h"

namespace draw {

class CharacterPainter;
class IconPainter;
class StagePainter;
class Image;
class Painter;

// Draws the engine's scene through a painter into images of its backend,
// without any display: the window shows the screen image, headless runs
// write it to PNG files, and render textures (the photo stage) receive real
// pixels.
//
// Per camera, the items come sorted from the render system: boxes are drawn
// as shaded faces, spheres as shaded discs, quads and sprites as their
// (projected) pictures, characters by CharacterPainter, trails as ribbons
// coloured by their gradient, particles as dots (the "Confetti" shader's as
// tumbling paper, the "Sparkle" shader's as twinkling stars). A screen
// camera's items of the overlay queue (Material::kOverlayRenderQueue and up),
// such as a finger's trail, are drawn over the UI instead of under it. The
// screen then gets the 3D text labels through the main camera, and the UI
// canvases on top in drawing order: images (pictures, named icons, plain
// rectangles, fills), labels and rich-text labels, each with its groups'
// alpha, clipped to its canvas. Backdrop canvases (negative sortOrder) go
// under the first screen camera's items instead, right after it clears.
//
// The UI is composed at the end of every render pass that drew a screen
// camera, and at the end of a pass without any screen camera when the screen
// has not been drawn yet in this engine frame, so a menu without 3D still
// shows and a photograph taken between frames does not wipe the screen.
//
// The screen keeps its pixels from frame to frame: what a frame draws there
// is recorded (DamagePainter) and, at endFrame, only the parts that differ
// from the frame before are drawn again. The screen image is therefore
// complete only after endFrame. Render textures are drawn straight away.
class Renderer : public engine::RenderBackend {
  public:
    static constexpr const char* kConfettiShader = "Confetti";
    static constexpr const char* kSparkleShader = "Sparkle";

    struct Settings {
        // Outside every camera's picture (no screen camera at all).
        engine::Color clearColor{0.0f, 0.0f, 0.0f, 1.0f};
        bool drawUi = true;
        // Leave out what an opaque full-screen panel hides (the picture is
        // the same either way; off only to compare).
        bool skipHidden = true;
        // Full-screen plain colours over one another (a fade's veils) are
        // drawn as the one colour they make; within a level or two of 255 of
        // drawing them one by one.
        bool joinVeils = true;
        // The opaque pictures and labels of a turned subtree (the card in the
        // player's hands) are drawn upright into one layer and turned as one,
        // copied plainly as turned pictures always are; off only to compare.
        bool joinTurned = true;
        // Redraw only what changed on the screen since the frame before (the
        // picture is the same either way, within a level or two of 255; off
        // only to compare).
        bool damageRedraw = true;
        // prepare() paints hidden windows' pictures ahead; off only to compare.
        bool prepareAhead = true;
        // Under a fade still nearly black, a figure with no picture yet is
        // left out while it is rendered ahead, one a frame (the stage fading
        // in shows its whole cast at once); off: every figure shows at once.
        bool figuresLateUnderDarkFade = true;
        // A photo shown stretched and upright frame after frame is stretched
        // once into a picture of its screen size and copied; off only to
        // compare.
        bool stretchOnce = true;
        // The focused button's ring, for keyboard play.
        engine::Color focusColor{1.0f, 0.85f, 0.1f, 1.0f};
    };

    // `maker` makes the renderer's images: any painter of the backend, which
    // must outlive the renderer.
    Renderer(engine::Engine& engine, Painter& maker) : Renderer(engine, maker, Settings{}) {}
    Renderer(engine::Engine& engine, Painter& maker, Settings settings);
    ~Renderer() override;
    Renderer(const Renderer&) = delete;
    Renderer& operator=(const Renderer&) = delete;

    void beginFrame() override;
    void renderCamera(const engine::Camera& camera, engine::Texture* target,
                      std::span<const engine::DrawItem> items) override;
    void endFrame() override;
    // Converted from the screen surface on demand, once per drawn frame.
    const engine::Texture* screenPixels() const override;
    // The named pictures of the subtree's canvases, painted into the picture
    // cache at the sizes they will be shown, kPreparePixels of art per engine
    // frame however often it is called: enough that the main menu's fade
    // paints the first level's office, its card and hands included, before
    // the office shows.
    bool prepare(const engine::SceneObject& subtree) override;
    void prepareNext(const engine::SceneObject& row) override;
    static constexpr std::size_t kPreparePixels = 208u * 1024u;
    // Below this much left of a frame's share, prepare() waits for the next.
    static constexpr std::size_t kPrepareLeast = kPreparePixels / 8;

    // The screen as last drawn, null before the first frame. Valid until the
    // next frame that changes the screen size.
    Image* screen() const;
    // Counts the frames that changed the screen, so a window uploads only new ones.
    std::uint64_t screenVersion() const;
    // The rectangles the last frame redrew (empty when nothing changed; the
    // whole screen without damage redraw), for a window that uploads only
    // those.
    std::span<const PixelRect> damageRects() const;
    // Pictures whose pixels changed after the frame had recorded them: each is
    // a cache that redrew a picture in use; zero in a sound run.
    std::uint64_t staleImages() const;
    // Screen camera passes and UI items left out because a panel hid them.
    std::uint64_t skippedPasses() const;

    // The button whose ring is drawn; empty for none.
    void setFocus(engine::Ref<engine::Graphic> graphic);
    engine::Graphic* focus() const;

    CharacterPainter& characters();
    IconPainter& icons();
    StagePainter& stage();

    // The screen inspector: what the last frame drew on the screen, in
    // drawing order, as the render path drew it. Kept only while inspecting
    // is on, so play pays nothing for it.
    struct Drawn {
        enum class Kind : std::uint8_t { Picture, Photo, Panel, Text, Character, Trail, Particles };
        Kind kind = Kind::Panel;
        double x = 0, y = 0, w = 0, h = 0;  // screen pixels, from the top-left
        // Picture: its name (scenery: its layer); Photo: the texture's name;
        // Text: the plain text (of a UI label or of a 3D label, which the
        // screen shows too);
        // Character: the emotion its face shows, mouth and brows ("sad",
        // "joy", "scared", "anger"), else "neutral". Particles: the
        // material's shader name, the box around the live particles.
        std::string name;
        // The drawn object's names from its root, "/"-separated.
        std::string path;
        float alpha = 1.0f;
        // Text: the laid-out size, which fits when it is within w and h.
        double textWidth = 0, textHeight = 0;
        // Character: the render texture it was drawn into (its name), empty
        // for the screen.
        std::string target;
    };
    void setInspecting(bool on);
    const std::vector<Drawn>& drawn() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace draw
