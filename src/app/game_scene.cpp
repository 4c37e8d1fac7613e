#include "app/game_scene.h"

#include <algorithm>
#include <string>

#include "app/office_scene.h"
#include "app/scene_bindings.h"
#include "app/stage.h"
#include "characters/acting_behaviours.h"
#include "characters/character_property_block.h"
#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/tutorial_manager.h"
#include "menus/level_button.h"
#include "menus/scr_demo_casting.h"
#include "menus/scr_ui_manager.h"
#include "menus/store_notice.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "shell/scene_load.h"
#include "shell/sound_effects.h"
#include "util/fade.h"
#include "util/toggle_control.h"

namespace casting::app {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

namespace {

// Layers: the photo stage is seen only by its own camera.
constexpr std::uint32_t kWorldLayer = engine::layerBit(0);
constexpr std::uint32_t kPhotoLayer = engine::layerBit(8);

constexpr Color kInk{0.13f, 0.12f, 0.16f, 1.0f};
constexpr Color kPaper{0.98f, 0.95f, 0.88f, 1.0f};
constexpr Color kAccent{0.96f, 0.55f, 0.18f, 1.0f};
constexpr Color kPanel{0.16f, 0.18f, 0.26f, 0.92f};
// Full-screen windows are opaque, so nothing of the level shows through.
constexpr Color kOpaquePanel{0.16f, 0.18f, 0.26f, 1.0f};

// Stacks its children from the top, one row apart: the level grid's rows are
// clones of one template and would otherwise all sit in the same place.
class RowStack : public engine::Component {
  public:
    float spacing = 140.0f;
    void lateUpdate() override {
        for (std::size_t i = 0; i < object().childCount(); ++i) {
            if (auto* r = object().child(i)->getComponent<engine::RectTransform>()) {
                r->anchoredPosition = {0.0f, -static_cast<float>(i) * spacing};
            }
        }
    }
};
constexpr Color kWhite{1.0f, 1.0f, 1.0f, 1.0f};

// Lays its shown children out side by side, centred, `spacing` apart, each at
// its scaled width: the rule icons of a level are clones of one template and
// would otherwise all sit in the same place.
class IconRow : public engine::Component {
  public:
    float spacing = 40.0f;
    void lateUpdate() override {
        // Every frame: the row's own size once, rather than once per icon
        // and pass, each of which would walk up to the canvas.
        const auto* own = object().getComponent<engine::RectTransform>();
        if (own == nullptr) {
            return;
        }
        const engine::Vec2 rowSize = own->size();
        float total = 0.0f;
        int shown = 0;
        for (SceneObject* c : object().children()) {
            if (auto* r = c->activeSelf() ? c->getComponent<engine::RectTransform>() : nullptr) {
                total += r->sizeIn(rowSize).x * c->localScale().x;
                ++shown;
            }
        }
        total += spacing * static_cast<float>(std::max(shown - 1, 0));
        float left = -total * 0.5f;
        for (SceneObject* c : object().children()) {
            if (auto* r = c->activeSelf() ? c->getComponent<engine::RectTransform>() : nullptr) {
                const float w = r->sizeIn(rowSize).x * c->localScale().x;
                r->anchoredPosition = {left + w * 0.5f, 0.0f};
                left += w + spacing;
            }
        }
    }
};

// The project's page, opened from the main menu's credits line.
constexpr const char* kCreditsLink = "https://example.com/casting";
// The music loop's length when no front end gave the clip (headless runs).
constexpr float kSilentMusicSeconds = 7.5f;
// The game's sound cues; a front end gives each a clip named "sfx_" + cue.
constexpr const char* kSoundCues[] = {"accept", "reject", "hire", "wrong_hire", "star", "button"};
constexpr float kSilentCueSeconds = 0.4f;

Picture picture(const std::string& name) {
    return namedPicture(name);
}

// ---- UI building blocks ----

struct Ui {
    engine::Scene& scene;
    const GameAssets& assets;
    // Every button and switch plays its "button" cue here.
    engine::Component* clickSound = nullptr;

    void addClickSound(engine::Button& button) const {
        if (clickSound != nullptr) {
            button.onClick.push_back(engine::UiBinding{.target = clickSound,
                                                       .targetObject = {},
                                                       .operation = "Play",
                                                       .argument = std::string("button")});
        }
    }

