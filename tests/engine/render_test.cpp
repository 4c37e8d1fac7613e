/*
 * Checks rendering from its single parts up to whole pictures. Materials, property blocks, texture
 * copies, gradients, sprites and trails are tested mostly through their own values; the later
 * tests step an engine whose RenderSystem draws through a HeadlessRenderer, then compare the
 * pixels of a render texture and of the screen. Order within a frame matters there: looks are set
 * first, engine.step() renders the cameras, and tasks waiting for EndOfFrame pick up the finished
 * picture before step() returns. Bad input is expected to be logged and survived, which LogCapture
 * makes visible to the tests.
 */
#include "engine/render.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "engine/camera.h"
#include "engine/gradient.h"
#include "engine/log.h"
#include "engine/particles.h"
#include "engine/trail.h"

namespace engine {
namespace {

std::shared_ptr<Texture> solidTexture(Color c, int size = 4) {
    auto t = std::make_shared<Texture>(size, size);
    t->fill(c);
    return t;
}

// Compares each channel with an absolute tolerance, for blended values where float rounding rules
// out exact equality. A NaN in either colour gives false, since a comparison with NaN is false.
bool sameColor(Color a, Color b, float tolerance = 1e-5f) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

// ---- materials and property blocks ----------------------------------------------------

TEST(Material, SharedChangesShowOnEveryRendererWhileOverridesStayPerRenderer) {
    Engine engine;
    Scene& scene = engine.createScene("s");
    auto shared = std::make_shared<Material>("Skin", "Character");
    Renderer& a = scene.createObject("a").addComponent<Renderer>();
    Renderer& b = scene.createObject("b").addComponent<Renderer>();
    a.sharedMaterial = shared;
    b.sharedMaterial = shared;

    shared->setColor(kMainColorProperty, Color{1, 0, 0, 1});
    // appearance() needs only the renderer, so the resolved colour can be checked without a
    // backend, a camera or a step.
    EXPECT_EQ(HeadlessRenderer::appearance(a), (Color{1, 0, 0, 1}));
    EXPECT_EQ(HeadlessRenderer::appearance(b), (Color{1, 0, 0, 1}));

    PropertyBlock block;
    block.setColor("_MainColor", Color{0, 0, 1, 1});
    b.setPropertyBlock(block);
    // The renderer keeps its own copy: editing the block afterwards changes nothing.
    block.setColor("_MainColor", Color{0, 1, 0, 1});
    // The material changes after b got its block: a follows to yellow, while b's override still
    // wins and keeps it blue.
    shared->setColor(kMainColorProperty, Color{1, 1, 0, 1});
    EXPECT_EQ(HeadlessRenderer::appearance(a), (Color{1, 1, 0, 1}));
    EXPECT_EQ(HeadlessRenderer::appearance(b), (Color{0, 0, 1, 1}));

    // Parameters that are not colours still tell renderers apart.
    PropertyBlock offsets;
    offsets.setColor("_MainColor", Color{0, 0, 1, 1});
    offsets.setVector("_Offsets_A", Vec4(0.4f, 0, 0, 0));
    a.setPropertyBlock(offsets);
    // Both renderers override the main colour with the same blue here, so the difference can only
    // come from "_Offsets_A".
    EXPECT_NE(HeadlessRenderer::appearance(a), HeadlessRenderer::appearance(b));

    // An empty block removes the override instead of being stored, so b falls back to the shared
    // material's current yellow.
    b.setPropertyBlock(PropertyBlock{});
    EXPECT_FALSE(b.hasPropertyBlock());
    EXPECT_EQ(HeadlessRenderer::appearance(b), (Color{1, 1, 0, 1}));
}

TEST(Material, CopiesAreIndependentAndCounted) {
    // The count is shared by the whole process, so it is compared with its value at the start and
    // not with zero.
    const std::size_t before = Material::liveCount();
    {
        Material original("Face");
        original.setRenderQueue(2450);
        original.setFloat("_Drunk", 1.0f);
        auto tex = solidTexture(Color{1, 1, 1, 1});
        original.setTexture("_MainTex", tex);
        EXPECT_EQ(original.mainTexture(), tex);  // "_MainTex" is the main texture slot

        Material copy(original);
        // Copy construction counts as a new live material: the original and the copy make two.
        EXPECT_EQ(Material::liveCount(), before + 2);
        copy.setFloat("_Drunk", 0.0f);
        // Setting a null main texture removes the entry, so hasProperty() turns false for the
        // copy. The original has its own table and keeps both its texture and its float.
        copy.setMainTexture(nullptr);
        EXPECT_EQ(copy.renderQueue(), 2450);
        EXPECT_EQ(original.getFloat("_Drunk"), 1.0f);
        EXPECT_EQ(original.getTexture("_MainTex"), tex);
        EXPECT_FALSE(copy.hasProperty("_MainTex"));
    }
    // Both materials went out of scope with the block above, so each destructor must have lowered
    // the count.
    EXPECT_EQ(Material::liveCount(), before);
}

TEST(PropertyBlock, SetGetHasAndClear) {
    PropertyBlock b;
    EXPECT_TRUE(b.empty());
    b.setFloat("_Drunk", 1.0f);
    b.setVector("_Offsets_B", Vec4(1, 0.8f, 0.2f, 0.25f));
    b.setColor("_SkinColor", Color{0.9f, 0.7f, 0.6f, 1});
    auto tex = solidTexture(Color{1, 0, 0, 1});
    b.setTexture("_MainTex", tex);

    EXPECT_EQ(b.getFloat("_Drunk"), 1.0f);
    EXPECT_EQ(b.getVector("_Offsets_B"), Vec4(1, 0.8f, 0.2f, 0.25f));
    EXPECT_EQ(b.getColor("_SkinColor"), (Color{0.9f, 0.7f, 0.6f, 1}));
    EXPECT_EQ(b.getTexture("_MainTex"), tex);
    // Numeric kinds read each other; absent names read as zero.
    EXPECT_EQ(b.getFloat("_Offsets_B"), 1.0f);
    EXPECT_EQ(b.getFloat("_Missing"), 0.0f);
    // Reading across the number and texture kinds is not an error: a number read as a texture is
    // null, a texture read as a number is zero.
    EXPECT_EQ(b.getTexture("_Drunk"), nullptr);
    EXPECT_EQ(b.getFloat("_MainTex"), 0.0f);

    // Setting a name again overwrites it in place, kind included.
    b.setFloat("_MainTex", 2.0f);
    EXPECT_EQ(b.getTexture("_MainTex"), nullptr);
    // Five set calls but four names: the second write to "_MainTex" reused its entry.
    EXPECT_EQ(b.table().size(), 4u);

    // The id hashed from a name and the name itself reach the same entry, so callers may mix both
    // forms.
    EXPECT_TRUE(b.has(propertyId("_SkinColor")));
    b.clear();
    EXPECT_FALSE(b.has("_SkinColor"));
    EXPECT_TRUE(b.empty());
}

TEST(PropertyBlock, GetPropertyBlockReplacesTheDestination) {
    Engine engine;
    Renderer& r = engine.createScene("s").createObject("r").addComponent<Renderer>();
    PropertyBlock set;
    set.setFloat("_Drunk", 1.0f);
    r.setPropertyBlock(set);

    PropertyBlock out;
    // A leftover value that "set" does not have tells replacing apart from merging: a merge would
    // leave "_Stale" in the result.
    out.setFloat("_Stale", 5.0f);
    r.getPropertyBlock(out);
    EXPECT_FALSE(out.has("_Stale"));
    EXPECT_EQ(out.getFloat("_Drunk"), 1.0f);
}

// ---- texture copy and read-back --------------------------------------------------------

TEST(CopyTexture, MismatchesAreLoggedAndLeaveTheDestinationUntouched) {
    RenderTexture src(128, 128, TextureFormat::RGB24);
    src.fill(Color{1, 0, 0, 1});
    struct Case {
        int width, height;
        TextureFormat format;
        int mips;
        // Serves both as the trace label and as the text that must appear in the log.
        const char* problem;
    };
    // Each case differs from the 128 x 128, RGB24, one-level source in one kind of property, so
    // the expected message names the check that refused it.
    const Case cases[] = {
        {64, 64, TextureFormat::RGB24, 1, "sizes differ"},
        {128, 64, TextureFormat::RGB24, 1, "sizes differ"},
        {128, 128, TextureFormat::RGBA32, 1, "formats differ"},
        {128, 128, TextureFormat::RGB24, 8, "mip level counts differ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.problem);
        Texture dst(c.width, c.height, c.format, c.mips);
        dst.setName("photo");
        dst.fill(Color{0, 1, 0, 1});
        // A copy of the bytes, taken before the call, so that the comparison below is against the
        // old content.
        const auto before = dst.pixels();
        LogCapture log;
        EXPECT_FALSE(copyTexture(src, dst));
        EXPECT_TRUE(log.contains(c.problem));
        EXPECT_TRUE(log.contains("'photo'"));
        EXPECT_EQ(dst.pixels(), before);
        // Neither the earlier fill() nor the refused copy counts as an update.
        EXPECT_EQ(dst.updateCount(), 0u);
    }
}

TEST(CopyTexture, CopiesTheWholeTextureAndMarksItUpdated) {
    RenderTexture src(128, 128, TextureFormat::RGB24);
    // Marks two opposite corners, so a copy that stops early or flips the picture would show. The
    // green fill of the destination must vanish completely.
    src.setPixel(0, 0, Color{1, 0, 0, 1});
    src.setPixel(127, 127, Color{0, 0, 1, 1});
    // Colour space is not a format difference: a GPU copies the bytes.
    Texture dst(128, 128, TextureFormat::RGB24, 1, true);
    dst.fill(Color{0, 1, 0, 1});
    LogCapture log;
    EXPECT_TRUE(copyTexture(src, dst));
    EXPECT_EQ(dst.pixels(), src.pixels());
    EXPECT_EQ(dst.updateCount(), 1u);
    EXPECT_TRUE(log.lines().empty());
}

TEST(ReadPixels, ClipsToSourceAndDestination) {
    // Each source pixel encodes its coordinates: red = x / 10, green = y / 10.
    Texture src(4, 4);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            src.setPixel(x, y, Color{x / 10.0f, y / 10.0f, 0, 1});
        }
    }
    // The source pixels have no blue, so a marker pixel cannot be mistaken for a copied one.
    const Color marker{0, 0, 1, 1};
    struct Case {
        const char* name;
        RectInt rect;
        int dstX, dstY;
        // The return value counts pixels really written after clipping, not the size asked for: a
        // 4 x 4 rect starting at (2, 2) of the 4 x 4 source leaves 2 x 2 = 4.
        int written;
        // True in the cases where something was cut off; a rect that fits both textures stays
        // silent.
        bool logged;
        int probeX, probeY;  // a destination pixel...
        int fromX, fromY;    // ...and the source pixel it must hold (-1: the marker)
    };
    // Clipping must keep source and destination aligned. With the rect at (-1, -1), only source
    // pixel (0, 0) exists and it lands at (1, 1), not at (0, 0). With a destination offset of -1,
    // source column 0 falls off the left edge and source (1, 1) lands at (0, 1). The huge width is
    // cut to the source's 4 columns and still writes 16.
    const Case cases[] = {
        {"whole", {0, 0, 4, 4}, 0, 0, 16, false, 3, 3, 3, 3},
        {"inner rect at an offset", {1, 1, 2, 2}, 2, 0, 4, false, 3, 1, 2, 2},
        {"rect past the source's far corner", {2, 2, 4, 4}, 0, 0, 4, true, 1, 1, 3, 3},
        {"rect before the source's origin", {-1, -1, 2, 2}, 0, 0, 1, true, 1, 1, 0, 0},
        {"offset past the destination", {0, 0, 2, 2}, 3, 3, 1, true, 3, 3, 0, 0},
        {"negative offset", {0, 0, 2, 2}, -1, 0, 2, true, 0, 1, 1, 1},
        {"rect outside the source", {10, 10, 2, 2}, 0, 0, 0, true, 0, 0, -1, -1},
        {"negative size", {0, 0, -3, 2}, 0, 0, 0, true, 0, 0, -1, -1},
        {"huge rect", {0, 0, std::numeric_limits<int>::max(), 4}, 0, 0, 16, true, 2, 2, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Texture dst(4, 4);
        dst.fill(marker);
        LogCapture log;
        EXPECT_EQ(readPixels(src, c.rect, dst, c.dstX, c.dstY), c.written);
        EXPECT_EQ(!log.lines().empty(), c.logged);
        // The expected colour is read back from the source, since x / 10 is rounded when stored as
        // a byte and would not match the float exactly.
        const Color want = c.fromX < 0 ? marker : src.getPixel(c.fromX, c.fromY);
        EXPECT_EQ(dst.getPixel(c.probeX, c.probeY), want);
    }
}

// ---- gradients --------------------------------------------------------------------------

// Read-back converts between formats byte for byte: alpha is dropped into
// RGB and opaque out of it.
TEST(ReadPixels, ConvertsFormatsExactly) {
    // Three RGB24 pixels make a row of 9 bytes. The offsets below assume rows packed without
    // padding, and an odd width would reveal any padding in the second row.
    Texture rgba(3, 2, TextureFormat::RGBA32);
    Texture rgb(3, 2, TextureFormat::RGB24);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // The alpha of 0.25 must be lost on the way through RGB24; a value of 1 here could not
            // show that.
            rgba.setPixel(x, y, Color{x / 3.0f, y / 7.0f, 0.51f, 0.25f});
        }
    }
    EXPECT_EQ(readPixels(rgba, RectInt{0, 0, 3, 2}, rgb, 0, 0), 6);
    Texture back(3, 2, TextureFormat::RGBA32);
    EXPECT_EQ(readPixels(rgb, RectInt{0, 0, 3, 2}, back, 0, 0), 6);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 3; ++x) {
            // Byte offsets of the same pixel in both formats: pixel (2, 1) has index 1 * 3 + 2 =
            // 5, so it starts at byte 20 in RGBA and byte 15 in RGB.
            const auto i = static_cast<std::size_t>((y * 3 + x) * 4);
            const auto j = static_cast<std::size_t>((y * 3 + x) * 3);
            for (std::size_t k = 0; k < 3; ++k) {
                EXPECT_EQ(rgb.pixels()[j + k], rgba.pixels()[i + k]);
                EXPECT_EQ(back.pixels()[i + k], rgba.pixels()[i + k]);
            }
            EXPECT_EQ(back.pixels()[i + 3], 255);
        }
    }
}

