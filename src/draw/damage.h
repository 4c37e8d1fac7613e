#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "draw/painter.h"

namespace draw {

// A rectangle of whole pixels.
struct PixelRect {
    int x = 0, y = 0, w = 0, h = 0;
    friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

// The screen's painter that redraws only what changed: a frame's calls are
// kept as a display list cut into chunks, one per drawing (a fill, a stroke,
// a picture, a text, a whole group), each with the pixels it may touch and a
// hash of everything that decides them (its calls, the state it starts from,
// the pictures it copies by id and version). At the end of the frame the
// list is compared with the last one in order; the chunks that appeared,
// vanished or changed make the damage, and only the chunks that touch the
// damage are drawn again, clipped to it, over the kept screen.
//
// Text is measured on the screen's own painter, so the layout is the one of
// drawing there directly, and images are made by it; it is used only between
// begin() and finish(). Pictures the list copies must live until finish():
// caches drop them with dropImage, which begin() holds. A picture whose
// pixels change after it was recorded is drawn with its new pixels (counted
// in stats().staleImages).
class DamagePainter final : public Painter {
  public:
    struct Settings {
        // The damage is kept to at most this many rectangles (merged).
        int maxRects = 12;
        // Two rectangles are drawn as one where that adds fewer pixels than
        // this: what a pass of its own costs (a walk through the frame's
        // calls, each drawing's setup again), in pixels drawn.
        double passPixels = 65536;
        // Damage covering more of the screen than this redraws it whole: a
        // pass a rectangle pays each drawing's own cost again, and past half
        // the screen that costs more than the pixels it saves (measured on
        // the shipped run). With a snapshot of chunks apart standing for
        // the still ones, one rectangle is drawn however large: most of its
        // pixels are the snapshot's copy.
        double wholeShare = 0.5;
    };

    DamagePainter() : DamagePainter(Settings{}) {}
    explicit DamagePainter(Settings settings);
    ~DamagePainter() override;
    DamagePainter(const DamagePainter&) = delete;
    DamagePainter& operator=(const DamagePainter&) = delete;

    // Starts recording a frame whose pixels go to `screen`.
    void begin(Image& screen);
    bool recording() const { return m_screen != nullptr; }
    // Draws the damage of the frame onto the screen given to begin (all of
    // it when `whole`, on a new screen, or after forget()).
    void finish(bool whole = false);
    // The next frame draws the whole screen.
    void forget() { m_lastScreen = 0; }

    // Lays a plain colour (straight alpha) over everything the frame drew,
    // across the whole screen, as a last fill of the screen with it would: a
    // fade's veil. While veils follow one another the picture under them is
    // kept apart, so that a fade over a picture that hardly changes redraws
    // only what changed under it, and the veil goes on in the pass that
    // copies the picture to the screen. What the frame draws after it goes
    // over it, as over such a fill.
    void veil(double r, double g, double b, double a);
    // Whether the last frame finished was laid under a veil.
    bool veiled() const { return m_lastVeil.has_value(); }

    // What the last finish drew: its rectangles (empty: nothing changed).
    std::span<const PixelRect> damage() const { return m_damage; }
    struct Stats {
        std::size_t chunks = 0;
        std::size_t drawnChunks = 0;
        // The chunks the snapshot stood for (0: none).
        std::size_t fromSnapshot = 0;
        // Pictures whose pixels changed between being recorded and drawn
        // (each is drawn with its newer pixels: a fault of the caller).
        std::uint64_t staleImages = 0;
        // The share of the screen drawn again (under a veil: of the picture
        // under it; the veil's copy is not counted).
        double redrawn = 0;
    };
    const Stats& stats() const { return m_stats; }

    void save() override;
    void restore() override;
    void translate(double x, double y) override;
    void scale(double sx, double sy) override;
    void rotate(double radians) override;
    void transform(const Matrix& m) override;
    void setTransform(const Matrix& m) override;
    Matrix getTransform() const override { return m_state.matrix; }

    void newPath() override;
    void newSubPath() override;
    void moveTo(double x, double y) override;
    void lineTo(double x, double y) override;
    void curveTo(double x1, double y1, double x2, double y2, double x3, double y3) override;
    void arc(double cx, double cy, double radius, double a1, double a2) override;
    void rectangle(double x, double y, double w, double h) override;
    void closePath() override;

    using Painter::setColor;
    void setColor(double r, double g, double b, double a) override;
    void setGradient(const Gradient& gradient) override;
    void setLineWidth(double width) override;
    void setLineCap(LineCap cap) override;
    void setLineJoin(LineJoin join) override;
    void setFillRule(FillRule rule) override;
    void setOperator(Operator op) override;

    void fill() override;
    void fillPreserve() override;
    void stroke() override;
    void strokePreserve() override;
    void clip() override;
    void clipPreserve() override;
    void paint(double alpha) override;