    SceneObject& rect(const std::string& name, SceneObject* parent, Vec2 anchorMin, Vec2 anchorMax,
                      Vec2 position, Vec2 size, Vec2 pivot = {0.5f, 0.5f}) {
        SceneObject& o = scene.createObject(name, parent);
        auto& r = o.addComponent<engine::RectTransform>();
        r.anchorMin = anchorMin;
        r.anchorMax = anchorMax;
        r.anchoredPosition = position;
        r.sizeDelta = size;
        r.pivot = pivot;
        return o;
    }
    SceneObject& at(const std::string& name, SceneObject* parent, Vec2 position, Vec2 size) {
        return rect(name, parent, {0.5f, 0.5f}, {0.5f, 0.5f}, position, size);
    }
    SceneObject& fill(const std::string& name, SceneObject* parent) {
        return rect(name, parent, {0, 0}, {1, 1}, {0, 0}, {0, 0});
    }
    engine::Image& image(SceneObject& o, const std::string& pictureName, Color color,
                         bool catchesTouches = false) {
        auto& img = o.addComponent<engine::Image>();
        img.sprite.name = pictureName;
        img.color = color;
        img.raycastTarget = catchesTouches;
        return img;
    }
    engine::RichText& text(SceneObject& o, const std::string& content, float size, Color color) {
        auto& t = o.addComponent<engine::RichText>();
        t.setText(content);
        t.setFontSize(size);
        t.color = color;
        t.raycastTarget = false;
        return t;
    }
    // Fixed UI texts come from the localisation table (English at start).
    std::string tr(const std::string& key) const {
        return assets.localization ? assets.localization->text(key, "English") : key;
    }
    // A fixed label: English until its Language component applies the
    // current language when it is enabled.
    engine::RichText& label(SceneObject& o, const std::string& key, float size, Color color) {
        auto& t = text(o, tr(key), size, color);
        auto& language = o.addComponent<Language>();
        language.id = key;
        language.size = size;
        return t;
    }
    engine::UIView& view(SceneObject& o, bool startShown) {
        auto& v = o.addComponent<engine::UIView>();
        v.showTransition.duration = 0.25f;
        v.hideTransition.duration = 0.2f;
        o.setActive(startShown);
        return v;
    }
    // A button with a localised label that calls a named operation. The face
    // dims while pressed (FadeButton) and is lit again whenever its window
    // comes back; the picture keeps its own colours.
    engine::Button& button(SceneObject& parent, const std::string& name,
                           const std::string& labelKey, Vec2 position, Vec2 size,
                           engine::Component& target, const std::string& operation,
                           engine::OperationArg arg = {},
                           const std::string& pictureName = "ui_button") {
        SceneObject& b = at(name, &parent, position, size);
        image(b, pictureName, kWhite, true);
        auto& fade = b.addComponent<FadeButton>();
        b.addComponent<SceneCalls>().onEnabled.push_back(engine::UiBinding{
            .target = &fade, .targetObject = {}, .operation = "Select", .argument = false});
        auto& button = b.addComponent<engine::Button>();
        addClickSound(button);
        button.onClick.push_back(engine::UiBinding{
            .target = &fade, .targetObject = {}, .operation = "Select", .argument = true});
        button.onClick.push_back(engine::UiBinding{
            .target = &target, .targetObject = {}, .operation = operation, .argument = arg});
        if (!labelKey.empty()) {
            label(fill("Label", &b), labelKey, size.y * 0.4f, kInk);
        }
        return button;
    }
    // An on/off switch remembered under `prefsKey`: a track that takes the
    // presses, a sliding handle and an icon for each state.
    ToggleControl& toggle(SceneObject& parent, const std::string& name, Vec2 position,
                          const std::string& prefsKey, const std::string& onPicture,
                          const std::string& offPicture) {
        SceneObject& track = at(name, &parent, position, {200, 90});
        auto& background = image(track, "", kAccent, true);
        auto& control = track.addComponent<ToggleControl>();
        control.prefsKey = prefsKey;
        control.onColor = Color{0.30f, 0.75f, 0.40f, 1.0f};
        control.offColor = Color{0.45f, 0.45f, 0.50f, 1.0f};
        control.speed = 4.0f;
        control.handleOffset = 8.0f;
        control.backgound = &background;
        control.toggleTransform = track.getComponent<engine::RectTransform>();
        SceneObject& handle = at("Handle", &track, {0, 0}, {74, 74});
        image(handle, "ui_circle", kPaper);
        control.handle = &handle;
        control.handleTransform = handle.getComponent<engine::RectTransform>();
        for (bool on : {true, false}) {
            SceneObject& icon =
                at(on ? "OnIcon" : "OffIcon", &track, {on ? -55.0f : 55.0f, 0}, {60, 60});
            image(icon, on ? onPicture : offPicture, kWhite);
            icon.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
            (on ? control.onIcon : control.offIcon) = &icon;
        }
        auto& press = track.addComponent<engine::Button>();
        addClickSound(press);
        press.onClick.push_back(engine::UiBinding{
            .target = &control, .targetObject = {}, .operation = "Switch", .argument = {}});
        return control;
    }
};

// A bubble's text keeps clear of its outline and its tail (the picture's
// bottom fifth).
SceneObject& bubbleText(Ui& ui, SceneObject& bubble) {
    return ui.rect("Text", &bubble, {0.06f, 0.26f}, {0.94f, 0.92f}, {0, 0}, {0, 0});
}

// A label whose text follows the level's outcome.
void outcomeLabel(Ui& ui, SceneObject& o, const std::string& rightKey, const std::string& wrongKey,
                  float size) {
    ui.text(o, "", size, kPaper);
    auto& outcome = o.addComponent<app::OutcomeText>();
    outcome.rightKey = rightKey;
    outcome.wrongKey = wrongKey;
}

// ---- characters ----

struct CharacterParts {
    Character_PropertyBlock* look = nullptr;
    engine::Animator* animator = nullptr;
};

// A character model: the body and face renderer on its own object, one child
// per nose style and per hair style. All share one material; each character's
// look is its property blocks.
CharacterParts makeCharacter(engine::Scene& scene, SceneObject& parent, const std::string& name,
                             bool male, std::uint32_t layer,
                             const std::shared_ptr<engine::Material>& material,
                             const GameAssets& assets,
                             std::shared_ptr<const engine::AnimationController> controller) {
    SceneObject& model = scene.createObject(name, &parent);
    auto& body = model.addComponent<engine::Renderer>();
    body.shape = engine::MeshShape::Character;
    body.size = {0.9f, 1.9f, 0.4f};
    body.center = {0.0f, 0.95f, 0.0f};
    body.sharedMaterial = material;
    body.layerMask = layer;
    std::vector<engine::Ref<engine::Renderer>> noses;
    for (int i = 0; i < 4; ++i) {
        SceneObject& nose = scene.createObject("Nose" + std::to_string(i), &model);
        nose.setLocalPosition({0.0f, 1.55f, -0.22f});
        // Character parts, so that the front end draws them on the face.
        auto& r = nose.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Character;
        r.size = Vec3(0.10f + 0.02f * static_cast<float>(i));
        r.sharedMaterial = material;
        r.layerMask = layer;
        noses.emplace_back(&r);
    }
    std::vector<engine::Ref<engine::Renderer>> hair;
    const Vec3 hairSizes[] = {{0.62f, 0.18f, 0.5f}, {0.7f, 0.45f, 0.55f}, {0.66f, 0.3f, 0.6f}};
    for (int i = 0; i < 3; ++i) {
        SceneObject& h = scene.createObject("Hair" + std::to_string(i), &model);
        h.setLocalPosition({0.0f, 1.85f, 0.0f});
        auto& r = h.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Character;
        r.size = hairSizes[i];
        r.sharedMaterial = material;
        r.layerMask = layer;
        hair.emplace_back(&r);
    }
    CharacterParts parts;
    if (controller) {
        parts.animator = &model.addComponent<engine::Animator>(std::move(controller));
    }
    auto& look = model.addComponent<Character_PropertyBlock>();
    look.m_character_Settings = assets.palettes;
    look.m_renderer_body = &body;
    look.m_renderer_nose = std::move(noses);
    look.m_renderer_hair = std::move(hair);
    look.m_isMale = male;
    parts.look = &look;
    return parts;
}

// The demonstration's world (a stage far from the game's, with a director, a
// camera spot and three fixed actors: two sent away, the last one hired) as an
// inactive template that each opening copies, and its UI on `panel`.
void buildHowToPlay(engine::Scene& scene, Ui& ui, SceneObject& panel, app::HowToPlayPanel& owner,
                    const std::shared_ptr<engine::Material>& material) {
    const GameAssets& assets = ui.assets;
    auto controllerFile = [&assets](const char* name) {
        auto load = engine::AnimationController::loadFile(assets.dataDir + "/animation/" + name);
        if (!load) {
            engine::Log::configError("HowToPlay: " + load.error);
        }
        return load.value;
    };
    SceneObject& stage = scene.createObject("DemoStage");
    stage.setPosition({-100.0f, 0.0f, 0.0f});
    SceneObject& demoObject = scene.createObject("DemoCasting", &stage);
    auto& demo = demoObject.addComponent<SCR_DemoCasting>();
    // Beside the actors' spot and inside the portrait view, as the stage of a
    // level is not: here the director's reactions are part of the lesson.
    SceneObject& director = scene.createObject("Director", &demoObject);
    director.setLocalPosition({-0.9f, 0.0f, 1.3f});
    CharacterParts directorParts =
        makeCharacter(scene, director, "DirectorModel", true, kWorldLayer, material, assets,
                      controllerFile("demo_director.json"));
    directorParts.look->m_skinColor = 3;
    directorParts.look->m_hairColor = 10;
    directorParts.look->m_hairStyle = 1;
    demo.director = &director;
    const auto actorController = controllerFile("demo_actor.json");
    struct Look {
        bool male;
        std::int32_t skin, hairColor, hairStyle;
        int emotion;  // ActingType: the wanted one is joy, acted last
    };
    const Look looks[] = {{false, 1, 4, 2, 0}, {true, 5, 2, 0, 3}, {false, 2, 7, 1, 1}};
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        SceneObject& holder = scene.createObject("Actor" + std::to_string(i), &demoObject);
        holder.setLocalPosition({0.0f, 0.0f, 2.0f});
        CharacterParts parts =
            makeCharacter(scene, holder, looks[i].male ? "Male" : "Female", looks[i].male,
                          kWorldLayer, material, assets, actorController);
        parts.look->m_skinColor = looks[i].skin;
        parts.look->m_hairColor = looks[i].hairColor;
        parts.look->m_hairStyle = looks[i].hairStyle;
        holder.setActive(false);
        demo.actors.emplace_back(&holder);
        owner.emotions.push_back(looks[i].emotion);
    }
    SceneObject& exit = scene.createObject("ExitDirection", &demoObject);
    exit.setLocalPosition({6.0f, 0.0f, 2.0f});
    SceneObject& entrance = scene.createObject("EntranceDirection", &demoObject);
    entrance.setLocalPosition({-6.0f, 0.0f, 2.0f});
    demo.exitDirection = &exit;
    demo.entranceDirection = &entrance;
    SceneObject& cameraSpot = scene.createObject("CameraSpot", &demoObject);
    // Level with the actors, far enough back that the stage sits between the
    // rule at the top and the buttons at the bottom.
    cameraSpot.setLocalPosition({0.0f, 1.55f, -4.5f});
    SceneObject& pivot = scene.createObject("Pivot", &demoObject);
    pivot.setLocalPosition({0.0f, 1.6f, 0.0f});
    demo.cameraPositions = {&cameraSpot};
    demo.target = &pivot;
    demo.timeToExitActor = assets.tuning.timeToExitActor;
    // The client's line for each turn and the instruction for each moment,
    // looked up in the current language at each opening.
    owner.textKeys = {"CLIENT REJECT 1", "CLIENT REJECT 2", "CLIENT HIRE"};
    owner.instructionKeys = {"HOW TO PLAY RULE", "HOW TO PLAY SAD", "HOW TO PLAY ANGRY",
                             "HOW TO PLAY JOY", "HOW TO PLAY END"};
    for (const std::string& key : owner.textKeys) {
        demo.texts.push_back(ui.tr(key));
    }
    demo.scoreValues = {1.0f, 2.0f, 3.0f};