// A texture takes its pixel memory only when its pixels are first used, and
// reads as zero bytes until then.
TEST(Texture, PixelMemoryIsTakenOnFirstUse) {
    Texture rgb(128, 128, TextureFormat::RGB24);
    Texture rgba(4, 4, TextureFormat::RGBA32);
    EXPECT_FALSE(rgb.hasPixelMemory());
    // The same zero bytes read differently by format: RGB24 has no alpha and reads as opaque
    // black, RGBA32 reads as transparent black.
    EXPECT_EQ(rgb.getPixel(5, 5), (Color{0, 0, 0, 1}));
    EXPECT_EQ(rgba.getPixel(1, 1), (Color{0, 0, 0, 0}));
    EXPECT_FALSE(rgb.hasPixelMemory()) << "reading a pixel takes no memory";
    // The first write takes the memory for the whole texture, and the pixels not written must
    // still read as zero.
    rgba.setPixel(1, 1, Color{1, 0, 0, 1});
    EXPECT_TRUE(rgba.hasPixelMemory());
    EXPECT_EQ(rgba.getPixel(1, 1), (Color{1, 0, 0, 1}));
    EXPECT_EQ(rgba.getPixel(2, 2), (Color{0, 0, 0, 0}));
    // Asking for the bytes through a const reference has to give the full zeroed array, 128 * 128
    // * 3 = 49152 bytes, although nothing was ever written to this texture.
    const Texture& constView = rgb;
    EXPECT_EQ(constView.pixels().size(), 128u * 128u * 3u);
    EXPECT_TRUE(std::all_of(constView.pixels().begin(), constView.pixels().end(),
                            [](std::uint8_t b) { return b == 0; }));
}

