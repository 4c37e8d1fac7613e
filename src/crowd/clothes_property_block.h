#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "characters/character_settings.h"
#include "engine/component.h"
#include "engine/render.h"

namespace casting {

class People;

// A guest model's wardrobe: every garment is its own object, one style per
// group is shown and tinted from the shared clothing palette through a
// per-renderer override, so every garment shares one material. The fields are
// the whole state; UpdatePropertyBlocks() rebuilds the picture from them and
// stores the layering decisions (a dress clears bottoms, shirt and sweater; a
// sweater clears shirt and front top).
class Clothes_PropertyBlock : public engine::Component {
  public:
    // The bottoms are records so that they can be listed.
    struct Clothes {
        engine::Ref<engine::Renderer> m_renderer_bottoms;
    };

    // The free colour draws of RandomColor stop below this.
    static constexpr std::int32_t NOCOLORS = 12;

    // m_clothesColors is the palette; every colour field indexes it.
    std::shared_ptr<const Character_Settings> m_character_Settings;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_topsFront;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_topsPost;
    std::int32_t shortIndex = -1;
    std::vector<Clothes> m_renderer_bottoms;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_shoes;
    // Two are expected: style 2 wears both.
    std::vector<engine::Ref<engine::Renderer>> m_renderer_accesories;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_dresses;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_hats;
    std::vector<engine::Ref<engine::Renderer>> m_renderer_lssweater;

    std::int32_t m_color_topFront = 0;
    std::int32_t m_style_topFront = 0;
    std::int32_t m_color_topPost = 0;
    std::int32_t m_style_topPost = 0;
    // The sweater wears the shirt colour.
    std::int32_t m_style_lsSweater = -1;
    std::int32_t m_color_bottom = 0;
    std::int32_t m_style_bottom = 0;
    std::int32_t m_color_shoes = 0;
    std::int32_t m_style_shoes = 0;
    std::int32_t m_color_accesories = 0;
    std::int32_t m_style_accesories = 0;
    std::int32_t m_color_dresses = 0;
    std::int32_t m_style_dresses = 0;
    std::int32_t m_color_hat = 0;
    std::int32_t m_style_hat = 0;

    // The guest on the parent object; set when enabled, kept for scene tools.
    engine::Ref<People> myCharacter;

    void UpdatePropertyBlocks();
    void RandomizeCharacter();
    void RandomColor();
    void ColorFromBlazer(int color);
    void OnlyTheseColors(std::span<const int> col);
    void SetEdgy(bool isOn);

    void SetTopFront(int style);
    void SetTopPost(int style);
    void SetLongSleeveSwater(int style);
    void SetBottoms(int style);
    void SetShoes(int style);
    void SetHat(int style);
    void SetAccesories(int style);

    void OverrideShirtColor(int color);
    void OverrideShoeColor(int color);
    void OverrideShortsColor(int color);
    void OverrideDressColor(int color);
    void OverrideBlazerColor(int color);
    void OverrideHatColor(int color);

    void onEnable() override;

  protected:
    void registerOperations() override;
    void remapRefs(engine::RefRemapper& remap) override;

  private:
    // A fresh block with the group's tint and channel switch. An out-of-range
    // colour is clamped into the palette and logged.
    const engine::PropertyBlock& groupBlock(std::int32_t color, const char* field,
                                            engine::Vec4 channel);
    // Shows the renderer at `style` and hides the others; returns it when it
    // is in range (and set), else null.
    engine::Renderer* showOnly(std::span<const engine::Ref<engine::Renderer>> renderers,
                               std::int32_t style, const char* group);
    std::int32_t basicBottomColor();
    std::int32_t paletteSize() const;
    static int countOf(std::size_t n) { return static_cast<int>(n); }

    engine::PropertyBlock m_properties;  // working slot, refilled per group
    std::vector<engine::Ref<engine::Renderer>> m_bottomsScratch;
};

}  // namespace casting
