#include "app/game_scene.h"

#include <string>

#include "characters/acting_behaviours.h"
#include "characters/character_property_block.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/localization.h"
#include "engine/render.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/tutorial_manager.h"
#include "menus/level_button.h"
#include "menus/scr_ui_manager.h"
#include "shell/scene_load.h"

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

Picture picture(const std::string& name) {
    return namedPicture(name);
}

// ---- UI building blocks ----

struct Ui {
    engine::Scene& scene;
    const GameAssets& assets;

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
    engine::UIView& view(SceneObject& o, bool startShown) {
        auto& v = o.addComponent<engine::UIView>();
        v.showTransition.duration = 0.25f;
        v.hideTransition.duration = 0.2f;
        o.setActive(startShown);
        return v;
    }
    // A button that calls a named operation of the window manager.
    engine::Button& button(SceneObject& parent, const std::string& name, const std::string& label,
                           Vec2 position, Vec2 size, engine::Component& target,
                           const std::string& operation, engine::OperationArg arg = {}) {
        SceneObject& b = at(name, &parent, position, size);
        image(b, "ui_button", kAccent, true);
        auto& button = b.addComponent<engine::Button>();
        button.onClick.push_back(engine::UiBinding{
            .target = &target, .targetObject = {}, .operation = operation, .argument = arg});
        text(fill("Label", &b), label, size.y * 0.45f, kInk);
        return button;
    }
};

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
        auto& r = nose.addComponent<engine::Renderer>();
        r.shape = engine::MeshShape::Sphere;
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
        r.shape = engine::MeshShape::Box;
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

}  // namespace