TEST(Gradient, EvaluatesKeysWithClampingAndBothModes) {
    const Color red{1, 0, 0, 1};
    const Color blue{0, 0, 1, 1};
    const Color green{0, 1, 0, 1};
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Keys given out of order are sorted.
    const Gradient blend({{green, 1.0f}, {red, 0.0f}, {blue, 0.5f}}, {{1.0f, 0.0f}, {0.0f, 1.0f}});
    // Gradients copy by value, so changing the mode here leaves "blend" as it was.
    Gradient fixed = blend;
    fixed.setMode(GradientMode::Fixed);
    const Gradient inner({{red, 0.25f}, {blue, 0.75f}}, {{0.5f, 0.5f}});
    const Gradient none;

    struct Case {
        const Gradient* g;
        float t;
        Color want;
    };
    // Colour and alpha keys are separate lists, evaluated independently. Blend at 0.25 is halfway
    // from red at 0 to blue at 0.5, giving (0.5, 0, 0.5), while alpha falls from 1 to 0 over the
    // whole range and gives 0.75. Fixed at 0.1 already takes the next key of each list: blue from
    // 0.5, and alpha 0 from 1. Time 0.5 itself still belongs to blue, 0.6 to green. A NaN time
    // evaluates like 0.
    const Case cases[] = {
        {&blend, 0.0f, red},
        {&blend, 0.25f, Color{0.5f, 0, 0.5f, 0.75f}},
        {&blend, 0.5f, Color{0, 0, 1, 0.5f}},
        {&blend, 0.75f, Color{0, 0.5f, 0.5f, 0.25f}},
        {&blend, 1.0f, Color{0, 1, 0, 0}},
        {&blend, -3.0f, red},
        {&blend, 7.0f, Color{0, 1, 0, 0}},
        {&blend, nan, red},
        // Fixed: each key holds up to its own time.
        {&fixed, 0.0f, red},
        {&fixed, 0.1f, Color{0, 0, 1, 0}},
        {&fixed, 0.5f, Color{0, 0, 1, 0}},
        {&fixed, 0.6f, Color{0, 1, 0, 0}},
        // Outside the keys the nearest key holds; one alpha key is constant.
        {&inner, 0.0f, Color{1, 0, 0, 0.5f}},
        {&inner, 0.5f, Color{0.5f, 0, 0.5f, 0.5f}},
        {&inner, 1.0f, Color{0, 0, 1, 0.5f}},
        {&none, 0.3f, Color{1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "t = " << c.t);
        const Color got = c.g->evaluate(c.t);
        EXPECT_TRUE(sameColor(got, c.want))
            << got.r << " " << got.g << " " << got.b << " " << got.a;
    }
}

TEST(Gradient, BadKeyTimesAreLoggedAndClamped) {
    LogCapture log;
    Gradient g(
        {{Color{1, 0, 0, 1}, std::numeric_limits<float>::quiet_NaN()}, {Color{0, 0, 1, 1}, 3.0f}},
        {});
    EXPECT_TRUE(log.contains("colour key 0"));
    // The NaN becomes 0 and 3 becomes 1. Key times have to end up as real numbers between 0 and 1,
    // since a NaN has no place in a sorted order.
    EXPECT_EQ(g.colorKeys()[0].time, 0.0f);
    EXPECT_EQ(g.colorKeys()[1].time, 1.0f);
    EXPECT_EQ(g.evaluate(1.0f).a, 1.0f);  // no alpha keys: opaque

    // Emptied so that the next check can only match a message from setColorKey(). The gradient has
    // two keys, and index 5 must be refused, not added.
    log.clear();
    g.setColorKey(5, {});
    EXPECT_TRUE(log.contains("colour key 5 does not exist"));
}

// ---- sprites ----------------------------------------------------------------------------

TEST(SpriteRenderer, WorldBoundsFollowSpriteSizePivotAndScale) {
    Engine engine;
    SceneObject& o = engine.createScene("s").createObject("shadow");
    SpriteRenderer& sr = o.addComponent<SpriteRenderer>();
    EXPECT_EQ(sr.worldBounds().size, Vec3(0.0f));  // no sprite

    auto sprite = std::make_shared<Sprite>();
    sprite->texture = std::make_shared<Texture>(200, 100);
    sprite->pixelsPerUnit = 100.0f;
    sr.sprite = sprite;
    o.setPosition({1, 0, 2});
    o.setLocalScale({2, 2, 2});
    // An empty rect means the whole texture: 2 x 1 units, times the scale.
    Bounds b = sr.worldBounds();
    EXPECT_TRUE(approximately(b.center, Vec3(1, 0, 2)));
    EXPECT_TRUE(approximately(b.size, Vec3(4, 2, 0)));

    // Pivot at the bottom-left corner: the sprite extends up and right.
    sprite->rect = Vec4(0, 0, 50, 50);
    // The rect of 50 pixels at 100 per unit is 0.5 units, doubled by the scale to 1. With the
    // pivot in the corner, the box runs from the object's position (1, 0, 2) to (2, 1, 2). The
    // sprite is edited in place, so the bounds have to be worked out anew on each call.
    sprite->pivot = Vec2(0, 0);
    b = sr.worldBounds();
    EXPECT_TRUE(approximately(b.min(), Vec3(1, 0, 2)));
    EXPECT_TRUE(approximately(b.max(), Vec3(2, 1, 2)));

    // A blob shadow lies flat on the ground.
    sprite->pivot = Vec2(0.5f, 0.5f);
    // A quarter turn about x swings the sprite's height into z, leaving no extent in y. The checks
    // use a tolerance because the rotation is not exact in floats.
    o.setEulerAngles({90, 0, 0});
    b = sr.worldBounds();
    EXPECT_NEAR(b.size.y, 0.0f, 1e-5f);
    EXPECT_NEAR(b.size.x, 1.0f, 1e-5f);
    EXPECT_NEAR(b.size.z, 1.0f, 1e-5f);
}

// ---- trails -----------------------------------------------------------------------------

TEST(TrailRenderer, PointsAgeOutAndStopWhenNotEmitting) {
    Engine engine;
    Scene& scene = engine.createScene("s");
    SceneObject& parent = scene.createObject("hand");
    // The parent's offset tells world from local positions: local x runs from 0 to 4.5, the points
    // must run from 10 to 14.5.
    parent.setPosition({10, 0, 0});
    SceneObject& o = scene.createObject("trail", &parent);
    TrailRenderer& trail = o.addComponent<TrailRenderer>();
    trail.time = 0.5f;
    trail.minVertexDistance = 0.1f;

    // Each move of 0.5 exceeds the minimum distance of 0.1, so each step lays one point. Ten steps
    // take less than the trail time of 0.5 s, so none has expired yet.
    for (int i = 0; i < 10; ++i) {
        o.setLocalPosition({0.5f * static_cast<float>(i), 0, 0});
        engine.step();
    }
    ASSERT_EQ(trail.pointCount(), 10u);
    // World space, oldest first, aged by the frames since they were laid.
    EXPECT_TRUE(approximately(trail.points().front().position, Vec3(10, 0, 0)));
    EXPECT_TRUE(approximately(trail.points().back().position, Vec3(14.5f, 0, 0)));
    // The first point was laid in the first step and aged by the nine after it, 9/60 = 0.15 s; the
    // newest was laid in the last step and has not aged.
    EXPECT_NEAR(trail.points().front().age, 9.0f / 60.0f, 1e-5f);
    EXPECT_EQ(trail.points().back().age, 0.0f);

    // Standing still lays no new point.
    engine.step();
    EXPECT_EQ(trail.pointCount(), 10u);

    trail.emitting = false;
    std::size_t last = trail.pointCount();
    // Forty steps are about 0.67 s, longer than the 0.5 s a point lives, so the loop limit leaves
    // room for the last one to expire. On the way the count may only fall.
    for (int i = 0; i < 40 && trail.pointCount() > 0; ++i) {
        engine.step();
        EXPECT_LE(trail.pointCount(), last);
        last = trail.pointCount();
    }
    EXPECT_EQ(trail.pointCount(), 0u);

    // Scaled time: a paused clock ages nothing.
    trail.emitting = true;
    // Lays one point while time still runs. The 100 steps after it neither age that point nor add
    // another, as the object stands still.
    engine.step();
    engine.clock().setTimeScale(0.0f);
    engine.stepFrames(100);
    EXPECT_EQ(trail.pointCount(), 1u);
    EXPECT_EQ(trail.points().front().age, 0.0f);
}

TEST(TrailRenderer, HidingOrClearingDropsThePointsAndColoursEditTheGradientEnds) {
    Engine engine;
    SceneObject& o = engine.createScene("s").createObject("trail");
    TrailRenderer& trail = o.addComponent<TrailRenderer>();
    engine.step();
    o.setPosition({1, 0, 0});
    engine.step();
    ASSERT_EQ(trail.pointCount(), 2u);
    trail.clear();
    EXPECT_EQ(trail.pointCount(), 0u);

    engine.step();
    // Hiding drops the points at once, without waiting for a step. When the object comes back at x
    // = 5, the trail starts there with a single point, so no streak is drawn from its old place.
    o.setActive(false);
    EXPECT_EQ(trail.pointCount(), 0u);
    o.setPosition({5, 0, 0});
    o.setActive(true);
    engine.step();
    ASSERT_EQ(trail.pointCount(), 1u);
    EXPECT_TRUE(approximately(trail.points().front().position, Vec3(5, 0, 0)));

    trail.setStartColor(Color{1, 0, 0, 0.5f});
    trail.setEndColor(Color{0, 0, 1, 0.0f});
    EXPECT_EQ(trail.startColor(), (Color{1, 0, 0, 0.5f}));
    EXPECT_EQ(trail.endColor(), (Color{0, 0, 1, 0.0f}));
    // Halfway between the end colours (1, 0, 0, 0.5) and (0, 0, 1, 0): each channel is the mean,
    // so alpha is 0.25. The width below blends the same way, from 0.2 to 0 through 0.1.
    EXPECT_TRUE(sameColor(trail.colorAt(0.5f), Color{0.5f, 0, 0.5f, 0.25f}));
    trail.startWidth = 0.2f;
    trail.endWidth = 0.0f;
    EXPECT_NEAR(trail.widthAt(0.5f), 0.1f, 1e-6f);
}

// ---- rendering through the headless renderer -------------------------------------------

// A hidden photo stage as the casting game builds it: a holder with a
// character, filmed by a camera on a layer of its own into a 128 x 128
// render texture, next to a main scene seen by a camera that draws to the
// screen.
class PhotoStage : public ::testing::Test {
  protected:
    // The photo camera's culling mask and the character's layer mask both use this bit. The main
    // camera shows layer 0 only, which is what keeps the two scenes apart.
    static constexpr std::uint32_t kPhotoLayer = layerBit(8);

    // Runs after the member initialisers below, so the scene, the material and the render texture
    // already exist here. The camera and the character are both children of the stage: switching
    // the stage off stops the filming as well as hiding the subject.
    PhotoStage() {
        engine.addService<Screen>().width = 64;
        engine.findService<Screen>()->height = 96;
        render = &engine.addService<RenderSystem>(engine, std::make_unique<HeadlessRenderer>());

        stage = &scene.createObject("PhotoStage");
        stage->setPosition({100, 0, 0});
        SceneObject& camObj = scene.createObject("PhotoCamera", stage);
        camObj.setLocalPosition({0, 1, -3});
        photoCamera = &camObj.addComponent<Camera>();
        photoCamera->targetTexture = photo;
        photoCamera->cullingMask = kPhotoLayer;
        photoCamera->backgroundColor = Color{0.2f, 0.2f, 0.2f, 1};

        SceneObject& holder = scene.createObject("client", stage);
        character = &scene.createObject("Male", &holder);
        body = &character->addComponent<Renderer>();
        body->shape = MeshShape::Character;
        body->size = Vec3(0.6f, 1.8f, 0.4f);
        // Half the height of 1.8, which puts the feet at the object's origin and the head at y =
        // 1.8.
        body->center = Vec3(0, 0.9f, 0);
        body->sharedMaterial = characterMaterial;
        body->layerMask = kPhotoLayer;

        SceneObject& mainCam = scene.createObject("MainCamera");
        mainCam.setPosition({0, 1, -5});
        mainCamera = &mainCam.addComponent<Camera>();
        mainCamera->cullingMask = layerBit(0);
        mainCamera->isMain = true;
    }

    // Rebuilds the block from nothing, so no override of an earlier look survives. The change
    // reaches the picture with the next step.
    void dress(Color skin, float eyeShape = 0.0f) {
        block.clear();
        block.setColor("_SkinColor", skin);
        block.setVector("_Offsets_A", Vec4(eyeShape, 0, 0, 0));
        body->setPropertyBlock(block);
    }

    // Renders one frame and returns a copy of the photo's bytes, which later frames do not alter.
    std::vector<std::uint8_t> shoot() {
        engine.step();
        return photo->pixels();
    }

    // Fills a real texture of the given format, so the colour is turned into bytes by the engine's
    // own conversion and can be compared exactly with a rendered picture.
    std::vector<std::uint8_t> background(Color c, int w, int h, TextureFormat f) const {
        Texture t(w, h, f);
        t.fill(c);
        return t.pixels();
    }

    Engine engine;
    // Needs "engine" declared before it, as members are initialised in declaration order.
    Scene& scene = engine.createScene("game");
    RenderSystem* render = nullptr;
    std::shared_ptr<Material> characterMaterial = std::make_shared<Material>("Character");
    std::shared_ptr<RenderTexture> photo =
        std::make_shared<RenderTexture>(128, 128, TextureFormat::RGB24);
    PropertyBlock block;
    // These pointers do not own anything; the constructor takes them from the references that the
    // scene, the objects and addService() hand out.
    SceneObject* stage = nullptr;
    SceneObject* character = nullptr;
    Renderer* body = nullptr;
    Camera* photoCamera = nullptr;
    Camera* mainCamera = nullptr;
};

TEST_F(PhotoStage, DifferentOverridesGiveDifferentPicturesAndTheSameOnesTheSame) {
    dress(Color{0.9f, 0.7f, 0.6f, 1});
    const auto first = shoot();
    // The character fills the middle; the corners show the background.
    EXPECT_NE(photo->getPixel(64, 64), photo->getPixel(0, 0));
    // Two opposite corners must agree, since both lie outside the character on a flat background.
    EXPECT_EQ(photo->getPixel(0, 127), photo->getPixel(127, 0));

    struct Change {
        const char* name;
        Color skin;
        float eyeShape;
    };
    // Each change alters one value of the first look, so a difference in the picture can be traced
    // to that value alone.
    const Change changes[] = {
        {"skin colour", Color{0.4f, 0.25f, 0.2f, 1}, 0.0f},
        {"eye shape offset", Color{0.9f, 0.7f, 0.6f, 1}, 0.4f},
    };
    for (const Change& c : changes) {
        SCOPED_TRACE(c.name);
        dress(c.skin, c.eyeShape);
        EXPECT_NE(shoot(), first);
    }
    // Going back to the first look must give the same bytes several frames later: the picture
    // depends on the look, not on the frame number.
    dress(Color{0.9f, 0.7f, 0.6f, 1});
    EXPECT_EQ(shoot(), first);
}

TEST_F(PhotoStage, AnInactiveObjectDrawsNothing) {
    dress(Color{0.9f, 0.7f, 0.6f, 1});
    character->setActive(false);
    EXPECT_EQ(shoot(), background(photoCamera->backgroundColor, 128, 128, TextureFormat::RGB24));
    // The component is disabled before the object is switched on again, so from here on only the
    // disabled renderer keeps the picture empty.
    body->setEnabled(false);
    character->setActive(true);
    EXPECT_EQ(shoot(), background(photoCamera->backgroundColor, 128, 128, TextureFormat::RGB24));
    body->setEnabled(true);
    // The counter-check: with object and renderer both on, the character is back, so the empty
    // pictures were not due to a camera that never draws.
    EXPECT_NE(shoot(), background(photoCamera->backgroundColor, 128, 128, TextureFormat::RGB24));
}

TEST_F(PhotoStage, CullingMasksKeepThePhotoStageAndTheMainSceneApart) {
    dress(Color{0.9f, 0.7f, 0.6f, 1});
    const auto alone = shoot();

    // A main-scene wall right in front of the photo camera, and the main
    // camera moved to look straight at the photo character.
    SceneObject& wall = scene.createObject("wall");
    // Stands between the photo camera at z = -3 and the character at z = 0. At 10 x 10 units it
    // would fill the photo if the culling mask were ignored.
    wall.setPosition({100, 1, -1});
    Renderer& w = wall.addComponent<Renderer>();
    w.shape = MeshShape::Quad;
    w.size = Vec3(10, 10, 0);
    w.sharedMaterial = std::make_shared<Material>("Wall");
    w.sharedMaterial->setColor(Color{1, 0, 0, 1});
    // With the wall at z = -1 in between, the centre of the 64 x 96 screen shows red here. Once
    // the wall is hidden, the main camera faces the character directly, and only the mask keeps it
    // off the screen.
    mainCamera->object().setPosition({100, 1, -8});

    EXPECT_EQ(shoot(), alone);
    const Texture* screen = render->backend()->screenPixels();
    ASSERT_NE(screen, nullptr);
    EXPECT_EQ(screen->getPixel(32, 48), (Color{1, 0, 0, 1}));  // the wall, not the character

    wall.setActive(false);
    engine.step();
    // The screen texture obtained earlier is read again after another step, so the backend has to
    // redraw into the same object.
    EXPECT_EQ(screen->pixels(),
              background(mainCamera->backgroundColor, 64, 96, TextureFormat::RGBA32));
    EXPECT_EQ(render->counters().camerasRendered, 2u);
}

// A backend that does not draw the screen (a headless run nobody looks at)
// still gets every photograph, and the screen cameras cost nothing.
TEST_F(PhotoStage, WithoutAScreenOnlyCamerasWithATargetRender) {
    dress(Color{0.9f, 0.7f, 0.6f, 1});
    const auto withScreen = shoot();
    // The photo camera and the main camera; the main one drops out below when the screen is not
    // drawn.
    EXPECT_EQ(render->counters().camerasRendered, 2u);
    render->setBackend(
        std::make_unique<HeadlessRenderer>(HeadlessRenderer::Settings{.drawScreen = false}));
    EXPECT_EQ(shoot(), withScreen);
    EXPECT_EQ(render->counters().camerasRendered, 1u);
    EXPECT_EQ(render->backend()->screenPixels(), nullptr);

    // With nobody reading photographs either, nothing is drawn and the
    // target keeps the last picture while the subject changes.
    render->setBackend(std::make_unique<HeadlessRenderer>(
        HeadlessRenderer::Settings{.drawScreen = false, .drawTargets = false}));
    // A new look that would change the photo if anything were rendered, so equal bytes prove that
    // the target was left alone.
    dress(Color{0.1f, 0.3f, 0.9f, 1});
    EXPECT_EQ(shoot(), withScreen);
    EXPECT_EQ(render->counters().camerasRendered, 0u);
    // An explicit render is a reader.
    render->render(*photoCamera);
    // The call above draws at once, without a step and in spite of drawTargets being off, so the
    // new look finally appears.
    EXPECT_NE(photo->pixels(), withScreen);
}

TEST_F(PhotoStage, DrawOrderFollowsQueueThenDistance) {
    // Two overlapping quads in front of the main camera.
    auto quad = [&](const char* name, float z, Color c) -> Renderer& {
        SceneObject& o = scene.createObject(name);
        o.setPosition({0, 1, z});
        Renderer& r = o.addComponent<Renderer>();
        r.shape = MeshShape::Quad;
        r.size = Vec3(2, 2, 0);
        // Each quad has a material of its own because the render queue belongs to the material;
        // with a shared one both queues would change together.
        r.sharedMaterial = std::make_shared<Material>(name);
        r.sharedMaterial->setColor(c);
        return r;
    };
    const Color red{1, 0, 0, 1};
    const Color green{0, 1, 0, 1};
    Renderer& nearQuad = quad("near", 0.0f, red);
    Renderer& farQuad = quad("far", 2.0f, green);
    struct Case {
        int nearQueue, farQueue;
        int nearOrder, farOrder;
        Color centre;
    };
    // Later in the order means painted on top. Queue decides first, then sortingOrder, then
    // distance with the farther quad first. In the second case the far quad at z = 2 covers the
    // near one at z = 0, which a plain depth test would not allow. In the last case the queues are
    // equal and the far quad wins by its higher sorting order.
    const Case cases[] = {
        {2000, 2000, 0, 0, red},    // same queue: the nearer one is painted last
        {2000, 3000, 0, 0, green},  // a later queue draws on top whatever the distance
        {2450, 2000, 0, 0, red},   {3000, 3000, 1, 0, red},  // sorting order before distance
        {3000, 3000, 0, 1, green},
    };
    for (const Case& c : cases) {
        nearQuad.sharedMaterial->setRenderQueue(c.nearQueue);
        farQuad.sharedMaterial->setRenderQueue(c.farQueue);
        nearQuad.sortingOrder = c.nearOrder;
        farQuad.sortingOrder = c.farOrder;
        engine.step();
        EXPECT_EQ(render->backend()->screenPixels()->getPixel(32, 48), c.centre)
            << c.nearQueue << " " << c.farQueue << " " << c.nearOrder << " " << c.farOrder;
    }
}

TEST_F(PhotoStage, AMainTextureSwapShowsOnEveryRendererSharingTheMaterial) {
    auto face = std::make_shared<Material>("Face");
    face->setMainTexture(solidTexture(Color{1, 0, 0, 1}));
    for (float x : {-1.0f, 1.0f}) {
        SceneObject& o = scene.createObject("actor");
        o.setPosition({x, 1, 0});
        Renderer& r = o.addComponent<Renderer>();
        r.shape = MeshShape::Quad;
        r.size = Vec3(1, 1, 0);
        r.sharedMaterial = face;
    }
    engine.step();
    const Texture& screen = *render->backend()->screenPixels();
    // Finds each quad's centre on the screen through the camera itself, so the test does not
    // depend on the field of view. The cast in "at" then picks the pixel that contains the point.
    const Vec3 left = mainCamera->worldToScreenPoint({-1, 1, 0});
    const Vec3 right = mainCamera->worldToScreenPoint({1, 1, 0});
    auto at = [&](Vec3 p) { return screen.getPixel(static_cast<int>(p.x), static_cast<int>(p.y)); };
    EXPECT_EQ(at(left), (Color{1, 0, 0, 1}));
    EXPECT_EQ(at(right), (Color{1, 0, 0, 1}));

    // Written by name, not through setMainTexture(), yet it fills the same slot. The renderers are
    // not touched: they read the shared material again in the next frame.
    face->setTexture("_MainTex", solidTexture(Color{0, 0, 1, 1}));
    engine.step();
    EXPECT_EQ(at(left), (Color{0, 0, 1, 1}));
    EXPECT_EQ(at(right), (Color{0, 0, 1, 1}));
}

// The game's photograph tasks: dress and show the stage, wait for the frame
// to be rendered, then copy the render texture on the GPU (clipboard) or
// read it back (score window), and hide the stage again.
struct Photographer : Component {
    // The test sets these before starting a task. The tasks use the raw pointers again after the
    // wait, so what they point to must live until the task has ended.
    std::shared_ptr<RenderTexture> source;
    SceneObject* stage = nullptr;
    Texture* clipboardCopy = nullptr;
    Texture* readBack = nullptr;
    bool copied = false;

    // The stage has to be active before the wait, or its camera would not render in this frame.
    // Copying before the wait would pick up the previous picture. Hiding the stage afterwards also
    // stops its camera, so the photo stays as taken.
    Task takePhoto() {
        stage->setActive(true);
        co_await EndOfFrame{};
        copied = copyTexture(*source, *clipboardCopy);
        stage->setActive(false);
    }
    // Goes through the active render target instead of copying directly: readPixels() takes its
    // source from there, so the target has to be set first. It stays set when the task ends.
    Task takeEndPhoto() {
        stage->setActive(true);
        co_await EndOfFrame{};
        RenderSystem& rs = *engine().findService<RenderSystem>();
        rs.setActiveRenderTarget(source);
        rs.readPixels(RectInt{0, 0, source->width(), source->height()}, *readBack, 0, 0);
        readBack->apply();
        stage->setActive(false);
    }
};

TEST_F(PhotoStage, PhotographsAreTakenWithinTheFrameThatRendersThem) {
    stage->setActive(false);
    engine.step();
    Photographer& p = scene.createObject("GameManager").addComponent<Photographer>();
    // Matches the photo in size, format and level count, as copyTexture() demands; the differing
    // colour space does not matter. The second texture has another format and 8 levels, so it can
    // only be filled by reading back.
    Texture candidate(128, 128, TextureFormat::RGB24, 1, true);
    Texture endPhoto(128, 128, TextureFormat::RGBA32, 8);
    p.source = photo;
    p.stage = stage;
    p.clipboardCopy = &candidate;
    p.readBack = &endPhoto;

    dress(Color{0.4f, 0.25f, 0.2f, 1});
    p.startTask(p.takePhoto());
    engine.step();
    EXPECT_TRUE(p.copied);
    EXPECT_FALSE(stage->activeSelf());
    EXPECT_EQ(candidate.pixels(), photo->pixels());
    // Equal bytes alone could mean two empty pictures; this shows that the character was in the
    // frame when it was copied.
    EXPECT_NE(candidate.pixels(),
              background(photoCamera->backgroundColor, 128, 128, TextureFormat::RGB24));

    // The camera is part of the hidden stage, so the render texture keeps the
    // last photograph while nothing renders into it.
    const auto kept = photo->pixels();
    engine.stepFrames(3);
    EXPECT_EQ(photo->pixels(), kept);

    dress(Color{0.9f, 0.7f, 0.6f, 1});
    p.startTask(p.takeEndPhoto());
    engine.step();
    EXPECT_FALSE(stage->activeSelf());
    EXPECT_EQ(render->activeRenderTarget(), photo);
    // One photograph is one update, with readPixels() and apply() taken together.
    EXPECT_EQ(endPhoto.updateCount(), 1u);
    EXPECT_NE(photo->pixels(), kept);
    // Samples 15 rows by 19 columns, 285 pixels. The comparison goes through getPixel() because
    // the formats differ and the raw bytes could not match. The assertion ends the test at the
    // first mismatch, so a broken picture does not flood the output.
    for (int y = 0; y < 128; y += 9) {
        for (int x = 0; x < 128; x += 7) {
            ASSERT_EQ(endPhoto.getPixel(x, y), photo->getPixel(x, y)) << x << "," << y;
        }
    }
}

TEST(RenderSystem, ReadPixelsWithoutASourceIsLoggedAndReadsNothing) {
    Engine engine;
    // Created without a backend and without an active target, which covers both calls below.
    RenderSystem& rs = engine.addService<RenderSystem>(engine);
    Texture dst(4, 4);
    LogCapture log;
    EXPECT_EQ(rs.readPixels(RectInt{0, 0, 4, 4}, dst, 0, 0), 0);
    EXPECT_TRUE(log.contains("no active render target"));
    engine.step();  // no backend: nothing is drawn and nothing breaks
    EXPECT_EQ(rs.counters().camerasRendered, 0u);
}

// Every kind of renderer in one small scene, built the same way twice.
std::pair<std::vector<std::uint8_t>, std::vector<std::uint8_t>> renderMixedScene() {
    // The fixed seed makes the random start speeds, between 0.5 and 2, come out the same in both
    // runs.
    Engine engine(Engine::Settings{.seed = 42});
    engine.addService<Screen>().width = 48;
    engine.findService<Screen>()->height = 64;
    RenderSystem& rs =
        engine.addService<RenderSystem>(engine, std::make_unique<HeadlessRenderer>());
    Scene& scene = engine.createScene("s");
    auto rt = std::make_shared<RenderTexture>(32, 32);

    SceneObject& cam = scene.createObject("cam");
    cam.setPosition({0, 0, -6});
    scene.createObject("rtcam").addComponent<Camera>().targetTexture = rt;
    scene.find("rtcam")->setPosition({0, 0, -4});
    cam.addComponent<Camera>();

    auto mat = std::make_shared<Material>("m");
    mat->setColor(Color{0.3f, 0.6f, 0.9f, 1});
    SceneObject& ball = scene.createObject("ball");
    Renderer& sphere = ball.addComponent<Renderer>();
    sphere.shape = MeshShape::Sphere;
    sphere.size = Vec3(2.0f);
    sphere.sharedMaterial = mat;

    SceneObject& icon = scene.createObject("icon");
    icon.setPosition({1.5f, 1.5f, -1});
    SpriteRenderer& sr = icon.addComponent<SpriteRenderer>();
    // This sprite is given no texture. Its 1 x 1 pixel rect at 1 pixel per unit makes it one unit
    // wide and high.
    sr.sprite = std::make_shared<Sprite>();
    sr.sprite->name = "star";
    sr.sprite->rect = Vec4(0, 0, 1, 1);
    sr.sprite->pixelsPerUnit = 1.0f;

    SceneObject& fx = scene.createObject("fx");
    ParticleSystem& ps = fx.addComponent<ParticleSystem>(
        ParticleSystem::Settings{.startSpeed = {0.5f, 2.0f}, .startSize = 0.3f});
    // Puts 20 particles into the scene at once, so the picture does not hang on how many the
    // emission rate yields in ten frames.
    ps.emit(20);

    SceneObject& finger = scene.createObject("finger");
    TrailRenderer& trail = finger.addComponent<TrailRenderer>();
    trail.startWidth = 0.3f;
    trail.setStartColor(Color{1, 0, 0, 1});
    // Moves the finger by 0.3 a frame, from x = -2 to 0.7, so there is a trail to draw and the
    // particles get time to spread.
    for (int i = 0; i < 10; ++i) {
        finger.setPosition({-2.0f + 0.3f * static_cast<float>(i), -1.5f, 0});
        engine.step();
    }
    // Ball, icon, particles and trail are four renderers seen by two cameras, so a frame that
    // really draws them has to count more than four items.
    EXPECT_GT(rs.counters().itemsDrawn, 4u);
    // The pair receives copies of the bytes, which outlive the engine and its backend when the
    // function ends.
    return {rt->pixels(), rs.backend()->screenPixels()->pixels()};
}

// Each call builds its own engine, so equal pictures also mean that no state carries over from the
// first run into the second.
TEST(HeadlessRenderer, TheSameSceneRendersTheSamePixelsEveryRun) {
    const auto a = renderMixedScene();
    const auto b = renderMixedScene();
    EXPECT_EQ(a.first, b.first);
    EXPECT_EQ(a.second, b.second);
    // Not trivially equal: the pictures hold more than the background.
    const auto bg = a.second[0];
    EXPECT_TRUE(std::any_of(a.second.begin(), a.second.end(), [&](auto v) { return v != bg; }));
}

}  // namespace
}  // namespace engine
