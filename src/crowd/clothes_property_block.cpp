/*
 * Turns the style and colour numbers of a guest's clothes into renderers that are shown, hidden
 * and tinted. The setters and random pickers write those numbers and, except for
 * ColorFromBlazer(), end in UpdatePropertyBlocks(), which walks the garment groups in a fixed
 * order. The order matters because the dress and sweater steps rewrite style fields that later
 * steps read, and the rewritten values stay stored. Within a group, groupBlock() fills the one
 * shared property block, showOnly() picks the renderer and apply() hands the block to it before
 * the next group refills it.
 */
#include "crowd/clothes_property_block.h"

#include <string>

#include "characters/character_property_block.h"
#include "crowd/people.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"

namespace casting {

namespace {

constexpr engine::PropertyId kMainColor = engine::propertyId("_MainColor");
constexpr engine::PropertyId kSelectedChannel = engine::propertyId("_SelectedChannel");
// Tops (dress, shirt, sweater, front top) use the first channel of the
// clothing texture, everything else the second.
constexpr engine::Vec4 kTopChannel{1, 0, 0, 0};
constexpr engine::Vec4 kBottomChannel{0, 1, 0, 0};

// Accepts null because showOnly() returns null when the group has nothing to show; the tint is
// then simply dropped.
void apply(engine::Renderer* renderer, const engine::PropertyBlock& block) {
    if (renderer != nullptr) {
        renderer->setPropertyBlock(block);
    }
}

}  // namespace

// Reports 0 when no settings are assigned, so callers need no null check of their own.
std::int32_t Clothes_PropertyBlock::paletteSize() const {
    return m_character_Settings ? countOf(m_character_Settings->m_clothesColors.size()) : 0;
}

// Needs m_character_Settings to be set, which UpdatePropertyBlocks() checks first. The result
// refers to m_properties, so it must be applied before the next call, which overwrites it.
const engine::PropertyBlock& Clothes_PropertyBlock::groupBlock(std::int32_t color,
                                                               const char* field,
                                                               engine::Vec4 channel) {
    // Without this, an empty palette would leave the previous group's tint in the block.
    m_properties.clear();
    const auto& palette = m_character_Settings->m_clothesColors;
    if (palette.empty()) {
        engine::Log::write("Clothes_PropertyBlock: the clothing palette m_clothesColors is empty");
    } else {
        std::int32_t index = color;
        if (index < 0 || index >= countOf(palette.size())) {
            // With 12 colours, 15 becomes 11 and -3 becomes 0. Only the local index is clamped;
            // the colour field keeps its value, so the message returns on each update until the
            // field changes.
            index = index < 0 ? 0 : countOf(palette.size()) - 1;
            engine::Log::write("Clothes_PropertyBlock: " + std::string(field) + " = " +
                               std::to_string(color) + " is outside the palette of " +
                               std::to_string(palette.size()) + " colours; using " +
                               std::to_string(index));
        }
        m_properties.setColor(kMainColor, palette[static_cast<std::size_t>(index)]);
    }
    // Set even when the palette is empty, so the garment still reads its own channel of the
    // texture.
    m_properties.setVector(kSelectedChannel, channel);
    return m_properties;
}

// Walks the whole group instead of stopping at the match, since the garment shown before must be
// switched off. With three renderers and style 1, slots 0 and 2 go off and slot 1 on. A negative
// style or one past the end hides the group and returns null, as does a chosen slot without a
// renderer.
engine::Renderer* Clothes_PropertyBlock::showOnly(
    std::span<const engine::Ref<engine::Renderer>> renderers, std::int32_t style,
    const char* group) {
    engine::Renderer* shown = nullptr;
    for (std::size_t i = 0; i < renderers.size(); ++i) {
        engine::Renderer* r = renderers[i].get();
        if (r == nullptr) {
            engine::Log::write("Clothes_PropertyBlock: " + std::string(group) + " slot " +
                               std::to_string(i) + " has no renderer");
            continue;
        }
        // The sign is tested before the cast, because a negative style cast to size_t would become
        // a huge number.
        const bool on = style >= 0 && static_cast<std::size_t>(style) == i;
        r->object().setActive(on);
        if (on) {
            shown = r;
        }
    }
    return shown;
}

// Safe to repeat: a second pass over unchanged fields gives the same picture. Styles cleared here
// are not remembered, so taking off a dress leaves the bottoms at -1 until a style is set again.
void Clothes_PropertyBlock::UpdatePropertyBlocks() {
    if (!m_character_Settings) {
        return;
    }

    // 1. Dress: a worn dress clears what it covers, even a style past the end.
    {
        const auto& block = groupBlock(m_color_dresses, "m_color_dresses", kTopChannel);
        apply(showOnly(m_renderer_dresses, m_style_dresses, "dress"), block);
        // Tests the style rather than the renderer showOnly() returned, so a dress style past the
        // end still clears the rest. With dress 0, shirt 3, bottoms 2 and sweater 1, all three
        // become -1 here, and the next step turns the shirt into 0. The front top is left alone.
        if (m_style_dresses >= 0 && !m_renderer_dresses.empty()) {
            m_style_bottom = -1;
            m_style_topPost = -1;
            m_style_lsSweater = -1;
        }
    }

    // 2. Shirt and sweater: a sweater replaces shirt and front top; without
    // one there is always a shirt (shirt 0 under a dress).
    if (m_style_lsSweater >= 0) {
        // The shirt must be exactly -1 here so that showOnly() hides it. It also means that once
        // the sweater is taken off, the other branch puts on shirt 0, not the shirt worn before.
        m_style_topPost = -1;
        m_style_topFront = -1;
    } else if (m_style_topPost == -1) {
        m_style_topPost = 0;
    }
    {
        // One block serves both calls, which is how the sweater gets the shirt colour. At most one
        // of the two groups has a style of 0 or more at this point.
        const auto& block = groupBlock(m_color_topPost, "m_color_topPost", kTopChannel);
        apply(showOnly(m_renderer_topsPost, m_style_topPost, "shirt"), block);
        apply(showOnly(m_renderer_lssweater, m_style_lsSweater, "sweater"), block);
    }

    // 3. Front top.
    {
        // Has to follow the sweater step, which may just have set m_style_topFront to -1.
        const auto& block = groupBlock(m_color_topFront, "m_color_topFront", kTopChannel);
        apply(showOnly(m_renderer_topsFront, m_style_topFront, "front top"), block);
    }

    // 4. Bottoms, held in records.
    {
        // showOnly() takes a span of plain references, so they are copied out of the records
        // first. The scratch vector is a member so that its storage is reused from one update to
        // the next.
        m_bottomsScratch.clear();
        for (const Clothes& c : m_renderer_bottoms) {
            m_bottomsScratch.push_back(c.m_renderer_bottoms);
        }
        const auto& block = groupBlock(m_color_bottom, "m_color_bottom", kBottomChannel);
        apply(showOnly(m_bottomsScratch, m_style_bottom, "bottoms"), block);
    }

    // 5. Shoes.
    {
        const auto& block = groupBlock(m_color_shoes, "m_color_shoes", kBottomChannel);
        apply(showOnly(m_renderer_shoes, m_style_shoes, "shoes"), block);
    }

    // 6. Accessories: style 2 wears both.
    {
        const auto& block = groupBlock(m_color_accesories, "m_color_accesories", kBottomChannel);
        const std::int32_t style = m_style_accesories;
        // Does not use showOnly(), which can show one renderer at most, while style 2 must show
        // two. Empty slots are skipped without a message.
        for (std::size_t i = 0; i < m_renderer_accesories.size(); ++i) {
            if (engine::Renderer* r = m_renderer_accesories[i].get()) {
                r->object().setActive(style == 2 ||
                                      (style >= 0 && static_cast<std::size_t>(style) == i));
            }
        }
        auto tint = [&](std::size_t i) {
            if (i < m_renderer_accesories.size()) {
                apply(m_renderer_accesories[i].get(), block);
            } else {
                engine::Log::write("Clothes_PropertyBlock: accessory style " +
                                   std::to_string(style) + " needs accessory " + std::to_string(i) +
                                   ", but there are only " +
                                   std::to_string(m_renderer_accesories.size()));
            }
        };
        // Styles beyond the count are ignored without a message. A style equal to the count
        // passes, so with one accessory style 1 reaches tint(1), which logs that the accessory is
        // lacking.
        if (style >= 0 && style <= countOf(m_renderer_accesories.size())) {
            if (style == 2) {
                tint(0);
                tint(1);
            } else if (style == 0 || style == 1) {
                tint(static_cast<std::size_t>(style));
            }
        }
    }

    // 7. Hat: a worn hat re-applies the face, which sits on the same model.
    {
        const auto& block = groupBlock(m_color_hat, "m_color_hat", kBottomChannel);
        // The face is refreshed only when a hat is really shown, and after the hat has its tint.
        // An object without a Character_PropertyBlock just skips that step.
        if (engine::Renderer* hat = showOnly(m_renderer_hats, m_style_hat, "hat")) {
            apply(hat, block);
            if (auto* face = object().getComponent<Character_PropertyBlock>()) {
                face->UpdatePropertyBlocks();
            }
        }
    }
}

// Leaves the dress, hat and sweater as they are, so the update at the end can still overrule the
// draws: a worn sweater clears the shirt and front top picked here.
void Clothes_PropertyBlock::RandomizeCharacter() {
    engine::Random& random = engine().random();
    const std::int32_t colors = paletteSize();
    m_color_topFront = random.rangeInt(0, colors);
    m_color_topPost = random.rangeInt(0, colors);
    m_color_bottom = random.rangeInt(0, colors);
    m_color_shoes = random.rangeInt(0, colors);
    m_color_accesories = random.rangeInt(0, colors);
    // The upper bound of rangeInt is excluded. Starting at -1 allows no front top, while shirt,
    // bottoms and shoes start at 0 and so are always drawn as worn.
    m_style_topFront = random.rangeInt(-1, countOf(m_renderer_topsFront.size()));
    m_style_topPost = random.rangeInt(0, countOf(m_renderer_topsPost.size()));
    m_style_bottom = random.rangeInt(0, countOf(m_renderer_bottoms.size()));
    m_style_shoes = random.rangeInt(0, countOf(m_renderer_shoes.size()));
    // The extra 1 brings in the style for both: with two accessories the draw gives -1, 0, 1 or 2.
    m_style_accesories = random.rangeInt(-1, countOf(m_renderer_accesories.size()) + 1);
    UpdatePropertyBlocks();
}

std::int32_t Clothes_PropertyBlock::basicBottomColor() {
    // 0, 1, 2 or 10: the colours that go with everything.
    const std::int32_t b = engine().random().rangeInt(0, 4);
    return b == 3 ? 10 : b;
}

// The outermost top leads and the rest follows it, so that at most a few pieces have a strong
// colour. It reads m_style_topFront as stored, before the update at the end can change it.
void Clothes_PropertyBlock::RandomColor() {
    engine::Random& random = engine().random();
    if (m_style_topFront != -1) {
        m_color_topFront = random.rangeInt(0, NOCOLORS);
        // For a front top of 0 to 2 the shirt is free and the shoes match the front top. For 3 to
        // 11 the others are held to colours 0 and 1: a draw of 7 gives bottoms 1, shoes 0 and a
        // shirt of 0 or 1 with equal odds.
        if (m_color_topFront <= 2) {
            m_color_topPost = random.rangeInt(0, NOCOLORS);
            m_color_bottom = basicBottomColor();
            m_color_shoes = m_color_topFront;
        } else {
            const std::int32_t c = random.rangeInt(0, 10);
            m_color_bottom = 1;
            m_color_topPost = c > 4 ? 1 : 0;
            m_color_shoes = 0;
        }
    } else {
        // Here the draw includes 12. A shirt of 3 or more gets basic bottoms, and shoes that are 0
        // or match it with equal odds; a shirt of 0 to 2 gets bottoms from 3 to 12 and shoes 0.
        m_color_topPost = random.rangeInt(0, NOCOLORS + 1);
        if (m_color_topPost >= 3) {
            m_color_bottom = basicBottomColor();
            const std::int32_t c = random.rangeInt(0, 10);
            m_color_shoes = c < 5 ? 0 : m_color_topPost;
        } else {
            m_color_bottom = random.rangeInt(3, NOCOLORS + 1);
            m_color_shoes = 0;
        }
    }
    UpdatePropertyBlocks();
}

// Follows the scheme of RandomColor() with the leading colour given, except that a basic front top
// also sets the shirt to the same colour. It only stores colours; they show at the next
// UpdatePropertyBlocks().
void Clothes_PropertyBlock::ColorFromBlazer(int color) {
    engine::Random& random = engine().random();
    const bool basic = color >= 0 && color <= 2;
    if (m_style_topFront != -1) {
        m_color_topFront = color;
        if (basic) {
            m_color_topPost = color;
            m_color_bottom = basicBottomColor();
            m_color_shoes = color;
        } else {
            const std::int32_t c = random.rangeInt(0, 10);
            m_color_topPost = c > 4 ? 1 : 0;
            m_color_bottom = 1;
            m_color_shoes = 0;
        }
    } else {
        m_color_topPost = color;
        // A colour below 0 or above 12 matches neither branch, so bottoms and shoes keep their
        // colours and only the shirt changes.
        if (color >= 3 && color <= NOCOLORS) {
            m_color_bottom = basicBottomColor();
            const std::int32_t c = random.rangeInt(0, 10);
            m_color_shoes = c < 5 ? 0 : color;
        } else if (basic) {
            m_color_bottom = random.rangeInt(3, NOCOLORS + 1);
            m_color_shoes = 0;
        }
    }
}

// Each piece is drawn on its own, so pieces may share a colour, and a colour listed twice is twice
// as likely. The dress takes the bottoms' draw. Hat and accessories keep their colours.
void Clothes_PropertyBlock::OnlyTheseColors(std::span<const int> col) {
    if (col.empty()) {
        engine::Log::write("Clothes_PropertyBlock: OnlyTheseColors needs at least one colour");
        return;
    }
    engine::Random& random = engine().random();
    const int n = countOf(col.size());
    const int shoes = random.rangeInt(0, n);
    const int bottom = random.rangeInt(0, n);
    const int shirt = random.rangeInt(0, n);
    const int front = random.rangeInt(0, n);
    m_color_shoes = col[static_cast<std::size_t>(shoes)];
    m_color_bottom = col[static_cast<std::size_t>(bottom)];
    m_color_dresses = m_color_bottom;
    m_color_topPost = col[static_cast<std::size_t>(shirt)];
    m_color_topFront = col[static_cast<std::size_t>(front)];
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::SetEdgy(bool isOn) {
    RandomizeCharacter();
    if (isOn) {
        m_style_shoes = 0;
        m_style_accesories = 0;
        // Starts at 0, unlike the draw in RandomizeCharacter(), so that a front top is worn and
        // RandomColor() takes its front-top branch.
        m_style_topFront = engine().random().rangeInt(0, countOf(m_renderer_topsFront.size()));
        RandomColor();
        // Must come after RandomColor(), which draws this field itself. Bottoms and shoes still
        // follow the colour drawn there: a draw of 7 leaves bottoms 1 and shoes 0 under the white
        // top.
        m_color_topFront = 1;  // white
    }
    // RandomColor() has already painted the colour it drew, so another pass is needed to show the
    // white.
    UpdatePropertyBlocks();
}

// As in the other style setters, a style past the end is ignored and the current one stays, while
// a negative one is accepted and hides the group. The update runs either way.
void Clothes_PropertyBlock::SetTopFront(int style) {
    if (style < countOf(m_renderer_topsFront.size())) {
        m_style_topFront = style;
    }
    UpdatePropertyBlocks();
}

// The update may overrule the choice: -1 turns back into shirt 0 when no sweater is worn, and
// under a sweater the shirt is cleared again.
void Clothes_PropertyBlock::SetTopPost(int style) {
    if (style < countOf(m_renderer_topsPost.size())) {
        m_style_topPost = style;
    }
    UpdatePropertyBlocks();
}

// Has no lasting effect while a dress is worn, because the dress step sets the sweater back to -1.
// Otherwise a style of 0 or more also clears the stored shirt and front top.
void Clothes_PropertyBlock::SetLongSleeveSwater(int style) {
    if (style < countOf(m_renderer_lssweater.size())) {
        m_style_lsSweater = style;
    }
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::SetBottoms(int style) {
    if (style < countOf(m_renderer_bottoms.size())) {
        m_style_bottom = style;
    }
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::SetShoes(int style) {
    if (style < countOf(m_renderer_shoes.size())) {
        m_style_shoes = style;
    }
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::SetHat(int style) {
    if (style < countOf(m_renderer_hats.size())) {
        m_style_hat = style;
    }
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::SetAccesories(int style) {
    // One past the count: with two accessories, 2 wears both.
    if (style < countOf(m_renderer_accesories.size()) + 1) {
        m_style_accesories = style;
    }
    UpdatePropertyBlocks();
}

// Colours are stored unchecked here and in the other overrides; groupBlock() clamps them when
// painting. This one also recolours a worn sweater.
void Clothes_PropertyBlock::OverrideShirtColor(int color) {
    m_color_topPost = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::OverrideShoeColor(int color) {
    m_color_shoes = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::OverrideShortsColor(int color) {
    m_color_bottom = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::OverrideDressColor(int color) {
    m_color_dresses = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::OverrideBlazerColor(int color) {
    m_color_topFront = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::OverrideHatColor(int color) {
    m_color_hat = color;
    UpdatePropertyBlocks();
}

void Clothes_PropertyBlock::onEnable() {
    engine::SceneObject* parent = object().parent();
    myCharacter = parent != nullptr ? parent->getComponent<People>() : nullptr;
    // A model lacking shirts or bottoms is left as the scene has it until something else calls for
    // an update.
    if (!m_renderer_topsPost.empty() && !m_renderer_bottoms.empty()) {
        UpdatePropertyBlocks();
    }
}

void Clothes_PropertyBlock::registerOperations() {
    using C = Clothes_PropertyBlock;
    addOperation("UpdatePropertyBlocks", &C::UpdatePropertyBlocks);
    addOperation("RandomizeCharacter", &C::RandomizeCharacter);
    // The same method under a second name, with a space; callers may use either string, so both
    // have to stay.
    addOperation("Randomize Character", &C::RandomizeCharacter);
    addOperation("RandomColor", &C::RandomColor);
    addOperation("ColorFromBlazer", &C::ColorFromBlazer);
    addOperation("SetEdgy", &C::SetEdgy);
    addOperation("SetTopFront", &C::SetTopFront);
    addOperation("SetTopPost", &C::SetTopPost);
    addOperation("SetLongSleeveSwater", &C::SetLongSleeveSwater);
    addOperation("SetBottoms", &C::SetBottoms);
    addOperation("SetShoes", &C::SetShoes);
    addOperation("SetHat", &C::SetHat);
    addOperation("SetAccesories", &C::SetAccesories);
    addOperation("OverrideShirtColor", &C::OverrideShirtColor);
    addOperation("OverrideShoeColor", &C::OverrideShoeColor);
    addOperation("OverrideShortsColor", &C::OverrideShortsColor);
    addOperation("OverrideDressColor", &C::OverrideDressColor);
    addOperation("OverrideBlazerColor", &C::OverrideBlazerColor);
    addOperation("OverrideHatColor", &C::OverrideHatColor);
}

// A new renderer reference field has to be added here as well. m_bottomsScratch is left out
// because it is refilled from m_renderer_bottoms before each use.
void Clothes_PropertyBlock::remapRefs(engine::RefRemapper& remap) {
    remap(m_renderer_topsFront);
    remap(m_renderer_topsPost);
    for (Clothes& c : m_renderer_bottoms) {
        remap(c.m_renderer_bottoms);
    }
    remap(m_renderer_shoes);
    remap(m_renderer_accesories);
    remap(m_renderer_dresses);
    remap(m_renderer_hats);
    remap(m_renderer_lssweater);
    remap(myCharacter);
}

}  // namespace casting
