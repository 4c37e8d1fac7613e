#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "draw/outfit.h"
#include "engine/math.h"
#include "engine/render.h"
#include "engine/texture.h"

namespace draw {
class Painter;
}  // namespace draw

namespace draw {

// A character as the character shader's parameters describe it, decoded
// into indices: what CharacterPainter draws.
struct CharacterLook {
    engine::Color skin{0.96f, 0.82f, 0.69f, 1.0f};
    engine::Color blush{0.93f, 0.60f, 0.55f, 1.0f};
    engine::Color iris{0.35f, 0.25f, 0.15f, 1.0f};
    engine::Color brows{0.25f, 0.17f, 0.10f, 1.0f};
    engine::Color nose{0.96f, 0.82f, 0.69f, 1.0f};
    engine::Color hair{0.25f, 0.17f, 0.10f, 1.0f};
    engine::Color clothes{0.0f, 0.0f, 0.0f, 0.0f};  // transparent: by gender
    int eyeShape = 0;                               // 0..4
    int mouth = 0;                                  // 0..4: 3 sad, 4 happy
    int eyebrowType = 0;                            // 0..4
    int eyebrowExpression = 0;                      // 0 idle, 1 angry, 2 sad, 3 surprised
    bool blink = false;
    engine::Vec2 gaze{0.0f};  // -1..1 each, y up
    bool male = true;
    bool drunk = false;
    int noseStyle = 0;   // 0..3, -1 none shown
    int hairStyle = -1;  // 0..2, -1 bald
    Outfit outfit;       // the shown garments; empty: dressed by gender
};

// The face the acting states give each emotion (ActingType: 0 sad, 1 joy,
// 2 scared, 3 anger), so that scenes, tests and the painter agree on it.
struct EmotionLook {
    int mouth = 0;
    int eyebrowExpression = 0;
    bool blink = false;
};
EmotionLook emotionLook(int actingType);
// The emotion (ActingType) whose face the look wears, mouth and brows both;
// -1 for none.
int faceEmotion(const CharacterLook& look);

// The body pose follows the face: a person reads the emotion from the whole
// figure at a glance, not only from a mouth a few pixels wide.
enum class Pose { Neutral, Joy, Sad, Scared, Anger };
Pose poseOf(const CharacterLook& look);
// "neutral", "joy", "sad", "scared" or "anger".
const char* poseName(Pose pose);

// How a renderer with MeshShape::Character takes part in a character. The
// body carries the face parameters. Nose and hair renderers are told apart
// by their material's shader name ending in "Nose" or "Hair", or by their
// object's name starting with "nose" or "hair" (any case); their style is the
// material's (or block's) "_Style" float, else the trailing digits of the
// object's name, else 0. Garments use the "Clothes" shader; their object's
// name says the garment (see garmentShape) and "_MainColor" its colour.
enum class CharacterPart { None, Body, Nose, Hair, Garment };
CharacterPart characterPart(const engine::Renderer& renderer);
int partStyle(const engine::Renderer& renderer);

// Where paint() puts the figure (its 100 x 200 box) in a rectangle.
struct FigureBox {
    double x = 0, y = 0, w = 0, h = 0;
};

// The software form of the character shader.
class CharacterPainter {
  public:
    struct Settings {
        // Memory for still pictures of figures (a figure on stage at 1080 x
        // 1920 is about 0.8 MB); the ones used longest ago go first.
        std::size_t cacheBytes = 7u << 20;
        // Entries, kept and refilled so that a miss allocates only pixels.
        std::size_t maxFigures = 32;
        // A figure changing size (walking) is shown from a picture of a size
        // near its own, scaled, until it keeps one size; off: every new size
        // is rendered.
        bool standIns = true;
        // Small figures are put together from pictures of their parts (the
        // body, the eyes, the hair...), kept for the looks that share them;
        // off: every figure is drawn stroke by stroke.
        bool composeSmall = true;
    };

    CharacterPainter();
    explicit CharacterPainter(Settings settings);
    ~CharacterPainter();
    CharacterPainter(const CharacterPainter&) = delete;
    CharacterPainter& operator=(const CharacterPainter&) = delete;

    // Reads the body's overrides and the shown nose and hair renderers: those
    // below the body's object, else those below its parent (the character
    // model that holds body, noses and hairs side by side).
    CharacterLook lookOf(const engine::Renderer& body);
    // The look the body will show once `off`, an object above it turned off
    // now, is turned on: its parts as they will be shown then.
    CharacterLook lookOf(const engine::Renderer& body, const engine::SceneObject& off);
    // Whether the renderer will be shown once `off`, above it, is turned on.
    static bool shownWithin(const engine::Renderer& r, const engine::SceneObject& off);

    // Draws the whole figure standing in the rectangle (painter units, y down),
    // at its 1:2 shape, centred and standing on the rectangle's bottom edge.
    // `time` drives the idle motion of the poses.
    // The still figure is rendered once per look and size and then reused;
    // the idle motion moves the picture as a whole. While its size changes
    // from frame to frame, a picture of the same look within a few percent of
    // that size is drawn scaled instead; once it keeps its size for a few
    // frames, it is rendered at that size.
    // True when the figure is at rest: shown from a picture of its own size
    // that has shown it for a while (not rendered now, drawn directly or
    // stood in for). A picture rendered ahead (prepare) is shown only where
    // paint() would otherwise render one.
    bool paint(Painter& pen, const CharacterLook& look, double x, double y, double w, double h,
               double time);
    static FigureBox figureBox(double x, double y, double w, double h);
    // While held (a frame drawn whole under a fade, costly already), a large
    // figure's settled picture is not grown: its stand-in stays a while.
    void holdBands(bool hold) { m_holdBands = hold; }