    std::unique_ptr<Image> createImage(int width, int height, bool opaque = false) override;
    void drawImage(Image& image, const Matrix& imageToUser, const ImageStyle& style) override;
    void pushGroup() override;
    void popGroup(double alpha) override;

    void setFont(const Font& font) override;
    FontMetrics fontMetrics() override;
    TextExtents textExtents(std::string_view text) override;
    void fillText(std::string_view text, double x, double y) override;

    // As the screen's painter does.
    bool fillsConvex() const override;
    bool fillConvex(std::span<const double> xy) override;

  private:
    enum class Op : std::uint8_t;
    // A box in screen pixels, empty when x0 > x1.
    struct Box {
        double x0 = 1, y0 = 1, x1 = 0, y1 = 0;
        bool empty() const { return !(x0 <= x1 && y0 <= y1); }
        void add(double x, double y);
        void add(const Box& b);
        void intersect(const Box& b);
        Box grown(double by) const;
    };
    struct Call {
        Op op;
        // A path call that builds a clip: run even when its chunk is not drawn.
        bool forClip = false;
        std::uint32_t ref = 0;  // gradient, image, font, text or points
        double v[6]{};
    };
    struct ImageRef {
        Image* image;
        std::uint64_t id;
        std::uint64_t version;
        ImageStyle style;
    };
    struct Chunk {
        std::uint32_t end = 0;  // one past its last call
        Box bounds;
        std::uint64_t hash = 0;
    };
    struct List {
        std::vector<Call> calls;
        std::vector<Chunk> chunks;
        std::vector<Gradient> gradients;
        std::vector<ImageRef> images;
        std::vector<Font> fonts;
        std::string text;
        std::vector<double> points;  // of the convex fills
        void clear();
    };
    struct State {
        Matrix matrix;
        Box clip;
        std::uint64_t clipHash = 0;
        std::uint64_t sourceHash = 0;
        std::uint64_t fontHash = 0;
        double lineWidth = 2.0;
        LineCap cap = LineCap::Butt;
        LineJoin join = LineJoin::Miter;
        FillRule rule = FillRule::Winding;
        Operator op = Operator::Over;
        Font font;
        // The hash of the states saved under this one.
        std::uint64_t below = 0;
        std::uint64_t hash() const;
    };

    Call& add(Op op, std::initializer_list<double> v = {});
    // The veil as the fill it stands for, where something is drawn after it.
    void veilAsFill();
    void pathPoint(double x, double y);
    void matrixChanged();
    void consumePath();
    // Ends a drawing call: it touches `box` (clipped here), and the chunk
    // closes when nothing carries on to the next call.
    void drew(Box box);
    Painter& measurer();
    // Whether the damage covers more of the screen than wholeShare.
    bool damagePastWholeShare() const;
    // Whether the snapshot has pixels, of the screen's size.
    bool snapshotFits() const;
    void computeDamage(std::size_t count = SIZE_MAX);
    // The damage between two lists of chunks, into m_damage.
    void computeDamage(std::span<const Chunk> now, std::span<const Chunk> before);
    // The hash of the first `count` chunks of a frame's list, in order.
    static std::uint64_t prefixHash(const List& list, std::size_t count);
    std::uint64_t prefixHash(std::size_t count) const { return prefixHash(*m_now, count); }
    // Brings the snapshot from the last frame's chunks to this frame's when
    // what changed under it is small: redrawn there, clipped to its damage.
    bool refreshSnapshot();
    // Brings the snapshot of chunks apart (see Snapshot::held) to this
    // frame's: the chunks it should hold now (pickHeld), drawn again where
    // they differ from those it holds when that is small, or all of them
    // when `mayTake`. Gives the chunks it reaches over (marked in m_held), 0
    // when it does not stand for this frame.
    std::size_t refreshHeld(bool mayTake, bool grow);
    // The chunks of this frame a snapshot of chunks apart would hold (in
    // m_held): those it holds and, when it may `grow`, those drawn the same
    // in the last frame; but none that overlaps a chunk before it that
    // does not stay. Gives the chunks it reaches over, and how many it
    // holds. Only frames of large damage grow it: a card lying still
    // between two swipes would otherwise go into it, to be drawn out of it
    // again on the first frame of the next swipe.
    std::size_t pickHeld(std::size_t& count, bool grow);
    // Whether a snapshot of the `count` chunks pickHeld marked pays for its
    // copy.
    bool heldWorthIt(std::size_t count) const;
    // Draws the chunks of m_held into the snapshot, within `clip` (all of
    // it when null), and makes them the ones it holds.
    void takeHeld(std::size_t reach, const PixelRect* clip = nullptr);
    // Draws the chunks that touch the damage; the first `from` come from the
    // snapshot (only those m_held marks, when it is not empty), and the
    // picture under chunk `takeAt` becomes the snapshot (none when it is
    // SIZE_MAX).
    void replay(bool whole, std::size_t from, std::size_t takeAt);
    // One pass over the calls, drawing the chunks that touch `clip` (all of
    // them when it is null).
    // The chunks from `to` on are stepped through but not drawn; `target` is
    // the screen or the snapshot.
    void replayPass(const PixelRect* clip, std::size_t from, std::size_t takeAt,
                    std::size_t to = SIZE_MAX);
    // With `onlyHeld`, only the chunks m_held marks are drawn.
    void replayPass(Image& target, const PixelRect* clip, std::size_t from, std::size_t takeAt,
                    std::size_t to, bool onlyHeld = false);

