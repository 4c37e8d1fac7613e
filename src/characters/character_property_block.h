#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "characters/character_settings.h"
#include "engine/animator.h"
#include "engine/component.h"
#include "engine/render.h"
#include "engine/task.h"
#include "shaders/character_shader.h"

namespace casting {

class People;

// A character's appearance as small numbers and flags, turned into
// per-renderer shader overrides so that every character shares one material.
class Character_PropertyBlock : public engine::Component, public engine::AnimatedProperties {
  public:
    std::shared_ptr<const Character_Settings> m_character_Settings;
    engine::Ref<engine::Renderer> m_renderer_body;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_nose;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_hair;
    bool m_isMale = true;
    std::int32_t m_skinColor = 0;
    std::int32_t m_noseStyle = 0;
    std::int32_t m_mouthExpresion = 0;
    bool m_blink = false;
    std::int32_t m_eyeColor = 0;
    std::int32_t m_eyeShape = 0;
    float m_eyeDirection_horizontal = 0.0f;
    float m_eyeDirection_vertical = 0.0f;
    std::int32_t m_hairColor = 0;
    std::int32_t m_hairStyle = 0;
    std::int32_t m_eyebrowType = 0;
    std::int32_t m_eyebrowExpression = 0;
    bool m_isDrunk = false;
    // Expressions the figure may show next, drawn ahead by the renderer.
    std::array<character_shader::Expression, 2> m_facesAhead{};

    void UpdatePropertyBlocks();
    void RandomizeCharacter(People* p = nullptr);
    void CreateCharacterFrom(const Character_PropertyBlock& p);
    void ChangeExpression(int mouthExpression, int eyebrowExpression);
    engine::Task Blink(int mouthExpression, int eyebrowExpression);
    void MouthExpressionHappy();
    void MouthExpressionSad();

    void onEnable() override;
    // Animation clips may drive the expression fields by name.
    bool setAnimatedFloat(std::string_view name, float value) override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    // The palette entry, clamped into the palette; a bad index is logged once
    // per palette so that a per-frame caller does not flood the log.
    const engine::Color* paletteColor(const std::vector<engine::Color>& palette, std::int32_t index,
                                      unsigned warnBit, const char* paletteName);
    void warnOnce(unsigned warnBit, const std::string& message);

    engine::PropertyBlock m_properties;  // working slot, reused
    unsigned m_warned = 0;
};

}  // namespace casting
