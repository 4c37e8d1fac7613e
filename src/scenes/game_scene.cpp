#include "scenes/game_scene.h"

#include <string>

#include "characters/acting_behaviours.h"
#include "characters/character_property_block.h"
#include "components/prepare_ahead.h"
#include "components/scene_bindings.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/log.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "menus/scr_ui_manager.h"
#include "scenes/office_scene.h"
#include "scenes/screens.h"
#include "scenes/stage.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "shell/room_translate.h"
#include "shell/scene_load.h"
#include "shell/sound_effects.h"
#include "util/fade.h"

namespace casting::app {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;
using scenes::kPaper;
using scenes::kPhotoLayer;
using scenes::kWorldLayer;
using scenes::makeCharacter;

namespace {

// The music loop's length when no front end gave the clip (headless runs).
constexpr float kSilentMusicSeconds = 7.5f;
// The game's sound cues; a front end gives each a clip named "sfx_" + cue.
constexpr const char* kSoundCues[] = {"accept", "reject", "hire", "wrong_hire", "star", "button"};
constexpr float kSilentCueSeconds = 0.4f;
constexpr float kCueVolume = 0.8f;
constexpr float kMusicVolume = 0.6f;

// The world, in metres: the camera looks along +z at the stage from behind
// the office desk; the photo stage stands far off, seen only by its camera.
struct WorldLayout {
    Vec3 camera{0.0f, 1.6f, -6.0f};
    float cameraFieldOfView = 50.0f;
    Color cameraBackground{0.22f, 0.16f, 0.20f, 1.0f};
    Vec3 hands{0.0f, -0.7f, 2.0f};  // from the camera
    Vec3 photoStage{100.0f, 0.0f, 0.0f};
    // Head and shoulders: the hair's top near the upper edge, the chest at the
    // lower one, the same for every look (all stand in the same box).
    Vec3 photoCamera{0.0f, 1.19f, -2.2f};
    float photoFieldOfView = 34.0f;
    Color photoBackground{0.80f, 0.86f, 0.92f, 1.0f};
    // The photograph's size; its own format (8-bit RGB) makes each photograph
    // a whole-texture copy.
    int photoPixels = 128;
    Vec3 actorMark{0.0f, 0.0f, 2.0f};
    Vec3 exit{6.0f, 0.0f, 2.0f};
    Vec3 entrance{-6.0f, 0.0f, 2.0f};
    int actorSlots = 3;
};
constexpr WorldLayout kWorld;

// A wrong hire's shake.
struct ShakeTuning {
    int times = 6;
    float size = 0.08f;
    float period = 0.03f;
};
constexpr ShakeTuning kShake;

struct Managers {
    SceneObject& object;
    GameManager& game;
    InputManager& input;
    SCR_UIManager& windows;
};

Managers buildManagers(scenes::Ui& ui) {
    const GameAssets& assets = ui.assets;
    SceneObject& managers = ui.scene.createObject("Managers");
    auto& game = managers.addComponent<GameManager>();
    auto& input = managers.addComponent<InputManager>();
    auto& windows = managers.addComponent<SCR_UIManager>();
    game.levels = assets.levels;
    game.timeToExitActor = assets.tuning.timeToExitActor;
    for (const std::string& key : assets.tuning.dialogueKeys) {
        game.dialogueTexts.push_back(ui.tr(key));
    }
    game.genderImages = {namedPicture("icon_gender_male"), namedPicture("icon_gender_female")};
    input.touchThreshold = assets.tuning.touchThreshold;
    input.gradient = assets.tuning.trailGradient;
    windows.levels = assets.levels;

    // One source per sound cue; every button plays its "button" cue.
    SceneObject& sounds = ui.scene.createObject("Sounds", &managers);
    auto& effects = sounds.addComponent<SoundEffects>();
    for (const char* cue : kSoundCues) {
        SceneObject& o = ui.scene.createObject(cue, &sounds);
        const auto it = assets.sounds.find(cue);
        auto& source = o.addComponent<engine::AudioSource>(
            it != assets.sounds.end() ? it->second
                                      : std::make_shared<engine::AudioClip>(
                                            std::string("sfx_") + cue, kSilentCueSeconds));
        source.setVolume(kCueVolume);
    }
    ui.clickSound = &effects;
    return {managers, game, input, windows};
}

struct CameraRig {
    SceneObject& clipboardRig;
    SceneObject& hands;
    SceneObject& trail;
};

// The main camera, with the hands and clipboard as its first child, the
// music and the shake; and the finger trail.
CameraRig buildCamera(scenes::Ui& ui, InputManager& input) {
    const GameAssets& assets = ui.assets;
    SceneObject& cameraObject = ui.scene.createObject("Main Camera");
    cameraObject.setPosition(kWorld.camera);
    auto& camera = cameraObject.addComponent<engine::Camera>();
    camera.isMain = true;
    camera.fieldOfView = kWorld.cameraFieldOfView;
    camera.cullingMask = kWorldLayer;
    camera.backgroundColor = kWorld.cameraBackground;
    cameraObject.addComponent<engine::Animator>(assets.controller("camera"));
    // The music loop beside the shake, which pauses and resumes it for the
    // settings switch; SettingsMenu starts it when the switch is on.
    auto& music = cameraObject.addComponent<engine::AudioSource>(
        assets.music ? assets.music
                     : std::make_shared<engine::AudioClip>("Music", kSilentMusicSeconds));
    music.setLoop(true);
    music.setVolume(kMusicVolume);
    auto& shake = cameraObject.addComponent<CameraVibration>();
    shake.vibrationTimes = kShake.times;
    shake.vibrationSize = kShake.size;
    shake.vibrationFrequency = kShake.period;
    // The camera's first child is what the clipboard phase shows and the
    // casting start hides: the hands, and the clipboard on a canvas of its own.
    SceneObject& clipboardRig = ui.scene.createObject("ClipboardRig", &cameraObject);
    SceneObject& hands = ui.scene.createObject("Hands", &clipboardRig);
    hands.setLocalPosition(kWorld.hands);
    input.bouncerArms = &hands.addComponent<engine::Animator>(assets.controller("hands"));
    SceneObject& trail = ui.scene.createObject("Trail");
    trail.addComponent<engine::TrailRenderer>();
    trail.setActive(false);
    input.trail = &trail;
    return {clipboardRig, hands, trail};
}

// The photo stage, hidden except while a photograph is taken.
void buildPhotoStage(scenes::Ui& ui, GameManager& game,
                     const std::shared_ptr<engine::Material>& material) {
    game.photoTexture = std::make_shared<engine::RenderTexture>(
        kWorld.photoPixels, kWorld.photoPixels, engine::TextureFormat::RGB24);
    game.photoTexture->setName("Photo");
    SceneObject& photoStage = ui.scene.createObject("PhotoStage");
    photoStage.setPosition(kWorld.photoStage);
    SceneObject& photoCamera = ui.scene.createObject("PhotoCamera", &photoStage);
    photoCamera.setLocalPosition(kWorld.photoCamera);
    auto& pc = photoCamera.addComponent<engine::Camera>();
    pc.targetTexture = game.photoTexture;
    pc.cullingMask = kPhotoLayer;
    pc.fieldOfView = kWorld.photoFieldOfView;
    pc.backgroundColor = kWorld.photoBackground;
    SceneObject& client = ui.scene.createObject("Client", &photoStage);
    makeCharacter(ui.scene, client, "Male", true, kPhotoLayer, material, ui.assets, nullptr);
    makeCharacter(ui.scene, client, "Female", false, kPhotoLayer, material, ui.assets, nullptr);
    game.client = &client;
    photoStage.setActive(false);
}

// The stage: the actors' slots, the director, the walk targets, the theatre.
SceneObject& buildCastingStage(scenes::Ui& ui, GameManager& game,
                               const std::shared_ptr<engine::Material>& material) {
    engine::Scene& scene = ui.scene;
    const GameAssets& assets = ui.assets;
    SceneObject& stage = scene.createObject("Stage");
    SceneObject& actorParent = scene.createObject("Actors", &stage);
    for (int i = 0; i < kWorld.actorSlots; ++i) {
        SceneObject& slot = scene.createObject("Client(" + std::to_string(i) + ")", &actorParent);
        slot.setLocalPosition(kWorld.actorMark);
        for (bool male : {true, false}) {
            makeCharacter(scene, slot, male ? "Male" : "Female", male, kWorldLayer, material,
                          assets, assets.controller("actor"));
        }
        slot.setActive(false);
    }
    game.actorParent = &actorParent;
    SceneObject& exit = scene.createObject("ExitDirection", &stage);
    exit.setPosition(kWorld.exit);
    SceneObject& entrance = scene.createObject("EntranceDirection", &stage);
    entrance.setPosition(kWorld.entrance);
    game.exitDirection = &exit;
    game.entranceDirection = &entrance;
    SceneObject& director = scene.createObject("Director", &stage);
    scenes::CharacterParts directorParts =
        makeCharacter(scene, director, "DirectorModel", true, kWorldLayer, material, assets,
                      assets.controller("director"));
    scenes::directorLook(*directorParts.look);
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
    return stage;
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
    scenes::Ui ui{scene, assets};
    auto material = std::make_shared<engine::Material>();
    material->setName("Character");
    material->setShaderName("Character");

    const Managers managers = buildManagers(ui);
    const CameraRig rig = buildCamera(ui, managers.input);
    buildPhotoStage(ui, managers.game, material);
    SceneObject& stage = buildCastingStage(ui, managers.game, material);

    SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<engine::Canvas>();
    canvas.addComponent<engine::RectTransform>();
    SCR_UIManager& windows = managers.windows;
    engine::UIView& gameplayView = scenes::buildGameplayWindow(ui, canvas, rig.clipboardRig,
                                                               rig.hands, rig.trail, managers.game);
    SceneObject& tutorial = scenes::buildTutorialPrompt(ui, canvas);
    engine::UIView& scoreView = scenes::buildScoreWindow(ui, canvas, managers.game, windows);
    engine::UIView& failView = scenes::buildFailWindow(ui, canvas, managers.game, windows);
    const scenes::MenuViews menus =
        scenes::buildMainMenu(ui, canvas, managers.object, windows, material);
    // The room behind the menu pans under a finger only there.
    if (SceneObject* room = stage.findDescendant("Room")) {
        auto& panning = room->addComponent<app::EnabledWithView>();
        panning.target = room->getComponent<RoomTranslate>();
        panning.view = menus.mainMenu;
    }
    engine::UIView& levelSelectionView = scenes::buildLevelSelection(ui, canvas, windows);
    scenes::buildOverlays(ui, windows);

    windows.gameplayView = &gameplayView;
    windows.scoreView = &scoreView;
    windows.failView = &failView;
    windows.mainMenuView = menus.mainMenu;
    windows.levelSelectionView = &levelSelectionView;
    // The gameplay window comes first; showing any window hides the others,
    // how to play among them (its demonstration ends when it is hidden).
    engine::UIView* all[] = {&gameplayView,  &scoreView,          &failView,
                             menus.mainMenu, &levelSelectionView, menus.howToPlay};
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
        windows.windows.push_back(std::move(w));
    }
    windows.SetLevelButtons();

    // The office shows at once at every level start, and the score window
    // after it: their pictures are painted in the frames before, a share at a
    // time, in the order the first level start needs them. Its first frame
    // shows the wall, the gameplay window, the tutorial's prompt and the desk;
    // the card and the hands holding it rise from below the screen after it.
    // The swipe's overlay goes early: once the level has started it is no
    // longer hidden, and is painted only when the first swipe shows it.
    auto inRig = [&rig](const char* name) {
        SceneObject* o = rig.clipboardRig.findDescendant(name);
        if (o == nullptr) {
            engine::Log::configError(std::string("buildGameScene: no ") + name +
                                     " under ClipboardRig to paint ahead");
        }
        return o;
    };
    auto& ahead = managers.object.addComponent<app::PrepareAhead>();
    ahead.subtrees = {
        inRig(app::kWallCanvas), inRig("SwipeMask"),  &gameplayView.object(), &tutorial,
        &rig.clipboardRig,       &scoreView.object(), &failView.object()};
    if (SceneObject* actors = stage.findDescendant("Actors")) {
        ahead.rows = {actors};
    }
    ahead.whileOff = {&stage};
}

}  // namespace casting::app