    SceneObject& scoreBar = ui.rect("Score", &panel, {0.5f, 1}, {0.5f, 1}, {0, -90}, {600, 40});
    auto& slider = scoreBar.addComponent<engine::Slider>();
    slider.setMinValue(0);
    slider.setMaxValue(3);
    ui.image(scoreBar, "", kPanel);
    SceneObject& scoreFill = ui.fill("Fill", &scoreBar);
    ui.image(scoreFill, "", kAccent);
    slider.fillRect = scoreFill.getComponent<engine::RectTransform>();
    demo.scoreSlider = &slider;
    SceneObject& stars = ui.rect("Stars", &panel, {0.5f, 1}, {0.5f, 1}, {0, -160}, {330, 90});
    for (int i = 0; i < 3; ++i) {
        SceneObject& star = ui.at("Star" + std::to_string(i), &stars,
                                  {static_cast<float>(i - 1) * 110.0f, 0}, {90, 90});
        ui.image(ui.fill("Unlit", &star), "icon_star_empty", Color{1, 0.85f, 0.2f, 1});
        ui.image(ui.fill("Lit", &star), "icon_star", Color{1, 0.85f, 0.2f, 1});
        demo.starParents.emplace_back(&star);
    }
    // The rule being applied: the emotion the client wants, as a level shows it.
    SceneObject& rule = ui.rect("Rule", &panel, {0.5f, 1}, {0.5f, 1}, {0, -300}, {900, 130});
    ui.label(ui.at("Label", &rule, {-110, 0}, {560, 100}), "ACTING RULES", 52, kPaper);
    SceneObject& ruleIcon = ui.at("IMG_0", &rule, {260, 0}, {130, 130});
    ui.image(ruleIcon, "icon_emotion_joy", kWhite);
    ui.image(ui.at("Wanted", &ruleIcon, {52, 52}, {56, 56}), "icon_check", kWhite);
    SceneObject& instruction =
        ui.rect("Instruction", &panel, {0.5f, 1}, {0.5f, 1}, {0, -475}, {980, 190});
    owner.instruction = &ui.text(instruction, "", 48, kPaper);