    Settings m_settings;
    Image* m_screen = nullptr;
    bool m_screenFillsConvex = false;  // asked once a frame, not once a shape
    std::uint64_t m_lastScreen = 0;    // the id of the screen the last list drew
    std::optional<ImageHold> m_hold;
    List m_lists[2];
    List* m_now = &m_lists[0];
    List* m_before = &m_lists[1];
    std::vector<PixelRect> m_damage;
    Stats m_stats;
    // How many chunks this frame starts with unchanged, in place; and that
    // of the last frame when it was drawn whole (SIZE_MAX when it was not).
    std::size_t m_unchangedStart = 0;
    std::size_t m_lastWholeStart = SIZE_MAX;
    // A fade (a veil changing over a still picture) damages the whole
    // screen: the picture under the veil is kept while the fade runs, so a
    // frame is one copy and the veil instead of the whole picture again.
    //
    // A snapshot may also hold chunks apart rather than a whole start: the
    // office under a swipe, where the word over the card is drawn early in
    // the list and changes every frame, and the desk, drawn after the
    // windows, stays. The chunks it leaves out float over it: each is drawn
    // after it, which gives the same pixels as long as none of them overlaps
    // a chunk the snapshot holds after it.
    struct Snapshot {
        std::unique_ptr<Image> pixels;
        std::size_t chunks = 0;  // the chunks it holds (0: none; the pixels wait)
        std::uint64_t hash = 0;  // their prefixHash
        int idle = 0;            // frames since it was last used
        // Held apart (empty for a start): the chunks, in their order.
        std::vector<Chunk> held;
    };
    Snapshot m_snapshot;
    // Per chunk of this frame, whether the snapshot holds it (empty: the
    // snapshot holds a start, or there is none).
    std::vector<std::uint8_t> m_held;
    std::vector<std::uint64_t> m_sortedBefore;
    std::vector<Chunk> m_heldNow;
    std::vector<Box> m_floating;
    double m_heldArea = 0;  // of the chunks pickHeld marked, after the first
    // The last frame's damage covered more than wholeShare.
    bool m_lastLarge = false;

    struct Veil {
        double r = 0, g = 0, b = 0, a = 0;
        friend bool operator==(const Veil&, const Veil&) = default;
    };
    // This frame's veil, until finish; the last frame's, when m_under holds
    // the picture it was laid over (and the screen shows that, veiled).
    std::optional<Veil> m_veil;
    std::optional<Veil> m_lastVeil;
    std::unique_ptr<Image> m_under;
    int m_underRows = 0;     // of m_under touched, the rest not yet handed in
    bool underFits() const;  // m_under is of the screen's size
    bool underReady() const;
    void prepareUnder();

    State m_state;
    std::vector<State> m_saved;
    int m_groups = 0;
    // The open chunk: where it starts, its box and hash so far.
    std::uint32_t m_chunkStart = 0;
    Box m_chunkBox;
    std::uint64_t m_chunkHash = 0;
    bool m_chunkOpen = false;
    bool m_chunkRestoresOnly = false;  // so far it only closed saves before it
    // The current path: its box in pixels, where its calls start, its hash
    // (for a clip made of it).
    Box m_pathBox;
    std::uint32_t m_pathStart = 0;
    bool m_pathEmpty = true;
    std::uint64_t m_pathHash = 0;
    bool m_pathMatrixMixed = false;
    bool m_hasPoint = false;

    // The screen painter's transform and font while it measures text.
    bool m_measuring = false;
    Matrix m_measuredMatrix;
    std::uint64_t m_measuredFont = 0;

    // Reused by computeDamage and replay.
    std::vector<std::uint32_t> m_order;
    std::vector<std::uint8_t> m_drawChunk;
    std::vector<PixelRect> m_rects;
    std::vector<PixelRect> m_pending;
    std::vector<PixelRect> m_pieces;
    std::vector<PixelRect> m_screenDamage;
    struct Lazy {
        std::int64_t source, font;  // the call that set them, -1: the start
    };
    std::vector<Lazy> m_replayStack;
};

}  // namespace draw
