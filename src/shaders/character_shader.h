#pragma once

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/math.h"
#include "engine/render.h"

// The character shader's parameters: what the appearance component writes on
// a character's renderers and what a renderer drawing characters reads back.
// One definition for both sides, so neither can drift from the other.
namespace character_shader {

// The body renderer's parameters.
inline constexpr engine::PropertyId kSkinColor = engine::propertyId("_SkinColor");
inline constexpr engine::PropertyId kBlushOverlayColor = engine::propertyId("_BlushOverlayColor");
inline constexpr engine::PropertyId kIrisColor = engine::propertyId("_IrisColor");
inline constexpr engine::PropertyId kEyebrowsColor = engine::propertyId("_EyebrowsColor");
inline constexpr engine::PropertyId kOffsetsA = engine::propertyId("_Offsets_A");
inline constexpr engine::PropertyId kOffsetsB = engine::propertyId("_Offsets_B");
inline constexpr engine::PropertyId kDrunk = engine::propertyId("_Drunk");
// The nose's and the hair's one parameter: the skin or drunk-nose colour on
// the nose, the hair colour on the hair.
inline constexpr engine::PropertyId kMainColor = engine::kMainColorProperty;

// Eye shape, mouth and eyebrow type are tiles in fifths; the eyebrow
// expression in quarters.
inline constexpr int kTiles = 5;
inline constexpr float kTileStep = 0.2f;
inline constexpr int kEyebrowExpressions = 4;
inline constexpr float kEyebrowExpressionStep = 0.25f;

// The face as the shader's offsets and switches carry it.
struct Face {
    int eyeShape = 0;  // 0..4
    bool blink = false;
    float gazeX = 0.0f;  // raw, -1..1
    float gazeY = 0.0f;
    bool male = true;
    int mouth = 0;              // 0..4: 3 sad, 4 happy
    int eyebrowType = 0;        // 0..4
    int eyebrowExpression = 0;  // 0 idle, 1 angry, 2 sad, 3 surprised
    bool drunk = false;
    friend bool operator==(const Face&, const Face&) = default;
};

// The index is converted first, so the product is a float product.
constexpr float tileOffset(int index, float step) {
    return static_cast<float>(index) * step;
}
// The nearest tile, kept inside the tile count: an offset no writer produces
// (a hand-edited material, a NaN) still names a tile that exists.
inline int tileIndex(float offset, float step, int count) {
    if (!std::isfinite(offset)) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::lround(offset / step)), 0, count - 1);
}
constexpr float switchValue(bool on) {
    return on ? 1.0f : 0.0f;
}
constexpr bool switchOn(float value) {
    return value >= 0.5f;
}

// "_Offsets_A": eye shape, blink, horizontal and vertical gaze.
inline engine::Vec4 offsetsA(const Face& f) {
    return {tileOffset(f.eyeShape, kTileStep), switchValue(f.blink), f.gazeX, f.gazeY};
}
// "_Offsets_B": male switch, mouth, eyebrow type, eyebrow expression.
inline engine::Vec4 offsetsB(const Face& f) {
    return {switchValue(f.male), tileOffset(f.mouth, kTileStep),
            tileOffset(f.eyebrowType, kTileStep),
            tileOffset(f.eyebrowExpression, kEyebrowExpressionStep)};
}

// Sets the face's three parameters; the colours are set beside it.
inline void writeFace(engine::PropertyBlock& block, const Face& f) {
    block.setVector(kOffsetsA, offsetsA(f));
    block.setVector(kOffsetsB, offsetsB(f));
    block.setFloat(kDrunk, switchValue(f.drunk));
}

// "_FacesAhead" on the body: two expressions the figure may show next (the
// director's and the client's at the hire), mouth and eyebrow expression
// each as "_Offsets_B" carries them, so a renderer can draw those faces
// before they are needed. An expression with a negative mouth is none.
inline constexpr engine::PropertyId kFacesAhead = engine::propertyId("_FacesAhead");

struct Expression {
    int mouth = -1;  // 0..4, negative: none
    int eyebrowExpression = 0;
    friend bool operator==(const Expression&, const Expression&) = default;
};

inline engine::Vec4 facesAhead(Expression a, Expression b) {
    auto mouth = [](Expression e) { return e.mouth < 0 ? -1.0f : tileOffset(e.mouth, kTileStep); };
    return {mouth(a), tileOffset(std::max(a.eyebrowExpression, 0), kEyebrowExpressionStep),
            mouth(b), tileOffset(std::max(b.eyebrowExpression, 0), kEyebrowExpressionStep)};
}

// A mouth that is not a number is none too.
inline std::array<Expression, 2> readFacesAhead(engine::Vec4 v) {
    auto read = [](float mouth, float brows) {
        Expression e;
        if (mouth >= 0.0f) {
            e.mouth = tileIndex(mouth, kTileStep, kTiles);
            e.eyebrowExpression = tileIndex(brows, kEyebrowExpressionStep, kEyebrowExpressions);
        }
        return e;
    };
    return {read(v.x, v.y), read(v.z, v.w)};
}

// The face from the three parameters' values; a gaze that is not a number
// looks ahead.
inline Face readFace(engine::Vec4 a, engine::Vec4 b, float drunk) {
    Face f;
    f.eyeShape = tileIndex(a.x, kTileStep, kTiles);
    f.blink = switchOn(a.y);
    f.gazeX = std::isfinite(a.z) ? a.z : 0.0f;
    f.gazeY = std::isfinite(a.w) ? a.w : 0.0f;
    f.male = switchOn(b.x);
    f.mouth = tileIndex(b.y, kTileStep, kTiles);
    f.eyebrowType = tileIndex(b.z, kTileStep, kTiles);
    f.eyebrowExpression = tileIndex(b.w, kEyebrowExpressionStep, kEyebrowExpressions);
    f.drunk = switchOn(drunk);
    return f;
}

}  // namespace character_shader