    SceneObject& transitionBubble = ui.at("TransitionBubble", &panel, {0, 300}, {880, 220});
    ui.image(transitionBubble, "ui_bubble", kPaper);
    demo.transitionBubbleText = &ui.text(bubbleText(ui, transitionBubble), "", 62, kInk);
    ui.view(transitionBubble, false);
    demo.transitionBubble = &transitionBubble;
    SceneObject& gameplayBubble = ui.at("ClientBubble", &panel, {250, 270}, {540, 180});
    ui.image(gameplayBubble, "ui_bubble", kPaper);
    demo.gameplayBubbleText = &ui.text(bubbleText(ui, gameplayBubble), "", 42, kInk);
    ui.view(gameplayBubble, false);
    demo.gameplayBubble = &gameplayBubble;
    // The score screen's first two children are the views the demonstration shows.
    SceneObject& scoreScreen = ui.at("DemoScore", &panel, {0, 150}, {800, 500});
    ui.label(ui.at("Title", &scoreScreen, {0, 100}, {800, 140}), "SCORE TITLE", 80, kPaper);
    ui.view(*scoreScreen.child(0), false);
    ui.label(ui.at("Caption", &scoreScreen, {0, -40}, {800, 100}), "SCORE CAPTION", 50, kPaper);
    ui.view(*scoreScreen.child(1), false);
    scoreScreen.setActive(false);
    demo.scoreScreen = &scoreScreen;
    owner.scoreScreen = &scoreScreen;
    ui.button(panel, "NextButton", "NEXT", {0, -640}, {520, 130}, owner, "NextActor");
    ui.button(panel, "BackButton", "BACK", {0, -820}, {420, 120}, owner, "Close");

    demoObject.setActive(false);
    owner.demoTemplate = &demoObject;
}

}  // namespace

void registerGameBehaviours(engine::Engine& engine) {
    registerActingBehaviours(engine::AnimationSystem::of(engine).behaviours());
}

// How long the splash shows its logo, fully lit, before the game loads.
constexpr float kSplashLogoHold = 0.7f;

void buildSplashScene(engine::Scene& scene) {
    SceneObject& canvasObject = scene.createObject("SplashCanvas");
    canvasObject.addComponent<engine::Canvas>();
    canvasObject.addComponent<engine::RectTransform>();
    SceneObject& logo = scene.createObject("Logo", &canvasObject);
    auto& r = logo.addComponent<engine::RectTransform>();
    r.sizeDelta = {900, 300};
    auto& t = logo.addComponent<engine::RichText>();
    t.setText("<size=120>CASTING</size><br>a director's game");
    t.setFontSize(60);
    t.color = kPaper;
    // The logo comes out of black at boot.
    SceneObject& fadeObject = scene.createObject("Fade", &canvasObject);
    auto& fr = fadeObject.addComponent<engine::RectTransform>();
    fr.anchorMin = {0, 0};
    fr.anchorMax = {1, 1};
    fr.sizeDelta = {0, 0};
    auto& panel = fadeObject.addComponent<engine::Image>();
    panel.color = Color{0, 0, 0, 1};
    panel.raycastTarget = false;
    auto& fade = fadeObject.addComponent<Quillora::Fade>();
    fade.col = Color{0, 0, 0, 1};
    fade.panel = &panel;
    fade.lengthOfFade = 0.6f;
    fadeObject.addComponent<app::SceneCalls>().onStart.push_back(engine::UiBinding{
        .target = &fade, .targetObject = {}, .operation = "FadeToTransparent", .argument = {}});
    // The game scene is built in a few frames; the loader waits for the
    // logo's fade and a moment of the lit logo, or the splash is never seen.
    // The wait lives on the canvas: the fade switches its own object off.
    SceneObject& loader = scene.createObject("Loader");
    loader.addComponent<SceneLoad>().destroyOnLoad = {&logo, &canvasObject};
    loader.addComponent<LogoLoadScene>();
    loader.setActive(false);
    auto& hold = canvasObject.addComponent<app::SceneCalls>();
    hold.activateLater.emplace_back(&loader);
    hold.activateAfter = fade.lengthOfFade + kSplashLogoHold;
}

