/*
 * Assembles canvas widgets and character models out of scene objects and components. Each widget
 * starts from Ui::rect, which makes the object and its RectTransform, and then gains pictures,
 * text, views or bindings on that same object. The free functions below combine those steps into
 * bubbles, score bars and star rows, handing back references or pointers to components that live
 * on the created objects. makeCharacter works apart from the canvas, building renderers under a
 * model object and giving them to one Character_PropertyBlock.
 */
#include "scenes/scene_ui.h"

#include <vector>

#include "characters/character_property_block.h"
#include "components/scene_bindings.h"
#include "engine/localization.h"
#include "shell/presentation.h"

namespace casting::app::scenes {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

// With no clickSound set the button simply stays silent.
void Ui::addClickSound(engine::Button& button) const {
    if (clickSound != nullptr) {
        button.onClick.push_back(engine::UiBinding{.target = clickSound,
                                                   .targetObject = {},
                                                   .operation = "Play",
                                                   .argument = std::string("button")});
    }
}

// When both anchors are equal, size is the rectangle's whole size; when they span part of the
// parent, size is added to that span, so fill and bubbleText pass zero to fit it exactly.
SceneObject& Ui::rect(const std::string& name, SceneObject* parent, Vec2 anchorMin, Vec2 anchorMax,
                      Vec2 position, Vec2 size, Vec2 pivot) {
    SceneObject& o = scene.createObject(name, parent);
    auto& r = o.addComponent<engine::RectTransform>();
    r.anchorMin = anchorMin;
    r.anchorMax = anchorMax;
    r.anchoredPosition = position;
    r.sizeDelta = size;
    r.pivot = pivot;
    return o;
}

engine::Image& Ui::image(SceneObject& o, const std::string& pictureName, Color color,
                         bool catchesTouches) {
    auto& img = o.addComponent<engine::Image>();
    img.sprite.name = pictureName;
    img.color = color;
    img.raycastTarget = catchesTouches;
    return img;
}

// Text takes no raycasts, so a label lying over a button's face leaves the touch to the picture
// beneath it.
engine::RichText& Ui::text(SceneObject& o, const std::string& content, float size, Color color) {
    auto& t = o.addComponent<engine::RichText>();
    t.setText(content);
    t.setFontSize(size);
    t.color = color;
    t.raycastTarget = false;
    return t;
}

// Without a localisation table the key itself is shown.
std::string Ui::tr(const std::string& key) const {
    return assets.localization ? assets.localization->text(key, "English") : key;
}

// Suits texts that keep one key for good; text() alone leaves no key on the object to translate
// from again.
engine::RichText& Ui::label(SceneObject& o, const std::string& key, float size, Color color) {
    auto& t = text(o, tr(key), size, color);
    auto& language = o.addComponent<Language>();
    language.id = key;
    language.size = size;
    return t;
}

// The starting state is set on the object directly, not through a transition.
engine::UIView& Ui::view(SceneObject& o, bool startShown) {
    auto& v = o.addComponent<engine::UIView>();
    v.showTransition.duration = 0.25f;
    v.hideTransition.duration = 0.2f;
    o.setActive(startShown);
    return v;
}

// The face is the one picture here built to catch touches. The bindings are appended as sound,
// flash, then the caller's operation.
engine::Button& Ui::button(SceneObject& parent, const std::string& name,
                           const std::string& labelKey, Box box, engine::Component& target,
                           const std::string& operation, engine::OperationArg arg,
                           const std::string& pictureName) {
    SceneObject& b = at(name, &parent, box);
    image(b, pictureName, kWhite, true);
    auto& fade = b.addComponent<FadeButton>();
    auto& flash = b.addComponent<PressFlash>();
    flash.face = &fade;
    auto& button = b.addComponent<engine::Button>();
    addClickSound(button);
    button.onClick.push_back(engine::UiBinding{
        .target = &flash, .targetObject = {}, .operation = "Flash", .argument = {}});
    button.onClick.push_back(engine::UiBinding{
        .target = &target, .targetObject = {}, .operation = operation, .argument = arg});
    // An empty key gives a button with a picture only. With a label, a box 120 units high gets
    // text of size 48.
    if (!labelKey.empty()) {
        // The label fills the face at two fifths of its height.
        label(fill("Label", &b), labelKey, box.size.y * 0.4f, kInk);
    }
    return button;
}

// The text spans 0.88 of the bubble's width and 0.66 of its height: in a 500 by 300 bubble, 440 by
// 198, starting 78 above the bottom edge.
SceneObject& bubbleText(Ui& ui, SceneObject& bubble) {
    // The bubble picture's tail takes its bottom fifth.
    return ui.rect("Text", &bubble, {0.06f, 0.26f}, {0.94f, 0.92f}, {0, 0}, {0, 0});
}

// The keys are stored untranslated and the text starts out empty, so nothing is readable until
// OutcomeText fills it in.
void outcomeLabel(Ui& ui, SceneObject& o, const std::string& rightKey, const std::string& wrongKey,
                  float size) {
    ui.text(o, "", size, kPaper);
    auto& outcome = o.addComponent<app::OutcomeText>();
    outcome.rightKey = rightKey;
    outcome.wrongKey = wrongKey;
}

engine::Slider& scoreBar(Ui& ui, SceneObject& parent, Box box) {
    SceneObject& bar = ui.top("Score", &parent, box);
    auto& slider = bar.addComponent<engine::Slider>();
    slider.setMinValue(0);
    slider.setMaxValue(3);
    ui.image(bar, "", kPanel);
    SceneObject& fill = ui.fill("Fill", &bar);
    ui.image(fill, "", kAccent);
    // The slider needs the fill's rectangle to show its value, so the fill is created first.
    slider.fillRect = fill.getComponent<engine::RectTransform>();
    return slider;
}

SceneObject& bubble(Ui& ui, SceneObject& parent, const char* name, Box box, float textSize,
                    engine::Ref<engine::RichText>& text) {
    SceneObject& b = ui.at(name, &parent, box);
    ui.image(b, "ui_bubble", kPaper);
    // The caller's reference points at the text on the child object, while the view that hides the
    // bubble sits on its parent.
    text = &ui.text(bubbleText(ui, b), "", textSize, kInk);
    ui.view(b, false);
    return b;
}

void starRow(Ui& ui, SceneObject& parent, float spacing, float size,
             const std::string& pictureName) {
    // Centred on the parent: a spacing of 150 puts the stars at -150, 0 and 150.
    for (int i = 0; i < 3; ++i) {
        ui.image(ui.at("Star" + std::to_string(i), &parent,
                       {static_cast<float>(i - 1) * spacing, 0}, {size, size}),
                 pictureName, kStarGold);
    }
}

// The layer is set on the body, each nose and each hair piece alike; a part left out would be
// missing from the camera meant to see the character.
CharacterParts makeCharacter(engine::Scene& scene, SceneObject& parent, const std::string& name,
                             bool male, std::uint32_t layer,
                             const std::shared_ptr<engine::Material>& material,
                             const GameAssets& assets,
                             std::shared_ptr<const engine::AnimationController> controller) {
    // The body's box and the face parts' places on it, in metres.
    constexpr Vec3 kBodySize{0.9f, 1.9f, 0.4f};
    // Half the body's height, which puts the feet at the model's origin.
    constexpr Vec3 kBodyCentre{0.0f, 0.95f, 0.0f};
    // The body's front is at z -0.2, so the nose's centre lies 0.02 before it.
    constexpr Vec3 kNosePlace{0.0f, 1.55f, -0.22f};
    constexpr Vec3 kHairPlace{0.0f, 1.85f, 0.0f};
    // One hair child is made per entry, so adding a size here adds a style.
    constexpr Vec3 kHairSizes[] = {{0.62f, 0.18f, 0.5f}, {0.7f, 0.45f, 0.55f}, {0.66f, 0.3f, 0.6f}};
    constexpr int kNoseStyles = 4;

    SceneObject& model = scene.createObject(name, &parent);
    auto& body = model.addComponent<engine::Renderer>();
    body.shape = engine::MeshShape::Character;
    body.size = kBodySize;
    body.center = kBodyCentre;
    body.sharedMaterial = material;
    body.layerMask = layer;
    std::vector<engine::Ref<engine::Renderer>> noses;
    for (int i = 0; i < kNoseStyles; ++i) {
        SceneObject& nose = scene.createObject("Nose" + std::to_string(i), &model);
        nose.setLocalPosition(kNosePlace);
        // Character parts, so that the front end draws them on the face.
        auto& r = nose.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Character;
        // The four noses measure 0.10, 0.12, 0.14 and 0.16.
        r.size = Vec3(0.10f + 0.02f * static_cast<float>(i));
        r.sharedMaterial = material;
        r.layerMask = layer;
        noses.emplace_back(&r);
    }
    std::vector<engine::Ref<engine::Renderer>> hair;
    for (int i = 0; i < static_cast<int>(std::size(kHairSizes)); ++i) {
        SceneObject& h = scene.createObject("Hair" + std::to_string(i), &model);
        h.setLocalPosition(kHairPlace);
        auto& r = h.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Character;
        r.size = kHairSizes[i];
        r.sharedMaterial = material;
        r.layerMask = layer;
        hair.emplace_back(&r);
    }
    CharacterParts parts;
    // Without a controller no Animator is added and parts.animator stays null, so callers must
    // check it. The controller is moved from here and must not be used afterwards.
    if (controller) {
        parts.animator = &model.addComponent<engine::Animator>(std::move(controller));
    }
    auto& look = model.addComponent<Character_PropertyBlock>();
    look.m_character_Settings = assets.palettes;
    look.m_renderer_body = &body;
    // The lists are moved in once complete, in creation order, so an index matches the number in
    // the child's name.
    look.m_renderer_nose = std::move(noses);
    look.m_renderer_hair = std::move(hair);
    look.m_isMale = male;
    parts.look = &look;
    return parts;
}

// Writes three fields and leaves the rest of the look alone. Unlike StageReactions::face, it does
// not call UpdatePropertyBlocks itself.
void directorLook(Character_PropertyBlock& look) {
    look.m_skinColor = 3;
    look.m_hairColor = 10;
    look.m_hairStyle = 1;
}

}  // namespace casting::app::scenes
