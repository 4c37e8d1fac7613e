/*
 * Turns a character's indices and flags into shader overrides for three groups of renderers: body,
 * nose and hair. The other methods only change fields; UpdatePropertyBlocks turns them into
 * colours and face values, and most of the changing methods call it last. setAnimatedFloat does
 * not, so its caller's values wait for the next update. One working property block, m_properties,
 * is cleared and refilled for each group in turn, so the order within a group matters: clear,
 * fill, then hand to the renderer. Bad indices never stop an update; they are clamped or leave a
 * part hidden, with one log line per kind.
 */
#include "characters/character_property_block.h"

#include <algorithm>

#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/log.h"
#include "engine/scene_object.h"
#include "shaders/character_shader.h"

namespace casting {
namespace {

namespace shader = character_shader;

// Bits of m_warned: one per palette, then one per renderer group.
enum WarnBit : unsigned {
    // The body and the sober nose share this bit, so a bad skin index is logged once for
    // m_skinColors although two groups read it.
    kWarnSkin = 1u << 0,
    kWarnBlush = 1u << 1,
    kWarnDrunkNose = 1u << 2,
    kWarnEyes = 1u << 3,
    kWarnHair = 1u << 4,
    kWarnNoseStyle = 1u << 5,
    kWarnHairStyle = 1u << 6,
};

// Switches the renderer's whole scene object, not just the renderer; an unset reference is
// skipped.
void setShown(const engine::Ref<engine::Renderer>& r, bool shown) {
    if (engine::Renderer* renderer = r.get()) {
        renderer->object().setActive(shown);
    }
}

}  // namespace

void Character_PropertyBlock::warnOnce(unsigned warnBit, const std::string& message) {
    if ((m_warned & warnBit) != 0) {
        return;
    }
    // Bits are never cleared here, so a warning stays silent for the component's lifetime even if
    // the field is corrected and goes wrong again.
    m_warned |= warnBit;
    engine::Log::configError("Character_PropertyBlock on '" + object().name() + "': " + message);
}

const engine::Color* Character_PropertyBlock::paletteColor(
    const std::vector<engine::Color>& palette, std::int32_t index, unsigned warnBit,
    const char* paletteName) {
    // Must come before the clamp: with no entries last would be -1, and std::clamp needs its lower
    // bound not to exceed the upper one.
    if (palette.empty()) {
        warnOnce(warnBit, std::string(paletteName) + " is empty; its colour is left out");
        return nullptr;
    }
    const auto last = static_cast<std::int32_t>(palette.size()) - 1;
    if (index < 0 || index > last) {
        warnOnce(warnBit, "index " + std::to_string(index) + " is outside " + paletteName + " (" +
                              std::to_string(palette.size()) + " entries); clamped");
    }
    // With 8 entries last is 7, so index 9 gives entry 7 and index -1 gives entry 0.
    return &palette[static_cast<std::size_t>(std::clamp(index, 0, last))];
}

void Character_PropertyBlock::UpdatePropertyBlocks() {
    const Character_Settings* settings = m_character_Settings.get();

    // Body group.
    m_properties.clear();
    // Without settings only the colours are left out; the face values, nose and hair visibility
    // below are still applied.
    if (settings != nullptr) {
        if (const auto* c =
                paletteColor(settings->m_skinColors, m_skinColor, kWarnSkin, "m_skinColors")) {
            m_properties.setColor(shader::kSkinColor, *c);
        }
        // Blush follows the skin colour index, so entry n of m_blushColors belongs to entry n of
        // m_skinColors. It has its own warning bit because the palettes may differ in length.
        if (const auto* c =
                paletteColor(settings->m_blushColors, m_skinColor, kWarnBlush, "m_blushColors")) {
            m_properties.setColor(shader::kBlushOverlayColor, *c);
        }
        if (const auto* c =
                paletteColor(settings->m_eyesColors, m_eyeColor, kWarnEyes, "m_eyesColors")) {
            m_properties.setColor(shader::kIrisColor, *c);
        }
        // The eyebrows take the hair colour; there is no separate index for them.
        if (const auto* c =
                paletteColor(settings->m_hairColors, m_hairColor, kWarnHair, "m_hairColors")) {
            m_properties.setColor(shader::kEyebrowsColor, *c);
        }
    }
    shader::writeFace(m_properties, shader::Face{.eyeShape = m_eyeShape,
                                                 .blink = m_blink,
                                                 .gazeX = m_eyeDirection_horizontal,
                                                 .gazeY = m_eyeDirection_vertical,
                                                 .male = m_isMale,
                                                 .mouth = m_mouthExpresion,
                                                 .eyebrowType = m_eyebrowType,
                                                 .eyebrowExpression = m_eyebrowExpression,
                                                 .drunk = m_isDrunk});
    // One usable expression is enough to send both. When both mouths are negative the property
    // stays unset, since the block was cleared at the start of the group.
    if (m_facesAhead[0].mouth >= 0 || m_facesAhead[1].mouth >= 0) {
        m_properties.setVector(shader::kFacesAhead,
                               shader::facesAhead(m_facesAhead[0], m_facesAhead[1]));
    }
    if (engine::Renderer* body = m_renderer_body.get()) {
        body->setPropertyBlock(m_properties);
    }

    // Nose group.
    m_properties.clear();
    // Every nose is switched, not just the chosen one, so the previous style disappears when
    // m_noseStyle changes. A style outside the list matches no index and hides them all.
    for (std::size_t i = 0; i < m_renderer_nose.size(); ++i) {
        setShown(m_renderer_nose[i], static_cast<std::int32_t>(i) == m_noseStyle);
    }
    if (settings != nullptr) {
        // Being drunk changes the palette but not the index: skin colour 3 takes
        // m_drunkNoseColors[3] instead of m_skinColors[3].
        const auto& palette = m_isDrunk ? settings->m_drunkNoseColors : settings->m_skinColors;
        if (const auto* c =
                paletteColor(palette, m_skinColor, m_isDrunk ? kWarnDrunkNose : kWarnSkin,
                             m_isDrunk ? "m_drunkNoseColors" : "m_skinColors")) {
            m_properties.setColor(shader::kMainColor, *c);
        }
    }
    // The sign is tested before the cast, because a negative style would become a huge unsigned
    // number. Only the visible nose needs the overrides.
    if (m_noseStyle >= 0 && static_cast<std::size_t>(m_noseStyle) < m_renderer_nose.size()) {
        if (engine::Renderer* nose = m_renderer_nose[static_cast<std::size_t>(m_noseStyle)].get()) {
            nose->setPropertyBlock(m_properties);
        }
    } else {
        warnOnce(kWarnNoseStyle, "nose style " + std::to_string(m_noseStyle) +
                                     " has no renderer (" + std::to_string(m_renderer_nose.size()) +
                                     "); no nose is shown");
    }

    // Hair group: a negative style means no hair, not a mistake.
    m_properties.clear();
    if (settings != nullptr) {
        if (const auto* c =
                paletteColor(settings->m_hairColors, m_hairColor, kWarnHair, "m_hairColors")) {
            m_properties.setColor(shader::kMainColor, *c);
        }
    }
    for (std::size_t i = 0; i < m_renderer_hair.size(); ++i) {
        setShown(m_renderer_hair[i], static_cast<std::int32_t>(i) == m_hairStyle);
    }
    // An empty hair list is accepted silently, as is a negative style. With four renderers, style
    // 3 is the last valid one and style 4 logs a warning.
    if (!m_renderer_hair.empty() && m_hairStyle >= 0) {
        if (static_cast<std::size_t>(m_hairStyle) < m_renderer_hair.size()) {
            if (engine::Renderer* hair =
                    m_renderer_hair[static_cast<std::size_t>(m_hairStyle)].get()) {
                hair->setPropertyBlock(m_properties);
            }
        } else {
            warnOnce(kWarnHairStyle,
                     "hair style " + std::to_string(m_hairStyle) + " has no renderer (" +
                         std::to_string(m_renderer_hair.size()) + "); no hair is shown");
        }
    }
}

// The argument is ignored. Sex, drunkenness, gaze and blink keep their values, and both
// expressions return to 0 rather than being drawn. The draws share the engine's generator, so
// changing their order changes which look a given sequence of numbers produces. Hair is drawn from
// the renderers present, so the body, nose and hair references should be set first.
void Character_PropertyBlock::RandomizeCharacter(People*) {
    engine::Random& random = engine().random();
    m_skinColor = random.rangeInt(0, 8);
    m_eyeColor = random.rangeInt(0, 10);
    m_hairColor = random.rangeInt(0, 13);
    m_eyeShape = random.rangeInt(0, 5);
    m_mouthExpresion = 0;
    m_eyebrowType = random.rangeInt(0, 5);
    m_eyebrowExpression = 0;
    m_noseStyle = random.rangeInt(0, 4);
    m_hairStyle = random.rangeInt(0, static_cast<int>(m_renderer_hair.size()));
    UpdatePropertyBlocks();
}

// Copies looks and expressions, but not sex, drunkenness, gaze, blink, settings or renderers,
// which stay this character's own.
void Character_PropertyBlock::CreateCharacterFrom(const Character_PropertyBlock& p) {
    m_skinColor = p.m_skinColor;
    m_eyeColor = p.m_eyeColor;
    m_hairColor = p.m_hairColor;
    m_eyeShape = p.m_eyeShape;
    m_mouthExpresion = p.m_mouthExpresion;
    m_eyebrowType = p.m_eyebrowType;
    m_eyebrowExpression = p.m_eyebrowExpression;
    m_noseStyle = p.m_noseStyle;
    // A hairless source, with a negative style, gives this character style 0.
    m_hairStyle = std::max(p.m_hairStyle, 0);
    UpdatePropertyBlocks();
}

void Character_PropertyBlock::ChangeExpression(int mouthExpression, int eyebrowExpression) {
    // Only a different mouth starts a blink; a request that changes the eyebrows alone has no
    // effect.
    if (mouthExpression != m_mouthExpresion) {
        startTask(Blink(mouthExpression, eyebrowExpression));
    }
}

// The old expression stays in the fields while the eyes are shut. After 0.1 seconds the eyes open
// and the new mouth and eyebrows are applied in the same update, so the change is hidden behind
// the blink. A missing parent or animator only skips the bounce.
engine::Task Character_PropertyBlock::Blink(int mouthExpression, int eyebrowExpression) {
    // The parent bounces before the eyes close.
    if (engine::SceneObject* parent = object().parent()) {
        if (auto* anim = parent->getComponent<engine::Animator>()) {
            anim->setTrigger("Bounce");
        }
    }
    m_blink = true;
    UpdatePropertyBlocks();
    co_await engine::WaitSeconds{0.1f};
    m_blink = false;
    m_mouthExpresion = mouthExpression;
    m_eyebrowExpression = eyebrowExpression;
    UpdatePropertyBlocks();
}

// Sets the mouth at once, without a blink, and leaves the eyebrows as they are.
void Character_PropertyBlock::MouthExpressionHappy() {
    m_mouthExpresion = 4;
    UpdatePropertyBlocks();
}

void Character_PropertyBlock::MouthExpressionSad() {
    m_mouthExpresion = 3;
    UpdatePropertyBlocks();
}

void Character_PropertyBlock::onEnable() {
    // Without a body reference nothing is applied on enabling; a later UpdatePropertyBlocks call
    // has to do it.
    if (m_renderer_body) {
        UpdatePropertyBlocks();
    }
}

bool Character_PropertyBlock::setAnimatedFloat(std::string_view name, float value) {
    // Integer fields take the nearest whole value a curve passes through.
    const auto whole = [value] {
        // The cast cuts towards zero, so half is added away from zero first: 2.6 becomes 3.1 and
        // gives 3, while -1.4 becomes -1.9 and gives -1.
        return static_cast<std::int32_t>(value + (value < 0 ? -0.5f : 0.5f));
    };
    if (name == "m_eyeDirection_horizontal") {
        m_eyeDirection_horizontal = value;
    } else if (name == "m_eyeDirection_vertical") {
        m_eyeDirection_vertical = value;
    } else if (name == "m_mouthExpresion") {
        m_mouthExpresion = whole();
    } else if (name == "m_eyebrowExpression") {
        m_eyebrowExpression = whole();
    } else if (name == "m_blink") {
        m_blink = value >= 0.5f;
    } else {
        // False tells the caller that the name is not one of the fields a clip may drive.
        return false;
    }
    return true;
}

void Character_PropertyBlock::registerOperations() {
    addOperation("UpdatePropertyBlocks", &Character_PropertyBlock::UpdatePropertyBlocks);
    // Both spellings run the same action. Lambdas are needed because a member pointer would not
    // carry the default People argument.
    addOperation("Randomize Character",
                 [this](const engine::OperationArg&) { RandomizeCharacter(); });
    addOperation("RandomizeCharacter",
                 [this](const engine::OperationArg&) { RandomizeCharacter(); });
    addOperation("MouthExpressionHappy", &Character_PropertyBlock::MouthExpressionHappy);
    addOperation("MouthExpressionSad", &Character_PropertyBlock::MouthExpressionSad);
}

void Character_PropertyBlock::remapRefs(engine::RefRemapper& remap) {
    // The settings are a shared asset, not a scene reference, so they are not remapped.
    remap(m_renderer_body);
    remap(m_renderer_nose);
    remap(m_renderer_hair);
}

}  // namespace casting