void buildGameScene(engine::Scene& scene, const GameAssets& assets) {
    Ui ui{scene, assets};
    auto material = std::make_shared<engine::Material>();
    material->setName("Character");
    material->setShaderName("Character");

    // ---- managers ----
    SceneObject& managers = scene.createObject("Managers");
    auto& game = managers.addComponent<GameManager>();
    auto& input = managers.addComponent<InputManager>();
    auto& windowsManager = managers.addComponent<SCR_UIManager>();
    game.levels = assets.levels;
    game.timeToExitActor = assets.tuning.timeToExitActor;
    for (const std::string& key : assets.tuning.dialogueKeys) {
        game.dialogueTexts.push_back(ui.tr(key));
    }
    game.genderImages = {picture("icon_gender_male"), picture("icon_gender_female")};
    input.touchThreshold = assets.tuning.touchThreshold;
    input.gradient = assets.tuning.trailGradient;
    windowsManager.levels = assets.levels;

    // ---- sound effects, one source per cue ----
    SceneObject& sounds = scene.createObject("Sounds", &managers);
    auto& effects = sounds.addComponent<SoundEffects>();
    for (const char* cue : kSoundCues) {
        SceneObject& o = scene.createObject(cue, &sounds);
        const auto it = assets.sounds.find(cue);
        auto& source = o.addComponent<engine::AudioSource>(
            it != assets.sounds.end() ? it->second
                                      : std::make_shared<engine::AudioClip>(
                                            std::string("sfx_") + cue, kSilentCueSeconds));
        source.setVolume(0.8f);
    }
    ui.clickSound = &effects;

    // ---- the main camera, with the hands and clipboard as its first child ----
    SceneObject& cameraObject = scene.createObject("Main Camera");
    cameraObject.setPosition({0.0f, 1.6f, -6.0f});
    auto& camera = cameraObject.addComponent<engine::Camera>();
    camera.isMain = true;
    camera.fieldOfView = 50.0f;
    camera.cullingMask = kWorldLayer;
    camera.backgroundColor = Color{0.22f, 0.16f, 0.20f, 1.0f};
    cameraObject.addComponent<engine::Animator>(assets.controller("camera"));
    // The music loop beside the shake, which pauses and resumes it for the
    // settings switch; SettingsMenu starts it when the switch is on.
    auto& music = cameraObject.addComponent<engine::AudioSource>(
        assets.music ? assets.music
                     : std::make_shared<engine::AudioClip>("Music", kSilentMusicSeconds));
    music.setLoop(true);
    music.setVolume(0.6f);
    auto& shake = cameraObject.addComponent<CameraVibration>();
    shake.vibrationTimes = 6;
    shake.vibrationSize = 0.08f;
    shake.vibrationFrequency = 0.03f;
    // The camera's first child is what the clipboard phase shows and the
    // casting start hides: the hands, and the clipboard on a canvas of its own.
    SceneObject& clipboardRig = scene.createObject("ClipboardRig", &cameraObject);
    SceneObject& hands = scene.createObject("Hands", &clipboardRig);
    hands.setLocalPosition({0.0f, -0.7f, 2.0f});
    input.bouncerArms = &hands.addComponent<engine::Animator>(assets.controller("hands"));
    SceneObject& trail = scene.createObject("Trail");
    trail.addComponent<engine::TrailRenderer>();
    trail.setActive(false);
    input.trail = &trail;

    // ---- the photo stage, hidden except while a photograph is taken ----
    // The photograph's own format (8-bit RGB), so that each photograph is a
    // whole-texture copy.
    game.photoTexture =
        std::make_shared<engine::RenderTexture>(128, 128, engine::TextureFormat::RGB24);
    game.photoTexture->setName("Photo");
    SceneObject& photoStage = scene.createObject("PhotoStage");
    photoStage.setPosition({100.0f, 0.0f, 0.0f});
    SceneObject& photoCamera = scene.createObject("PhotoCamera", &photoStage);
    // Head and shoulders: the hair's top near the upper edge, the chest at the
    // lower one, the same for every look (all stand in the same box).
    photoCamera.setLocalPosition({0.0f, 1.19f, -2.2f});
    auto& pc = photoCamera.addComponent<engine::Camera>();
    pc.targetTexture = game.photoTexture;
    pc.cullingMask = kPhotoLayer;
    pc.fieldOfView = 34.0f;
    pc.backgroundColor = Color{0.80f, 0.86f, 0.92f, 1.0f};
    SceneObject& client = scene.createObject("Client", &photoStage);
    makeCharacter(scene, client, "Male", true, kPhotoLayer, material, assets, nullptr);
    makeCharacter(scene, client, "Female", false, kPhotoLayer, material, assets, nullptr);
    game.client = &client;
    photoStage.setActive(false);

    // ---- the stage: slots, director, walk targets ----
    SceneObject& stage = scene.createObject("Stage");
    SceneObject& actorParent = scene.createObject("Actors", &stage);
    for (int i = 0; i < 3; ++i) {
        SceneObject& slot = scene.createObject("Client(" + std::to_string(i) + ")", &actorParent);
        slot.setLocalPosition({0.0f, 0.0f, 2.0f});
        for (bool male : {true, false}) {
            makeCharacter(scene, slot, male ? "Male" : "Female", male, kWorldLayer, material,
                          assets, assets.controller("actor"));
        }
        slot.setActive(false);
    }
    game.actorParent = &actorParent;
    SceneObject& exit = scene.createObject("ExitDirection", &stage);
    exit.setPosition({6.0f, 0.0f, 2.0f});
    SceneObject& entrance = scene.createObject("EntranceDirection", &stage);
    entrance.setPosition({-6.0f, 0.0f, 2.0f});
    game.exitDirection = &exit;
    game.entranceDirection = &entrance;
    SceneObject& director = scene.createObject("Director", &stage);
    CharacterParts directorParts =
        makeCharacter(scene, director, "DirectorModel", true, kWorldLayer, material, assets,
                      assets.controller("director"));
    directorParts.look->m_skinColor = 3;
    directorParts.look->m_hairColor = 10;
    directorParts.look->m_hairStyle = 1;
    directorParts.look->m_eyebrowType = 2;
    // The "Shrug" state, entered exactly on a wrong hire, shakes the camera
    // through an event that reaches only the animator's own object.
    directorParts.look->object().addComponent<app::CameraShakeRelay>();
    game.director = &director;
    buildStage(scene, stage, director, *directorParts.look, [&](SceneObject& parent, bool male) {
        return makeCharacter(scene, parent, male ? "Male" : "Female", male, kWorldLayer, material,
                             assets, nullptr)
            .look;
    });

    // ---- the canvas ----
    SceneObject& canvasObject = scene.createObject("Canvas");
    canvasObject.addComponent<engine::Canvas>();
    canvasObject.addComponent<engine::RectTransform>();

    // Gameplay window: score, stars, clipboard, requirements, level label,
    // bubbles, the tutorial prompt.
    SceneObject& gameplay = ui.fill("GameplayWindow", &canvasObject);
    auto& gameplayView = ui.view(gameplay, false);

    // Right of the level label.
    SceneObject& scoreBar = ui.rect("Score", &gameplay, {0.5f, 1}, {0.5f, 1}, {70, -90}, {560, 40});
    auto& slider = scoreBar.addComponent<engine::Slider>();
    slider.setMinValue(0);
    slider.setMaxValue(3);
    slider.setWholeNumbers(true);
    ui.image(scoreBar, "", kPanel);
    SceneObject& scoreFill = ui.fill("Fill", &scoreBar);
    ui.image(scoreFill, "", kAccent);
    slider.fillRect = scoreFill.getComponent<engine::RectTransform>();
    game.scoreSlider = &slider;

    SceneObject& stars = ui.rect("Stars", &gameplay, {0.5f, 1}, {0.5f, 1}, {0, -160}, {330, 90});
    for (int i = 0; i < 3; ++i) {
        SceneObject& star = ui.at("Star" + std::to_string(i), &stars,
                                  {static_cast<float>(i - 1) * 110.0f, 0}, {90, 90});
        ui.image(star, "icon_star", Color{1, 0.85f, 0.2f, 1});
    }
    game.starParent = &stars;

    SceneObject& level =
        ui.rect("LevelLabel", &gameplay, {0, 1}, {0, 1}, {40, -60}, {300, 80}, {0, 1});
    game.lvlText = &ui.text(level, "LVL 1", 54, kPaper);

    // Hidden until a level shows its first candidate.
    clipboardRig.setActive(false);
    SceneObject& clipboardCanvas = scene.createObject("ClipboardCanvas", &clipboardRig);
    clipboardCanvas.addComponent<engine::Canvas>().sortOrder = 1;
    clipboardCanvas.addComponent<engine::RectTransform>();
    SceneObject& clipboard =
        ui.rect("Clipboard", &clipboardCanvas, {0.5f, 0}, {0.5f, 0}, {0, 520}, {640, 760});
    ui.image(clipboard, "ui_clipboard", kPaper);
    // Below the clip, above the gender and age line.
    SceneObject& photo = ui.at("Photo", &clipboard, {0, 75}, {360, 360});
    auto& photoImage = ui.image(photo, "", Color{1, 1, 1, 1});
    photoImage.sprite.texture = game.photoTexture;
    photoImage.sprite.rect = {0, 0, 128, 128};
    SceneObject& genderIcon = ui.at("Gender", &clipboard, {-180, -230}, {120, 120});
    game.gender = &ui.image(genderIcon, "icon_gender_female", kInk);
    SceneObject& age = ui.at("Age", &clipboard, {120, -230}, {300, 120});
    game.ageNumber = &ui.text(age, "25", 96, kInk);
    buildOffice(scene, assets, hands, clipboardCanvas, clipboard, trail);

    // The rule icons, side by side: each clone of IMG_0 carries the age of an
    // age rule under it and the mark of the emotion to hire.
    SceneObject& requirements =
        ui.rect("Requirements", &gameplay, {0.5f, 1}, {0.5f, 1}, {0, -290}, {900, 140});
    requirements.addComponent<IconRow>();
    SceneObject& icon = ui.at("IMG_0", &requirements, {0, 0}, {130, 130});
    ui.image(icon, "icon_emotion_joy", kWhite);
    SceneObject& threshold = ui.at("Threshold", &icon, {0, -108}, {170, 70});
    ui.text(threshold, "", 60, kPaper);
    SceneObject& wanted = ui.at("Wanted", &icon, {52, 52}, {56, 56});
    ui.image(wanted, "icon_check", kWhite);
    wanted.setActive(false);
    game.imagesParent = &requirements;

    SceneObject& transitionBubble = ui.at("TransitionBubble", &gameplay, {0, 300}, {880, 220});
    ui.image(transitionBubble, "ui_bubble", kPaper);
    game.transitionBubbleText = &ui.text(bubbleText(ui, transitionBubble), "", 62, kInk);
    ui.view(transitionBubble, false);
    game.transitionBubble = &transitionBubble;
    // Below the actor's feet, clear of the rules and the tutorial prompt.
    SceneObject& gameplayBubble = ui.at("ClientBubble", &gameplay, {-100, -620}, {640, 200});
    ui.image(gameplayBubble, "ui_bubble", kPaper);
    game.gameplayBubbleText = &ui.text(bubbleText(ui, gameplayBubble), "", 48, kInk);
    ui.view(gameplayBubble, false);
    game.gameplayBubble = &gameplayBubble;

    // The tutorial prompt: the instruction is child 0; the hand, an arrow and
    // a glow are children 1 to 3, which the casting layout moves. It sits on
    // the canvas itself, active as authored, so that it publishes itself when
    // the scene starts and then hides until a level shows it.
    // Their positions are measured up from the bottom edge of the canvas,
    // where both layouts (above the clipboard, above the actor) are on screen.
    // The animation shows the prompt only while it points a way.
    SceneObject& tutorial = ui.fill("Tutorial", &canvasObject);
    tutorial.addComponent<engine::Animator>(assets.controller("tutorial"));
    tutorial.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
    auto fromBottom = [&ui, &tutorial](const char* name, Vec2 position, Vec2 size) -> SceneObject& {
        return ui.rect(name, &tutorial, {0.5f, 0}, {0.5f, 0}, position, size);
    };
    SceneObject& instruction = fromBottom("Instruction", {0, 1050}, {1000, 130});
    auto& tutorialManager = tutorial.addComponent<TutorialManager>();
    tutorialManager.instruction = &ui.text(instruction, "", 52, kPaper);
    // The hand's picture slides inside its rectangle, which the layouts place.
    SceneObject& hand = fromBottom("Hand", {0, 1200}, {160, 160});
    SceneObject& handPicture = ui.at("Picture", &hand, {0, 0}, {160, 160});
    ui.image(handPicture, "ui_hand", kWhite);
    handPicture.addComponent<app::UiOffset>();
    ui.image(fromBottom("Arrow", {-50, 1200}, {340, 12}), "", Color{1, 1, 1, 0.35f});
    ui.image(fromBottom("Glow", {0, 1200}, {260, 260}), "ui_circle", Color{1, 1, 1, 0.12f});

    // Score window: child 1 holds the results; its child 1 is the star row and
    // its child 2 / child 0 / child 0 the hired actor's photograph.
    SceneObject& scoreWindow = ui.fill("ScoreWindow", &canvasObject);
    auto& scoreView = ui.view(scoreWindow, false);
    ui.image(scoreWindow, "", kOpaquePanel, true);
    // The title and caption say how the level ended.
    SceneObject& scoreTitle =
        ui.rect("Title", &scoreWindow, {0.5f, 1}, {0.5f, 1}, {0, -200}, {960, 140});
    outcomeLabel(ui, scoreTitle, "SCORE TITLE", "SCORE TITLE WRONG", 84);
    SceneObject& results = ui.at("Results", &scoreWindow, {0, 150}, {900, 900});
    outcomeLabel(ui, ui.at("Caption", &results, {0, 385}, {900, 130}), "SCORE CAPTION",
                 "SCORE CAPTION WRONG", 46);
    SceneObject& resultStars = ui.at("Stars", &results, {0, 250}, {400, 130});
    for (int i = 0; i < 3; ++i) {
        ui.image(ui.at("Star" + std::to_string(i), &resultStars,
                       {static_cast<float>(i - 1) * 130.0f, 0}, {120, 120}),
                 "icon_star", Color{1, 0.85f, 0.2f, 1});
    }
    SceneObject& frame = ui.at("PhotoFrame", &results, {0, -120}, {460, 460});
    ui.image(frame, "ui_photo_frame", kPaper);
    SceneObject& mask = ui.at("Mask", &frame, {0, 0}, {420, 420});
    ui.image(ui.at("Photo", &mask, {0, 0}, {420, 420}), "", Color{1, 1, 1, 1});
    game.scoreScreen = &scoreWindow;
    ui.button(scoreWindow, "NextButton", "NEXT", {0, -450}, {520, 130}, windowsManager,
              "NextLevel");
    ui.button(scoreWindow, "LevelsButton", "LEVELS", {-170, -620}, {320, 110}, windowsManager,
              "ShowLevelSelectionView");
    ui.button(scoreWindow, "MenuButton", "MENU", {170, -620}, {320, 110}, windowsManager,
              "ShowMainMenuView");

    SceneObject& failWindow = ui.fill("FailWindow", &canvasObject);
    auto& failView = ui.view(failWindow, false);
    ui.image(failWindow, "", kOpaquePanel, true);
    ui.label(ui.at("Title", &failWindow, {0, 420}, {960, 140}), "FAIL TITLE", 72, kPaper);
    ui.label(ui.at("Caption", &failWindow, {0, 240}, {960, 160}), "FAIL TEXT", 48, kPaper);
    ui.button(failWindow, "RetryButton", "RETRY", {0, -100}, {520, 130}, windowsManager,
              "StartGame");
    ui.button(failWindow, "MenuButton", "MENU", {0, -280}, {520, 130}, windowsManager,
              "ShowMainMenuView");
    game.failScreen = &failWindow;

    SceneObject& mainMenu = ui.fill("MainMenu", &canvasObject);
    auto& mainMenuView = ui.view(mainMenu, true);
    ui.image(mainMenu, "", Color{0.12f, 0.10f, 0.16f, 0.85f}, true);
    ui.text(ui.at("Title", &mainMenu, {0, 500}, {1000, 300}), "<size=150>CASTING</size>", 100,
            kPaper);
    ui.button(mainMenu, "PlayButton", "PLAY", {0, 0}, {560, 150}, windowsManager, "StartGame");
    ui.button(mainMenu, "LevelsButton", "LEVELS", {0, -200}, {560, 150}, windowsManager,
              "ShowLevelSelectionView");
    SceneObject& credits = ui.at("Credits", &mainMenu, {0, -760}, {900, 150});
    ui.label(ui.at("Title", &credits, {0, 35}, {900, 60}), "CREDITS", 40, kPaper);
    SceneObject& linkLabel = ui.at("Link", &credits, {0, -35}, {900, 70});
    ui.text(linkLabel, kCreditsLink, 40, kAccent).raycastTarget = true;
    auto& link = linkLabel.addComponent<Link>();
    link.link = kCreditsLink;
    linkLabel.addComponent<engine::Button>().onClick.push_back(engine::UiBinding{
        .target = &link, .targetObject = {}, .operation = "OpenLink", .argument = {}});

    // ---- settings: music and vibration switches and the language ----
    SceneObject& settings = ui.fill("Settings", &mainMenu);
    auto& settingsView = ui.view(settings, false);
    ui.image(settings, "", Color{0, 0, 0, 0.7f}, true);
    SceneObject& settingsPanel = ui.at("Panel", &settings, {0, 0}, {860, 1100});
    // Opaque, so that the menu's buttons do not show through.
    ui.image(settingsPanel, "", kOpaquePanel, true);
    ui.label(ui.at("Title", &settingsPanel, {0, 440}, {800, 120}), "SETTINGS", 80, kPaper);
    ui.label(ui.at("MusicLabel", &settingsPanel, {-130, 260}, {460, 90}), "MUSIC", 56, kPaper);
    auto& musicToggle =
        ui.toggle(settingsPanel, "MusicToggle", {250, 260}, std::string(CameraVibration::kMusicKey),
                  "icon_music_on", "icon_music_off");
    ui.label(ui.at("VibrationLabel", &settingsPanel, {-130, 110}, {460, 90}), "VIBRATION", 56,
             kPaper);
    auto& vibrationToggle =
        ui.toggle(settingsPanel, "VibrationToggle", {250, 110},
                  std::string(CameraVibration::kVibrationKey), "icon_check", "icon_cross");
    ui.label(ui.at("LanguageLabel", &settingsPanel, {0, -50}, {800, 90}), "LANGUAGE", 56, kPaper);
    // The switches' callbacks and the start-up application live on the
    // managers, which are active whether or not the panel is shown.
    auto& settingsMenu = managers.addComponent<app::SettingsMenu>();
    settingsMenu.musicToggle = &musicToggle;
    settingsMenu.vibrationToggle = &vibrationToggle;
    settingsMenu.dialogueKeys = assets.tuning.dialogueKeys;
    ui.button(settingsPanel, "EnglishButton", "ENGLISH", {-195, -180}, {350, 110}, settingsMenu,
              "SetLanguage", std::string("English"));
    ui.button(settingsPanel, "SpanishButton", "SPANISH", {195, -180}, {350, 110}, settingsMenu,
              "SetLanguage", std::string("Spanish"));
    ui.button(settingsPanel, "BackButton", "BACK", {0, -420}, {420, 120}, settingsView, "Hide");
    ui.button(mainMenu, "SettingsButton", "", {420, 840}, {140, 140}, settingsView, "Show", {},
              "icon_settings");

    // ---- how to play: the demonstration casting on a stage of its own ----
    SceneObject& howToPlay = ui.fill("HowToPlay", &canvasObject);
    auto& howToPlayView = ui.view(howToPlay, false);
    auto& howToPlayPanel = managers.addComponent<app::HowToPlayPanel>();
    buildHowToPlay(scene, ui, howToPlay, howToPlayPanel, material);
    howToPlayPanel.panelView = &howToPlayView;
    howToPlayPanel.mainMenuView = &mainMenuView;
    ui.button(mainMenu, "HowToPlayButton", "HOW TO PLAY", {0, -400}, {560, 150}, howToPlayPanel,
              "Open");
    // The settings panel covers the menu: it stays last so that it draws on top.
    settings.setSiblingIndex(mainMenu.childCount() - 1);

    // Level selection: the rows are built from the catalogue by the window
    // manager (SetLevelButtons) from a template row of three buttons.
    SceneObject& levelSelection = ui.fill("LevelSelection", &canvasObject);
    auto& levelSelectionView = ui.view(levelSelection, false);
    ui.image(levelSelection, "", kOpaquePanel, true);
    ui.label(ui.rect("Title", &levelSelection, {0.5f, 1}, {0.5f, 1}, {0, -140}, {900, 140}),
             "LEVELS", 90, kPaper);
    SceneObject& rows =
        ui.rect("Rows", &levelSelection, {0.5f, 1}, {0.5f, 1}, {0, -200}, {960, 1400}, {0.5f, 1});
    rows.addComponent<RowStack>();
    windowsManager.rowHolder = &rows;
    SceneObject& rowTemplate = ui.rect("RowTemplate", &levelSelection, {0.5f, 1}, {0.5f, 1},
                                       {0, -260}, {960, 170}, {0.5f, 1});
    for (int i = 0; i < 3; ++i) {
        SceneObject& b = ui.at("Button" + std::to_string(i), &rowTemplate,
                               {static_cast<float>(i - 1) * 300.0f, -70}, {250, 130});
        auto& face = ui.image(b, "ui_button", kAccent, true);
        ui.addClickSound(b.addComponent<engine::Button>());
        ui.text(ui.at("Number", &b, {0, 14}, {200, 80}), "1", 64, kInk);
        SceneObject& starRow = ui.at("Stars", &b, {0, -42}, {200, 46});
        for (int s = 0; s < 3; ++s) {
            ui.image(ui.at("Star" + std::to_string(s), &starRow,
                           {static_cast<float>(s - 1) * 55.0f, 0}, {46, 46}),
                     "icon_star_empty", Color{1, 0.85f, 0.2f, 1});
        }
        auto& lb = b.addComponent<LevelButton>();
        lb.background = &face;
        lb.lockedLevel = picture("ui_button_locked");
        lb.unlockedLevel = picture("ui_button");
        lb.starsHolder = &starRow;
        lb.lockedStar = picture("icon_star_empty");
        lb.unlockedStar = picture("icon_star");
    }
    rowTemplate.setActive(false);
    windowsManager.rowPrefab = &rowTemplate;
    ui.button(levelSelection, "BackButton", "MENU", {0, -870}, {400, 120}, windowsManager,
              "ShowMainMenuView");

    // Fades over everything, on a canvas above the others.
    SceneObject& fadeCanvas = scene.createObject("FadeCanvas");
    fadeCanvas.addComponent<engine::Canvas>().sortOrder = 10;
    fadeCanvas.addComponent<engine::RectTransform>();
    SceneObject& fadeBackground = ui.fill("FadeBackground", &fadeCanvas);
    ui.image(fadeBackground, "", Color{1, 1, 1, 1});
    auto& fadeBackgroundGroup = fadeBackground.addComponent<engine::CanvasGroup>();
    fadeBackgroundGroup.alpha = 0;
    fadeBackgroundGroup.blocksRaycasts = false;
    windowsManager.fadeBackground =
        &fadeBackground.addComponent<engine::Animator>(assets.controller("fade_background"));
    SceneObject& fadeObject = ui.fill("Fade", &fadeCanvas);
    ui.image(fadeObject, "", Color{0, 0, 0, 1});
    auto& fadeGroup = fadeObject.addComponent<engine::CanvasGroup>();
    fadeGroup.alpha = 0;
    fadeGroup.blocksRaycasts = false;
    windowsManager.fade = &fadeObject.addComponent<engine::Animator>(assets.controller("fade"));

    // Above even the fades: a player must not miss that progress is lost.
    SceneObject& noticeCanvas = scene.createObject("NoticeCanvas");
    noticeCanvas.addComponent<engine::Canvas>().sortOrder = 11;
    noticeCanvas.addComponent<engine::RectTransform>();
    SceneObject& noticePanel =
        ui.rect("StoreNotice", &noticeCanvas, {0, 1}, {1, 1}, {0, -250}, {-60, 170});
    ui.image(noticePanel, "ui_button", Color{0.75f, 0.18f, 0.16f, 0.95f});
    noticePanel.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
    SceneObject& noticeLabel = ui.rect("Label", &noticePanel, {0, 0}, {1, 1}, {0, 0}, {-100, -20});
    auto& notice = noticeCanvas.addComponent<StoreNotice>();
    notice.panel = &noticePanel;
    notice.text = &ui.text(noticeLabel, "", 38, kPaper);
    notice.notSavedText = ui.tr("PROGRESS NOT SAVED");
    notice.movedAsideText = ui.tr("SAVE SET ASIDE");

    windowsManager.gameplayView = &gameplayView;
    windowsManager.scoreView = &scoreView;
    windowsManager.failView = &failView;
    windowsManager.mainMenuView = &mainMenuView;
    windowsManager.levelSelectionView = &levelSelectionView;
    // The gameplay window comes first; showing any window hides the others,
    // how to play among them (its demonstration ends when it is hidden).
    engine::UIView* all[] = {&gameplayView, &scoreView,          &failView,
                             &mainMenuView, &levelSelectionView, &howToPlayView};
    for (engine::UIView* v : all) {
        SCR_UIManager::Window w;
        w.view = v;
        for (engine::UIView* other : all) {
            if (other != v && !(v == &scoreView && other == &gameplayView) &&
                !(v == &failView && other == &gameplayView)) {
                w.hideUI.emplace_back(other);
            }
        }
        // The stage stays dark through the clipboard phase; the casting
        // start turns it back on.
        if (v == &gameplayView) {
            w.offObjects.emplace_back(&stage);
        }
        windowsManager.windows.push_back(std::move(w));
    }
    windowsManager.SetLevelButtons();
}

}  // namespace casting::app