void registerGameBehaviours(engine::Engine& engine) {
    registerActingBehaviours(engine::AnimationSystem::of(engine).behaviours());
}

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
    SceneObject& loader = scene.createObject("Loader");
    loader.addComponent<SceneLoad>().destroyOnLoad = {&logo, &canvasObject};
    loader.addComponent<LogoLoadScene>();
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

    // ---- the main camera, with the hands and clipboard as its first child ----
    SceneObject& cameraObject = scene.createObject("Main Camera");
    cameraObject.setPosition({0.0f, 1.6f, -6.0f});
    auto& camera = cameraObject.addComponent<engine::Camera>();
    camera.isMain = true;
    camera.fieldOfView = 50.0f;
    camera.cullingMask = kWorldLayer;
    camera.backgroundColor = Color{0.22f, 0.16f, 0.20f, 1.0f};
    cameraObject.addComponent<engine::Animator>(assets.controller("camera"));
    // The camera's first child is what the clipboard phase shows and the
    // casting start hides: the hands, and the clipboard on a canvas of its own.
    SceneObject& clipboardRig = scene.createObject("ClipboardRig", &cameraObject);
    SceneObject& hands = scene.createObject("Hands", &clipboardRig);
    hands.setLocalPosition({0.0f, -0.7f, 2.0f});
    auto& handsRenderer = hands.addComponent<engine::Renderer>();
    handsRenderer.shape = engine::MeshShape::Box;
    handsRenderer.size = {1.3f, 0.9f, 0.05f};
    handsRenderer.sharedMaterial = std::make_shared<engine::Material>();
    handsRenderer.sharedMaterial->setName("Clipboard");
    handsRenderer.sharedMaterial->setColor(Color{0.55f, 0.38f, 0.22f, 1.0f});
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
    SceneObject& photoStage = scene.createObject("PhotoStage");
    photoStage.setPosition({100.0f, 0.0f, 0.0f});
    SceneObject& photoCamera = scene.createObject("PhotoCamera", &photoStage);
    photoCamera.setLocalPosition({0.0f, 1.5f, -2.2f});
    auto& pc = photoCamera.addComponent<engine::Camera>();
    pc.targetTexture = game.photoTexture;
    pc.cullingMask = kPhotoLayer;
    pc.fieldOfView = 30.0f;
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
    director.setPosition({-2.2f, 0.0f, 0.5f});
    CharacterParts directorParts =
        makeCharacter(scene, director, "DirectorModel", true, kWorldLayer, material, assets,
                      assets.controller("director"));
    directorParts.look->m_skinColor = 3;
    directorParts.look->m_hairColor = 10;
    directorParts.look->m_hairStyle = 1;
    directorParts.look->m_eyebrowType = 2;
    game.director = &director;

    // ---- the canvas ----
    SceneObject& canvasObject = scene.createObject("Canvas");
    canvasObject.addComponent<engine::Canvas>();
    canvasObject.addComponent<engine::RectTransform>();

    // Gameplay window: score, stars, clipboard, requirements, level label,
    // bubbles, the tutorial prompt.
    SceneObject& gameplay = ui.fill("GameplayWindow", &canvasObject);
    auto& gameplayView = ui.view(gameplay, false);

    SceneObject& scoreBar = ui.rect("Score", &gameplay, {0.5f, 1}, {0.5f, 1}, {0, -90}, {600, 40});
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
    SceneObject& photo = ui.at("Photo", &clipboard, {0, 120}, {420, 420});
    auto& photoImage = ui.image(photo, "", Color{1, 1, 1, 1});
    photoImage.sprite.texture = game.photoTexture;
    photoImage.sprite.rect = {0, 0, 128, 128};
    SceneObject& genderIcon = ui.at("Gender", &clipboard, {-180, -230}, {120, 120});
    game.gender = &ui.image(genderIcon, "icon_gender_female", kInk);
    SceneObject& age = ui.at("Age", &clipboard, {120, -230}, {300, 120});
    game.ageNumber = &ui.text(age, "25", 96, kInk);

    SceneObject& requirements =
        ui.rect("Requirements", &gameplay, {0.5f, 1}, {0.5f, 1}, {0, -290}, {600, 140});
    SceneObject& icon = ui.at("IMG_0", &requirements, {0, 0}, {120, 120});
    ui.image(icon, "icon_emotion_joy", kPaper);
    SceneObject& threshold = ui.at("Threshold", &icon, {0, -80}, {160, 50});
    ui.text(threshold, "", 36, kPaper);
    game.imagesParent = &requirements;

    SceneObject& transitionBubble = ui.at("TransitionBubble", &gameplay, {0, 300}, {700, 220});
    ui.image(transitionBubble, "ui_bubble", kPaper);
    game.transitionBubbleText = &ui.text(ui.fill("Text", &transitionBubble), "", 80, kInk);
    ui.view(transitionBubble, false);
    game.transitionBubble = &transitionBubble;
    SceneObject& gameplayBubble = ui.at("ClientBubble", &gameplay, {-150, 560}, {640, 200});
    ui.image(gameplayBubble, "ui_bubble", kPaper);
    game.gameplayBubbleText = &ui.text(ui.fill("Text", &gameplayBubble), "", 48, kInk);
    ui.view(gameplayBubble, false);
    game.gameplayBubble = &gameplayBubble;

    // The tutorial prompt: the instruction is child 0; the hand, an arrow and
    // a glow are children 1 to 3, which the casting layout moves. It sits on
    // the canvas itself, active as authored, so that it publishes itself when
    // the scene starts and then hides until a level shows it.
    SceneObject& tutorial = ui.fill("Tutorial", &canvasObject);
    tutorial.addComponent<engine::Animator>(assets.controller("tutorial"));
    SceneObject& instruction = ui.at("Instruction", &tutorial, {0, 1050}, {900, 100});
    auto& tutorialManager = tutorial.addComponent<TutorialManager>();
    tutorialManager.instruction = &ui.text(instruction, "", 56, kPaper);
    ui.image(ui.at("Hand", &tutorial, {0, 1200}, {160, 160}), "ui_hand", kPaper);
    ui.image(ui.at("Arrow", &tutorial, {-50, 1200}, {220, 80}), "", kAccent);
    ui.image(ui.at("Glow", &tutorial, {0, 1200}, {300, 300}), "ui_circle", Color{1, 1, 1, 0.25f});

    // Score window: child 1 holds the results; its child 1 is the star row and
    // its child 2 / child 0 / child 0 the hired actor's photograph.
    SceneObject& scoreWindow = ui.fill("ScoreWindow", &canvasObject);
    auto& scoreView = ui.view(scoreWindow, false);
    ui.image(scoreWindow, "ui_panel", kPanel, true);
    SceneObject& scoreTitle =
        ui.rect("Title", &scoreWindow, {0.5f, 1}, {0.5f, 1}, {0, -200}, {900, 140});
    ui.text(scoreTitle, ui.tr("SCORE_TITLE"), 90, kPaper);
    SceneObject& results = ui.at("Results", &scoreWindow, {0, 150}, {800, 900});
    ui.text(ui.at("Caption", &results, {0, 380}, {800, 100}), ui.tr("SCORE_CAPTION"), 50, kPaper);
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
    ui.button(scoreWindow, "NextButton", ui.tr("NEXT"), {0, -450}, {520, 130}, windowsManager,
              "NextLevel");
    ui.button(scoreWindow, "LevelsButton", ui.tr("LEVELS"), {-140, -620}, {250, 110},
              windowsManager, "ShowLevelSelectionView");
    ui.button(scoreWindow, "MenuButton", ui.tr("MENU"), {140, -620}, {250, 110}, windowsManager,
              "ShowMainMenuView");

    SceneObject& failWindow = ui.fill("FailWindow", &canvasObject);
    auto& failView = ui.view(failWindow, false);
    ui.image(failWindow, "ui_panel", kPanel, true);
    ui.text(ui.at("Title", &failWindow, {0, 400}, {900, 160}), ui.tr("FAIL_TITLE"), 90, kPaper);
    ui.text(ui.at("Caption", &failWindow, {0, 250}, {900, 120}), ui.tr("FAIL_CAPTION"), 48, kPaper);
    ui.button(failWindow, "RetryButton", ui.tr("RETRY"), {0, -100}, {520, 130}, windowsManager,
              "StartGame");
    ui.button(failWindow, "MenuButton", ui.tr("MENU"), {0, -280}, {520, 130}, windowsManager,
              "ShowMainMenuView");
    game.failScreen = &failWindow;

    SceneObject& mainMenu = ui.fill("MainMenu", &canvasObject);
    auto& mainMenuView = ui.view(mainMenu, true);
    ui.image(mainMenu, "", Color{0.12f, 0.10f, 0.16f, 0.85f}, true);
    ui.text(ui.at("Title", &mainMenu, {0, 500}, {1000, 300}), "<size=150>CASTING</size>", 100,
            kPaper);
    ui.button(mainMenu, "PlayButton", ui.tr("PLAY"), {0, 0}, {560, 150}, windowsManager,
              "StartGame");
    ui.button(mainMenu, "LevelsButton", ui.tr("LEVELS"), {0, -200}, {560, 150}, windowsManager,
              "ShowLevelSelectionView");

    // Level selection: the rows are built from the catalogue by the window
    // manager (SetLevelButtons) from a template row of three buttons.
    SceneObject& levelSelection = ui.fill("LevelSelection", &canvasObject);
    auto& levelSelectionView = ui.view(levelSelection, false);
    ui.image(levelSelection, "ui_panel", kPanel, true);
    ui.text(ui.rect("Title", &levelSelection, {0.5f, 1}, {0.5f, 1}, {0, -140}, {900, 140}),
            ui.tr("LEVELS"), 90, kPaper);
    SceneObject& rows =
        ui.rect("Rows", &levelSelection, {0.5f, 1}, {0.5f, 1}, {0, -260}, {960, 1500}, {0.5f, 1});
    windowsManager.rowHolder = &rows;
    SceneObject& rowTemplate = ui.rect("RowTemplate", &levelSelection, {0.5f, 1}, {0.5f, 1},
                                       {0, -260}, {960, 170}, {0.5f, 1});
    for (int i = 0; i < 3; ++i) {
        SceneObject& b = ui.at("Button" + std::to_string(i), &rowTemplate,
                               {static_cast<float>(i - 1) * 300.0f, -85}, {250, 150});
        auto& face = ui.image(b, "ui_button", kAccent, true);
        b.addComponent<engine::Button>();
        ui.text(ui.at("Number", &b, {0, 15}, {200, 90}), "1", 70, kInk);
        SceneObject& starRow = ui.at("Stars", &b, {0, -50}, {200, 50});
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
    ui.button(levelSelection, "BackButton", ui.tr("MENU"), {0, -820}, {400, 120}, windowsManager,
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

    windowsManager.gameplayView = &gameplayView;
    windowsManager.scoreView = &scoreView;
    windowsManager.failView = &failView;
    windowsManager.mainMenuView = &mainMenuView;
    windowsManager.levelSelectionView = &levelSelectionView;
    // The gameplay window comes first; showing any window hides the others.
    engine::UIView* all[] = {&gameplayView, &scoreView, &failView, &mainMenuView,
                             &levelSelectionView};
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