    // Renders, ahead of the frame that shows it, the still picture paint()
    // in a rectangle of w x h would render: for a figure hidden now (under a
    // fade's black) that will be shown as it stands, or a face it will show.
    // False when nothing was painted, as the picture is kept already (with
    // Fit::Near, one within a fifth of the size) or is never kept. Until it is
    // shown, a picture rendered ahead serves its own size only (no
    // stand-in), so the frames are the same with or without it, and a look
    // keeps two such pictures. `maker` makes the picture (any painter of the
    // backend).
    // With Pace::Banded a large picture is painted a band of rows a call
    // (true while it grows), for a figure that will take a while to need it
    // (a face it may show next): a frame pays a band, not a figure. Shown, or
    // asked for with Pace::Whole, before it is whole, it is finished then.
    enum class Fit { Near, Exact };
    enum class Pace { Whole, Banded };
    bool prepare(Painter& maker, const CharacterLook& look, double w, double h, Fit fit = Fit::Near,
                 Pace pace = Pace::Whole);
    // Renders ahead, as prepare() does with Fit::Exact and Pace::Banded, the
    // look at the sizes that it, or `figure` (the look it is a face of), was
    // last shown at when its motion took it past the reach of its picture at
    // the size it shows now, w x h: a figure moving away from where it rests
    // (the director shrugging at a decision) asks the same sizes each time,
    // whatever its face. Into the look's room for pictures ahead only, never
    // instead of one.
    bool prepareShownSizes(Painter& maker, const CharacterLook& look, const CharacterLook& figure,
                           double w, double h);
    // Whether paint() in a rectangle of w x h would show the look without
    // rendering a whole picture now: from one kept (its own size, one
    // rendered ahead, or a stand-in near it), or drawn directly.
    bool ready(const CharacterLook& look, double w, double h) const;
    // The looks the body's "_FacesAhead" names: `look` with each expression.
    static std::size_t facesAhead(const engine::Renderer& body, const CharacterLook& look,
                                  std::array<CharacterLook, 2>& out);
    // The figure pixels paint() had to render itself, no earlier prepare
    // having rendered them: for tests and benchmarks.
    std::size_t pixelsPaintedWhenShown() const { return m_paintedWhenShown; }
    // Every kept picture's pixels rendered whole at once, ahead or when shown
    // (not band by band; of one made from a picture of the look but for its
    // eyes, the eyes' pixels): for tests and benchmarks.
    std::size_t pixelsRenderedWhole() const { return m_renderedWhole; }

    // The figure on `background`, filling the texture: for photographs in
    // tests and tools. `maker` makes the picture (any painter of the backend).
    void paintToTexture(Painter& maker, const CharacterLook& look, engine::Texture& out,
                        engine::Color background, double time = 0.0);

    std::size_t cachedBytes() const;
    std::size_t cachedFigures() const;
    // The pictures of small figures' parts (see composeSmall), besides cachedBytes.
    std::size_t cachedPartBytes() const;

  private:
    struct Cached;
    struct StepPicture;
    // A size a look was rendered at when shown, w x h, and the size of its
    // picture kept nearest then, fromW x fromH.
    struct ShownSize {
        CharacterLook look;
        int fromW = 0;
        int fromH = 0;
        int w = 0;
        int h = 0;
        std::uint64_t used = 0;
    };
    bool prepareAt(Painter& maker, const CharacterLook& look, int pw, int ph, Fit fit, Pace pace,
                   bool makeRoom);
    void rememberShown(const CharacterLook& look, int fromW, int fromH, int pw, int ph);
    Cached& freshEntry(Painter& pen, int w, int h);
    // The next band of rows of an unfinished picture.
    void paintBand(Cached& entry);
    // The picture's size for a figure in that rectangle, false when it is
    // not kept (drawn directly) or the rectangle is empty or not finite.
    bool pictureSize(double w, double h, int& pw, int& ph) const;
    // A new kept picture of the look at that size, whole.
    Cached& render(Painter& pen, const CharacterLook& look, int pw, int ph);
    bool composable(const CharacterLook& look, int ph) const;
    void compose(Painter& fc, const CharacterLook& look, int pw, int ph);
    StepPicture& freshStep(Painter& pen, int step, const CharacterLook& look, int pw, int ph);
    void readPart(const engine::SceneObject& root, CharacterLook& look, bool& foundNose,
                  bool& foundHair, bool garments, const engine::SceneObject* off = nullptr);
    CharacterLook readLook(const engine::Renderer& body, const engine::SceneObject* off);
    Settings m_settings;
    std::vector<engine::Renderer*> m_scratch;  // reused, so a steady frame does not allocate
    std::vector<std::unique_ptr<Cached>> m_cache;
    std::vector<std::unique_ptr<StepPicture>> m_steps;
    std::vector<ShownSize> m_shownSizes;  // fixed entries, refilled
    std::uint64_t m_clock = 0;
    bool m_holdBands = false;
    std::size_t m_paintedWhenShown = 0;
    std::size_t m_lastRendered = 0;  // pixels the last render() painted
    std::size_t m_renderedWhole = 0;
};

}  // namespace draw
