#pragma once

#include <cstdint>
#include <memory>

#include "engine/texture.h"
#include "gameplay/levels.h"

namespace casting {

// One generated candidate. Records are shared between the candidate list and
// the selection list, never copied, so a new emotion shows through both. The
// photograph is owned by the record and released with it.
struct Actor {
    Actor(ActingType emotion_, std::int32_t age_, Gender gender_, std::int32_t skinColor_,
          std::int32_t noseStyle_, std::int32_t eyeColor_, std::int32_t eyeShape_,
          std::int32_t hairColor_, std::int32_t hairStyle_, std::int32_t eyebrowType_,
          bool correctAge_, bool correctGender_)
        : photoTexture(
              std::make_shared<engine::Texture>(128, 128, engine::TextureFormat::RGB24, 1, true)),
          emotion(emotion_),
          age(age_),
          gender(gender_),
          skinColor(skinColor_),
          noseStyle(noseStyle_),
          eyeColor(eyeColor_),
          eyeShape(eyeShape_),
          hairColor(hairColor_),
          hairStyle(hairStyle_),
          eyebrowType(eyebrowType_),
          correctAge(correctAge_),
          correctGender(correctGender_) {}

    bool meetsClipboard() const { return correctAge && correctGender; }

    // Created first, as the photograph exists before the record is filled.
    std::shared_ptr<engine::Texture> photoTexture;
    ActingType emotion;
    std::int32_t age;
    Gender gender;
    std::int32_t skinColor;
    std::int32_t noseStyle;
    std::int32_t eyeColor;
    std::int32_t eyeShape;
    std::int32_t hairColor;
    std::int32_t hairStyle;
    std::int32_t eyebrowType;
    bool correctAge;
    bool correctGender;
};

using ActorPtr = std::shared_ptr<Actor>;

// Appearance ranges the generator draws from; they match the palettes' and
// the character models' variant counts.
inline constexpr int kSkinColors = 8;
inline constexpr int kNoseStyles = 4;
inline constexpr int kEyeColors = 10;
inline constexpr int kEyeShapes = 5;
inline constexpr int kHairColors = 14;
inline constexpr int kHairStyles = 3;
inline constexpr int kEyebrowTypes = 5;

}  // namespace casting
