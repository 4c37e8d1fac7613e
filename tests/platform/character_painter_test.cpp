#include "draw/character_painter.h"

#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "draw/damage.h"
#include "engine/engine.h"
#include "engine/random.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "platform/cairo_painter.h"
#include "platform/pixels.h"
#include "platform_demo/demo_scene.h"

namespace platform {
namespace {

// The painters drawn here are the game's (draw), on cairo.
using namespace draw;

CairoPainter& maker() {
    static CairoPainter painter;
    return painter;
}

using engine::Color;
using test::differingPixels;

constexpr Color kBackground{0.7f, 0.85f, 0.95f, 1.0f};

std::unique_ptr<engine::Texture> draw(const CharacterLook& look) {
    auto t = std::make_unique<engine::Texture>(128, 256);
    CharacterPainter painter;
    painter.paintToTexture(maker(), look, *t, kBackground);
    return t;
}

CharacterLook baseLook() {
    CharacterLook look;
    look.hairStyle = 0;
    look.noseStyle = 0;
    look.eyeShape = 1;
    return look;
}

// A person must be able to tell every value of each appearance field from
// every other: each pair of pictures must differ in a visible share of pixels
// (a few dozen at this size, more than antialiasing noise).
struct FieldCase {
    const char* name;
    int first;
    int count;
    std::function<void(CharacterLook&, int)> set;
};
// Test names show the field, not the record's bytes (a pointer among them).
void PrintTo(const FieldCase& c, std::ostream* out) {
    *out << c.name;
}

class EveryValueReadsApart : public ::testing::TestWithParam<FieldCase> {};

TEST_P(EveryValueReadsApart, PairwiseDifferentPictures) {
    const FieldCase& c = GetParam();
    std::vector<std::unique_ptr<engine::Texture>> pictures;
    for (int v = c.first; v < c.first + c.count; ++v) {
        CharacterLook look = baseLook();
        c.set(look, v);
        pictures.push_back(draw(look));
    }
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        for (std::size_t j = i + 1; j < pictures.size(); ++j) {
            EXPECT_GT(differingPixels(*pictures[i], *pictures[j]), 30u)
                << c.name << " " << c.first + static_cast<int>(i) << " vs "
                << c.first + static_cast<int>(j);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Fields, EveryValueReadsApart,
    ::testing::Values(
        FieldCase{"eye shape", 0, 5, [](CharacterLook& l, int v) { l.eyeShape = v; }},
        FieldCase{"mouth", 0, 5, [](CharacterLook& l, int v) { l.mouth = v; }},
        FieldCase{"eyebrow type", 0, 5, [](CharacterLook& l, int v) { l.eyebrowType = v; }},
        FieldCase{"eyebrow expression", 0, 4,
                  [](CharacterLook& l, int v) { l.eyebrowExpression = v; }},
        FieldCase{"nose", 0, 4, [](CharacterLook& l, int v) { l.noseStyle = v; }},
        FieldCase{"hair, or none", -1, 4, [](CharacterLook& l, int v) { l.hairStyle = v; }},
        FieldCase{"male", 0, 2, [](CharacterLook& l, int v) { l.male = v == 1; }},
        FieldCase{"blink", 0, 2, [](CharacterLook& l, int v) { l.blink = v == 1; }},
        FieldCase{"drunk", 0, 2, [](CharacterLook& l, int v) { l.drunk = v == 1; }},
        FieldCase{"gaze", -1, 3, [](CharacterLook& l, int v) { l.gaze.x = static_cast<float>(v); }},
        FieldCase{"iris colour", 0, 2,
                  [](CharacterLook& l, int v) {
                      l.iris = v == 0 ? Color{0.3f, 0.2f, 0.1f, 1} : Color{0.2f, 0.6f, 0.3f, 1};
                  }},
        FieldCase{"hair colour", 0, 2,
                  [](CharacterLook& l, int v) {
                      l.hair = v == 0 ? Color{0.1f, 0.1f, 0.1f, 1} : Color{0.9f, 0.7f, 0.3f, 1};
                  }}),
    [](const ::testing::TestParamInfo<FieldCase>& param) {
        std::string n = param.param.name;
        for (char& ch : n) {
            ch = std::isalnum(static_cast<unsigned char>(ch)) != 0 ? ch : '_';
        }
        return n;
    });

// The acted emotions must read apart at a glance, so they differ in much
// more than a mouth: pose and marks change a large share of the figure.
TEST(CharacterPainter, TheFourEmotionsGiveFourClearlyDifferentFigures) {
    std::vector<std::unique_ptr<engine::Texture>> pictures;
    std::vector<Pose> poses;
    for (int e = 0; e < 4; ++e) {
        CharacterLook look = baseLook();
        const EmotionLook el = emotionLook(e);
        look.mouth = el.mouth;
        look.eyebrowExpression = el.eyebrowExpression;
        look.blink = el.blink;
        poses.push_back(poseOf(look));
        pictures.push_back(draw(look));
    }
    EXPECT_EQ(poses, (std::vector<Pose>{Pose::Sad, Pose::Joy, Pose::Scared, Pose::Anger}));
    const std::size_t total = 128u * 256u;
    for (std::size_t i = 0; i < 4; ++i) {
        for (std::size_t j = i + 1; j < 4; ++j) {
            EXPECT_GT(differingPixels(*pictures[i], *pictures[j]), total / 40)
                << "emotion " << i << " vs " << j;
        }
    }
    // The table the acting states use: sad frowns with sad brows, joy grins,
    // scared keeps the eyes open with raised brows, anger frowns its brows.
    EXPECT_EQ(emotionLook(0).mouth, 3);
    EXPECT_EQ(emotionLook(0).eyebrowExpression, 2);
    EXPECT_EQ(emotionLook(1).mouth, 4);
    EXPECT_EQ(emotionLook(1).eyebrowExpression, 0);
    EXPECT_EQ(emotionLook(2).eyebrowExpression, 3);
    EXPECT_FALSE(emotionLook(2).blink);
    EXPECT_EQ(emotionLook(3).eyebrowExpression, 1);
}

// ---- the picture cache ----

// What the cache gives back must be what a painter without it draws: a
// picture reused, and the picture made once a figure keeps its new size. A
// figure still changing size is shown from a near one, scaled: close to its
// own picture, not equal to it.
TEST(CharacterPainterCache, ReusedAndSettledPicturesEqualFreshOnes) {
    const CharacterLook look = baseLook();
    CharacterPainter cached;
    engine::Texture first(128, 256);
    engine::Texture again(128, 256);
    cached.paintToTexture(maker(), look, first, kBackground);
    cached.paintToTexture(maker(), look, again, kBackground);
    EXPECT_EQ(cached.cachedFigures(), 1u);
    EXPECT_EQ(differingPixels(again, *draw(look), 0.0f), 0u);

    engine::Texture moving(132, 264);
    cached.paintToTexture(maker(), look, moving,
                          kBackground);  // a size not seen: the near one, scaled
    EXPECT_EQ(cached.cachedFigures(), 1u);
    engine::Texture own(132, 264);
    CharacterPainter().paintToTexture(maker(), look, own, kBackground);
    EXPECT_GT(differingPixels(moving, own), 0u);
    EXPECT_LT(differingPixels(moving, own, 0.25f), 132u * 264u / 20);

    for (int i = 0; i < 7; ++i) {
        cached.paintToTexture(maker(), look, moving, kBackground);  // kept: soon its own picture
    }
    EXPECT_EQ(cached.cachedFigures(), 2u);
    EXPECT_EQ(differingPixels(moving, own, 0.0f), 0u);

    // Another look never borrows this one's picture.
    CharacterLook other = look;
    other.hairStyle = 2;
    engine::Texture otherPicture(132, 264);
    cached.paintToTexture(maker(), other, otherPicture, kBackground);
    engine::Texture otherOwn(132, 264);
    CharacterPainter().paintToTexture(maker(), other, otherOwn, kBackground);
    EXPECT_EQ(differingPixels(otherPicture, otherOwn, 0.0f), 0u);
}

// A large figure settling at a new size is painted a band a frame while the
// near picture stands in, then shown: that picture is the one painted at once.
TEST(CharacterPainterCache, ALargeFigurePaintedBandByBandIsTheOnePaintedAtOnce) {
    CharacterLook angry = baseLook();
    const EmotionLook anger = emotionLook(3);
    angry.mouth = anger.mouth;
    angry.eyebrowExpression = anger.eyebrowExpression;
    for (const CharacterLook& look : {baseLook(), angry}) {
        SCOPED_TRACE(poseName(poseOf(look)));
        CharacterPainter cached;
        engine::Texture start(300, 600);
        cached.paintToTexture(maker(), look, start, kBackground);
        engine::Texture settled(310, 620);
        engine::Texture own(310, 620);
        CharacterPainter().paintToTexture(maker(), look, own, kBackground);
        for (int i = 0; i < 9; ++i) {
            cached.paintToTexture(maker(), look, settled, kBackground);
        }
        EXPECT_GT(differingPixels(settled, own, 2.5f / 255.0f), 310u * 620u / 100)
            << "the near picture stands in while the bands are painted";
        for (int i = 0; i < 10; ++i) {
            cached.paintToTexture(maker(), look, settled, kBackground);
        }
        EXPECT_EQ(cached.cachedFigures(), 2u);
        EXPECT_EQ(differingPixels(settled, own, 0.0f), 0u);
    }
}

// On the screen's damage painter a figure bobbing by a pixel (the director
// at the table) switches between a stand-in and its settled picture; what is
// drawn after it (the table in front of him) stays untouched by the redraw.
TEST(CharacterPainterCache, AStandInChangesNothingDrawnAfterIt) {
    const CharacterLook look = baseLook();
    CharacterPainter figures;
    CairoImage screen(300, 460, false);
    draw::DamagePainter pen;
    constexpr double kTableTop = 300;
    auto frame = [&](double figureHeight) {
        pen.begin(screen);
        pen.setColor(1, 1, 1, 1);
        pen.paint(1.0);
        figures.paint(pen, look, 20, 20, figureHeight / 2, figureHeight, 0.0);
        pen.rectangle(0, kTableTop, 300, 160);
        pen.setColor(0.1, 0.4, 0.5, 1);
        pen.fill();
        pen.finish();
    };
    for (int i = 0; i < 10; ++i) {
        frame(240);  // settled
    }
    for (const double height : {243.0, 240.0, 243.0}) {
        SCOPED_TRACE(height);
        frame(height);
        ASSERT_FALSE(pen.damage().empty());
        for (const draw::PixelRect& r : pen.damage()) {
            EXPECT_LT(r.y + r.h, kTableTop) << "the redraw reaches the table";
        }
    }
}

// Small figures are pasted together from pictures of their parts. Each part
// must come out whole (nothing cut off at the edge of its picture) and where
// drawing it stroke by stroke puts it: the two figures agree to a level or two
// of 255, for looks of every field value and every pose that pastes.
TEST(CharacterPainterCache, FiguresPutTogetherFromPartsLookDrawnStrokeByStroke) {
    CharacterPainter pasted;
    CharacterPainter stroked(CharacterPainter::Settings{.composeSmall = false});
    engine::Random random(11);
    const engine::Color palette[] = {{0.96f, 0.82f, 0.69f, 1}, {0.48f, 0.27f, 0.16f, 1},
                                     {0.9f, 0.8f, 0.2f, 1},    {0.2f, 0.3f, 0.8f, 1},
                                     {0.1f, 0.1f, 0.1f, 1},    {0.8f, 0.3f, 0.5f, 1}};
    auto colour = [&] { return palette[random.rangeInt(0, 6)]; };
    for (int i = 0; i < 60; ++i) {
        CharacterLook look;
        look.male = random.rangeInt(0, 2) == 1;
        look.skin = colour();
        look.nose = look.skin;
        look.blush = colour();
        look.iris = colour();
        look.brows = colour();
        look.hair = look.brows;
        look.eyeShape = random.rangeInt(0, 5);
        look.eyebrowType = random.rangeInt(0, 5);
        look.noseStyle = random.rangeInt(0, 4);
        look.hairStyle = random.rangeInt(-1, 3);
        look.blink = random.rangeInt(0, 6) == 0;
        look.gaze = engine::Vec2(random.rangeFloat(-1.0f, 1.0f), random.rangeFloat(-1.0f, 1.0f));
        // Neutral, joy, scared and anger: the poses that keep the head upright.
        const int pose = random.rangeInt(0, 4);
        look.mouth = pose == 1 ? 4 : pose == 2 ? 2 : pose == 3 ? 1 : random.rangeInt(0, 3);
        look.eyebrowExpression = pose == 2 ? 3 : pose == 3 ? 1 : 0;
        const int h = 120 + 20 * random.rangeInt(0, 7);
        engine::Texture a(h / 2, h);
        engine::Texture b(h / 2, h);
        pasted.paintToTexture(maker(), look, a, kBackground);
        stroked.paintToTexture(maker(), look, b, kBackground);
        ASSERT_EQ(differingPixels(a, b, 3.0f / 255.0f), 0u) << "look " << i << ", height " << h;
    }
}

// A figure hidden under a cover is rendered ahead at the size it will be
// shown: the frame that shows it then renders nothing, and shows what a
// painter without any cache draws. A look pictured already at nearly that
// size, or one too large to keep, is not rendered ahead; a photograph of it,
// far smaller, does not count.
TEST(CharacterPainterCache, APreparedPictureIsTheOneShownAndANearOneIsNotPreparedAgain) {
    const CharacterLook look = baseLook();
    CharacterPainter figures;
    EXPECT_TRUE(figures.prepare(maker(), look, 128, 256));
    EXPECT_FALSE(figures.prepare(maker(), look, 128, 256));
    EXPECT_FALSE(figures.prepare(maker(), look, 132, 264));
    EXPECT_FALSE(figures.prepare(maker(), look, 150, 300));
    EXPECT_FALSE(figures.prepare(maker(), look, 5000, 10000));
    EXPECT_FALSE(figures.prepare(maker(), look, 0, 256));
    engine::Texture shown(128, 256);
    figures.paintToTexture(maker(), look, shown, kBackground);
    EXPECT_EQ(figures.pixelsPaintedWhenShown(), 0u);
    EXPECT_EQ(differingPixels(shown, *draw(look), 0.0f), 0u);

    CharacterLook cheering = look;
    cheering.mouth = 4;
    EXPECT_TRUE(figures.prepare(maker(), cheering, 128, 256));
    EXPECT_EQ(figures.cachedFigures(), 2u);
    engine::Texture unprepared(100, 200);
    figures.paintToTexture(maker(), look, unprepared, kBackground);
    EXPECT_GT(figures.pixelsPaintedWhenShown(), 0u);
    EXPECT_TRUE(figures.prepare(maker(), look, 256, 512)) << "twice the size pictured";
}

// A face prepared ahead band by band is the picture shown, finished when it
// is wanted before its last band. A figure moving from where it rests past
// its picture's reach (the director's shrug) is rendered when shown there;
// the face it will show next is then prepared ahead at that size too, once
// the figure rests at the size it moved from, and not from another.
TEST(CharacterPainterCache, AFaceIsPreparedInBandsAndAgainAtTheSizesItsFigureMovedTo) {
    CharacterPainter figures;
    const CharacterLook rest = baseLook();
    CharacterLook cheering = rest;
    cheering.mouth = 4;
    using Fit = CharacterPainter::Fit;
    using Pace = CharacterPainter::Pace;
    auto drawnAlone = [](const CharacterLook& look, int w, int h) {
        auto t = std::make_unique<engine::Texture>(w, h);
        CharacterPainter().paintToTexture(maker(), look, *t, kBackground);
        return t;
    };
    const std::size_t wholeBefore = figures.pixelsRenderedWhole();
    int bands = 0;
    while (figures.prepare(maker(), cheering, 200, 400, Fit::Exact, Pace::Banded)) {
        ++bands;
    }
    EXPECT_EQ(bands, 5) << "440 rows of 96";
    EXPECT_EQ(figures.pixelsRenderedWhole(), wholeBefore) << "no frame paid the whole figure";
    engine::Texture resting(200, 400);
    figures.paintToTexture(maker(), cheering, resting, kBackground);
    EXPECT_EQ(figures.pixelsPaintedWhenShown(), 0u);
    EXPECT_EQ(differingPixels(resting, *drawnAlone(cheering, 200, 400), 0.0f), 0u);

    // At rest at 200 x 400, the figure moves 15 % larger, past any stand-in.
    figures.paintToTexture(maker(), rest, resting, kBackground);
    engine::Texture moved(230, 460);
    figures.paintToTexture(maker(), rest, moved, kBackground);
    const std::size_t whenShown = figures.pixelsPaintedWhenShown();
    EXPECT_GT(whenShown, 0u);
    EXPECT_FALSE(figures.prepareShownSizes(maker(), cheering, rest, 180, 360))
        << "resting at another size";
    EXPECT_TRUE(figures.prepareShownSizes(maker(), cheering, rest, 200, 400));
    figures.paintToTexture(maker(), cheering, resting, kBackground);
    figures.paintToTexture(maker(), cheering, moved, kBackground);
    EXPECT_EQ(figures.pixelsPaintedWhenShown(), whenShown + 276u * (506u - 96u))
        << "the bands left, when shown";
    EXPECT_EQ(differingPixels(moved, *drawnAlone(cheering, 230, 460), 0.0f), 0u);

    // Asked for whole after a band (a figure under a fade): the rest at once.
    CharacterLook frowning = rest;
    frowning.mouth = 3;
    EXPECT_TRUE(figures.prepare(maker(), frowning, 200, 400, Fit::Exact, Pace::Banded));
    EXPECT_TRUE(figures.prepare(maker(), frowning, 200, 400, Fit::Exact, Pace::Whole));
    EXPECT_FALSE(figures.prepare(maker(), frowning, 200, 400, Fit::Exact, Pace::Banded));
}

// A look kept at a size but for its eyes (an actor's darting glance, a
// blink) is made from that picture with only its eyes' rows painted again:
// pixel for pixel the figure painted whole, for every pose (the sad one's
// head tilted, a drunk one's more), eye shape and gender.
TEST(CharacterPainterCache, AGlanceOrABlinkRepaintsTheEyesOfAKeptPictureAsAWholeFigureWould) {
    struct Face {
        int mouth, brows;
        bool drunk;
    };
    const Face faces[] = {{0, 0, false}, {4, 0, false}, {3, 2, false},
                          {2, 3, false}, {1, 1, false}, {0, 0, true}};
    for (int f = 0; f < 6; ++f) {
        for (int eyes = 0; eyes < 5; ++eyes) {
            const bool male = (f + eyes) % 2 == 0;  // each shape both ways, over the faces
            SCOPED_TRACE("face " + std::to_string(f) + " eyes " + std::to_string(eyes) +
                         (male ? " male" : " female"));
            CharacterLook look = baseLook();
            look.mouth = faces[f].mouth;
            look.eyebrowExpression = faces[f].brows;
            look.drunk = faces[f].drunk;
            look.eyeShape = eyes;
            look.male = male;
            look.hairStyle = male ? 1 : 2;
            look.gaze = engine::Vec2(-1.0f, 0.5f);
            CharacterPainter figures;
            engine::Texture first(180, 360);
            figures.paintToTexture(maker(), look, first, kBackground);
            const std::size_t whole = figures.pixelsRenderedWhole();
            for (const bool blink : {false, true}) {
                look.gaze = engine::Vec2(1.0f, -0.75f);
                look.blink = blink;
                engine::Texture glance(180, 360);
                figures.paintToTexture(maker(), look, glance, kBackground);
                engine::Texture alone(180, 360);
                CharacterPainter().paintToTexture(maker(), look, alone, kBackground);
                ASSERT_EQ(differingPixels(glance, alone, 0.0f), 0u) << (blink ? "blink" : "");
            }
            EXPECT_LT(figures.pixelsRenderedWhole() - whole, whole / 2);
        }
    }
}

// A figure changing size just after a glance (the scared actor hired
// mid-dart) is shown from its picture of a glance ago, the pupils a pixel or
// less apart; not after a wider glance, nor a blink, nor at its own size.
TEST(CharacterPainterCache, APictureAGlanceAgoStandsInWhileTheFigureChangesSize) {
    CharacterLook look = baseLook();
    look.gaze = engine::Vec2(-0.3f, 0.0f);
    struct Case {
        const char* name;
        float gaze;
        bool blink;
        int w, h;
        bool rendered;
    };
    for (const Case c : {Case{"a glance, larger", -0.25f, false, 206, 412, false},
                         Case{"a wide glance, larger", 0.3f, false, 206, 412, true},
                         Case{"a blink, larger", -0.3f, true, 206, 412, true},
                         Case{"a glance, same size", -0.25f, false, 200, 400, true}}) {
        SCOPED_TRACE(c.name);
        CharacterPainter figures;
        engine::Texture before(200, 400);
        figures.paintToTexture(maker(), look, before, kBackground);
        const std::size_t painted = figures.pixelsPaintedWhenShown();
        CharacterLook next = look;
        next.gaze.x = c.gaze;
        next.blink = c.blink;
        engine::Texture after(c.w, c.h);
        figures.paintToTexture(maker(), next, after, kBackground);
        EXPECT_EQ(figures.pixelsPaintedWhenShown() > painted, c.rendered);
    }
}

// A walk through many sizes keeps the pictures inside the memory budget.
TEST(CharacterPainterCache, PicturesStayWithinTheByteBudget) {
    CharacterPainter painter(CharacterPainter::Settings{.cacheBytes = 2u << 20});
    const CharacterLook look = baseLook();
    for (int h = 200; h < 900; h += 25) {
        engine::Texture t(h / 2, h);
        painter.paintToTexture(maker(), look, t, kBackground);
        painter.paintToTexture(maker(), look, t, kBackground);
        EXPECT_LE(painter.cachedBytes(), 2u << 20) << "height " << h;
    }
    EXPECT_GE(painter.cachedFigures(), 1u);
}

// ---- reading the shader parameters off the renderers ----

class LookOfScene : public ::testing::Test {
  protected:
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    DemoCharacter character = createCharacter(scene, nullptr, engine::Vec3(0));
    CharacterPainter painter;
};

TEST_F(LookOfScene, DecodesEveryParameterAndTheShownNoseAndHair) {
    ShaderLook in;
    in.skin = Color{0.5f, 0.3f, 0.2f, 1};
    in.iris = Color{0.1f, 0.6f, 0.2f, 1};
    in.hair = Color{0.9f, 0.8f, 0.2f, 1};
    in.eyeShape = 3;
    in.mouth = 4;
    in.eyebrowType = 2;
    in.eyebrowExpression = 3;
    in.blink = true;
    in.gazeX = -0.6f;
    in.male = false;
    in.drunk = true;
    in.noseStyle = 2;
    in.hairStyle = 1;
    applyLook(character, in);
    const CharacterLook out = painter.lookOf(*character.body);
    EXPECT_EQ(out.eyeShape, 3);
    EXPECT_EQ(out.mouth, 4);
    EXPECT_EQ(out.eyebrowType, 2);
    EXPECT_EQ(out.eyebrowExpression, 3);
    EXPECT_TRUE(out.blink);
    EXPECT_FLOAT_EQ(out.gaze.x, -0.6f);
    EXPECT_FALSE(out.male);
    EXPECT_TRUE(out.drunk);
    EXPECT_EQ(out.noseStyle, 2);
    EXPECT_EQ(out.hairStyle, 1);
    EXPECT_EQ(out.skin, in.skin);
    EXPECT_EQ(out.iris, in.iris);
    EXPECT_EQ(out.hair, in.hair);
    EXPECT_EQ(out.nose, in.drunkNose);  // the nose's own "_MainColor"

    in.hairStyle = -1;  // every hair object hidden: bald
    applyLook(character, in);
    EXPECT_EQ(painter.lookOf(*character.body).hairStyle, -1);
}

TEST_F(LookOfScene, OffsetsOutsideTheTilesAreClampedNotIndexedPast) {
    engine::PropertyBlock block;
    block.setVector("_Offsets_A",
                    engine::Vec4(7.0f, 0, std::numeric_limits<float>::quiet_NaN(), 0));
    block.setVector("_Offsets_B",
                    engine::Vec4(1, -3.0f, std::numeric_limits<float>::infinity(), 9));
    character.body->setPropertyBlock(block);
    const CharacterLook out = painter.lookOf(*character.body);
    EXPECT_EQ(out.eyeShape, 4);
    EXPECT_EQ(out.mouth, 0);
    EXPECT_EQ(out.eyebrowType, 0);
    EXPECT_EQ(out.eyebrowExpression, 3);
    EXPECT_EQ(out.gaze.x, 0.0f);
}

TEST_F(LookOfScene, PartsAreKnownByShaderOrNameAndStyleByFloatOrDigits) {
    engine::Renderer& r = scene.createObject("hair_long2").addComponent<engine::Renderer>();
    r.shape = engine::MeshShape::Character;
    EXPECT_EQ(characterPart(r), CharacterPart::Hair);
    EXPECT_EQ(partStyle(r), 2);
    r.sharedMaterial = std::make_shared<engine::Material>("m", "Toon/Nose");
    r.sharedMaterial->setFloat("_Style", 3.0f);
    EXPECT_EQ(characterPart(r), CharacterPart::Nose);
    EXPECT_EQ(partStyle(r), 3);
    EXPECT_EQ(characterPart(*character.body), CharacterPart::Body);
    r.shape = engine::MeshShape::Box;
    EXPECT_EQ(characterPart(r), CharacterPart::None);
}

}  // namespace
}  // namespace platform
