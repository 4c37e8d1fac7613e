/*
 * Builds a whole playable game in code, so a test can drive a level without a scene file or a real
 * display. The GameScene constructor adds the engine services, prepares the store, makes the
 * shared palettes, material and level catalogue, then builds the object tree and steps the engine
 * once. After that a test calls startLevel(), decideClipboard() and runCastingIntro() in that
 * order, and reads the outcome through the public pointers, slot helpers and recorded events. The
 * free functions above the class turn short LevelSpec values into the shared objects the game code
 * takes. Child order in the tree matters, because parts of it are looked up by index.
 */
#pragma once

// A small game scene with everything the level run reaches: the controller
// and its references, the photo stage, the stage slots, the director, the
// main camera, the score window and the tutorial prompt, with the engine
// services the run uses (store, SDKs, device, headless rendering, animation).

#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "characters/acting_behaviours.h"
#include "characters/character_property_block.h"
#include "engine/animation_controller.h"
#include "engine/animator.h"
#include "engine/camera.h"
#include "engine/device.h"
#include "engine/engine.h"
#include "engine/prefs.h"
#include "engine/render.h"
#include "engine/scene.h"
#include "engine/sdk.h"
#include "engine/store.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/tutorial_manager.h"

namespace casting::test {

// Climbs two directories from this header, out of support and into the tests directory, then down
// to data/game. The path comes from __FILE__, so the source tree must still be in place when the
// test runs.
inline std::filesystem::path gameDataPath(const std::string& name) {
    return std::filesystem::path(__FILE__).parent_path().parent_path() / "data" / "game" / name;
}

// Throws with the loader's own message, so a missing or malformed file stops the construction of
// the scene instead of leaving a null controller in an Animator.
inline std::shared_ptr<const engine::AnimationController> loadController(const std::string& name) {
    auto load = engine::AnimationController::loadFile(gameDataPath(name));
    if (!load) {
        throw std::runtime_error(load.error);
    }
    return load.value;
}

// Every entry of every palette differs from every other, so a test can tell
// which index a colour came from.
inline std::shared_ptr<Character_Settings> makePalettes() {
    auto s = std::make_shared<Character_Settings>();
    // Red rises and blue falls with the index, while green stays fixed for the palette. Red
    // therefore gives the index and green the palette.
    auto fill = [](std::vector<engine::Color>& palette, int count, float channel) {
        for (int i = 0; i < count; ++i) {
            // Dividing by count + 1 keeps v strictly between 0 and 1. With 8 entries, index 2
            // gives 3/9, so the skin colour there is about (0.33, 0.1, 0.67).
            const float v = static_cast<float>(i + 1) / static_cast<float>(count + 1);
            palette.push_back(engine::Color{v, channel, 1.0f - v, 1.0f});
        }
    };
    // Each palette needs its own green value. Two palettes of equal length with the same green
    // would hold identical colours.
    fill(s->m_skinColors, 8, 0.1f);
    fill(s->m_blushColors, 8, 0.2f);
    fill(s->m_drunkNoseColors, 8, 0.3f);
    fill(s->m_eyesColors, 10, 0.4f);
    fill(s->m_hairColors, 14, 0.5f);
    fill(s->m_clothesColors, 13, 0.6f);
    return s;
}

// A character model on `model`: a body renderer, four noses and three hairs,
// each a child object drawn with the shared material.
inline Character_PropertyBlock& addCharacter(engine::Scene& scene, engine::SceneObject& model,
                                             std::shared_ptr<const Character_Settings> palettes,
                                             std::shared_ptr<engine::Material> material,
                                             bool isMale) {
    // Creates one drawable child of the model and hands back a reference to its renderer. The
    // material pointer is copied into each renderer, so a change to the Material object shows on
    // all parts of all characters built with it.
    auto part = [&](const std::string& name, engine::Vec3 at, engine::Vec3 size) {
        engine::SceneObject& o = scene.createObject(name, &model);
        o.setLocalPosition(at);
        auto& r = o.addComponent<engine::Renderer>();
        r.sharedMaterial = material;
        r.size = size;
        return engine::Ref<engine::Renderer>(&r);
    };
    auto& look = model.addComponent<Character_PropertyBlock>();
    // Moves only this function's own copy of the pointer. The caller keeps its share, which is why
    // build() can pass the same palettes for each character.
    look.m_character_Settings = std::move(palettes);
    look.m_isMale = isMale;
    look.m_renderer_body = part("Body", {0.0f, 0.0f, 0.0f}, {1.0f, 2.0f, 1.0f});
    for (int i = 0; i < 4; ++i) {
        // All four noses sit at the same spot, and the index in the list equals the number in the
        // object's name. The hairs below follow the same scheme.
        look.m_renderer_nose.push_back(
            part("Nose" + std::to_string(i), {0.0f, 0.5f, -0.6f}, {0.3f, 0.3f, 0.3f}));
    }
    for (int i = 0; i < 3; ++i) {
        look.m_renderer_hair.push_back(
            part("Hair" + std::to_string(i), {0.0f, 1.1f, 0.0f}, {1.2f, 0.4f, 1.2f}));
    }
    return look;
}

// The age is the third argument and the comparison the fourth. ageRule(Comparation::MoreThan, 30)
// is the form defaultLevels() uses.
inline RuleClipboard ageRule(Comparation c, int age) {
    return RuleClipboard(RuleClipboard::RuleType::age, 0, age, c, Gender::male);
}

// The argument is the gender to turn away, not the one to look for. The age half of the rule is
// filled with 0 and Comparation::Any.
inline RuleClipboard genderRule(Gender unwanted) {
    return RuleClipboard(RuleClipboard::RuleType::gender, 0, 0, Comparation::Any, unwanted);
}

// A level described by plain values, so that tests can copy and edit it freely. makeLevel() turns
// it into the form with shared rule objects.
struct LevelSpec {
    int actorNumber = 4;
    std::vector<RuleClipboard> clipboard;
    std::vector<ActingType> acting{ActingType::joy};
    bool isTutorial = false;
    std::vector<bool> clipboardOrder; // empty: shuffled
    // Filling this list alone does not switch the custom order on. Either customOrder or a
    // non-empty clipboardOrder has to do that.
    std::vector<bool> actingOrder;
    // Forces the custom order on even when clipboardOrder is empty, for instance when a test fixes
    // only the acting order.
    bool customOrder = false;
};

// Allocates new rule objects on each call, so two levels made from equal specs share none. The
// order lists are copied as given, without a check of their length against actorNumber.
inline casting::Level makeLevel(const LevelSpec& spec) {
    casting::Level l;
    l.actorNumber = spec.actorNumber;
    for (const auto& r : spec.clipboard) {
        l.rulesClipboard.push_back(std::make_shared<RuleClipboard>(r));
    }
    for (ActingType a : spec.acting) {
        l.rulesActing.push_back(std::make_shared<RuleActing>(a));
    }
    // A non-empty clipboardOrder is enough by itself: the default levels leave customOrder false
    // and still get a fixed order.
    l.usesCustomOrder = spec.customOrder || !spec.clipboardOrder.empty();
    l.isTutorial = spec.isTutorial;
    l.clipboardCustomOrder = spec.clipboardOrder;
    l.actingCustomOrder = spec.actingOrder;
    return l;
}

// Level i of the catalogue comes from specs[i], so the order of the specs is the order of the
// levels.
inline std::shared_ptr<LevelsScriptable> makeCatalogue(const std::vector<LevelSpec>& specs) {
    auto c = std::make_shared<LevelsScriptable>();
    for (const char* n : {"icon_sad", "icon_joy", "icon_scared", "icon_anger"}) {
        c->icons.push_back(namedPicture(n));
    }
    c->iconGender = {namedPicture("icon_no_female"), namedPicture("icon_no_male")};
    c->iconAge = {namedPicture("icon_more"), namedPicture("icon_less"),
                  namedPicture("icon_equals")};
    for (const auto& s : specs) {
        c->levelList.push_back(makeLevel(s));
    }
    return c;
}

// Three levels: an age and a gender rule with a fixed clipboard order in which
// positions 1 and 3 meet every rule.
inline std::vector<LevelSpec> defaultLevels() {
    LevelSpec l;
    l.actorNumber = 4;
    l.clipboard = {genderRule(Gender::male), ageRule(Comparation::MoreThan, 30)};
    l.acting = {ActingType::joy};
    // One entry for each of the four actors. A test that accepts only the matching candidates
    // accepts the second and the fourth.
    l.clipboardOrder = {false, true, false, true};
    return {l, l, l};
}

// The constructor reads these once, so changing an options object afterwards has no effect on a
// scene already built.
struct GameSceneOptions {
    // A fixed default, so scenes made with default options hand the engine the same seed.
    std::uint64_t seed = 7;
    // Number of stage slots to create. The slot helpers take indices from 0 to slots - 1.
    int slots = 3;
    std::vector<LevelSpec> levels = defaultLevels();
    // Runs on the store before the controller wakes.
    std::function<void(engine::KeyValueStore&)> prepareStore;
    // When false the service is not added, GameScene::device stays null and the reachability below
    // goes unused.
    bool withDevice = true;
    engine::Reachability reachability = engine::Reachability::LocalNetwork;
    // When false no tutorial objects are made and GameScene::tutorial stays null, so check it
    // before use in tests that turn this off.
    bool withTutorial = true;
};

// Owns the engine and exposes the pieces a test looks at. The raw pointers are borrowed from
// objects the engine and its scene hold, so they must not be deleted or used after this object is
// gone. GameManager keeps its settings, level and current actor in static members, which outlive a
// scene and are shared by all scenes in the process.
class GameScene {
  public:
    static constexpr const char* kDeveloperKey = "AbCdEfGhIjKlMnOpQrStUv";
    static constexpr const char* kAppId = "com.example.casting";

    // Services come first, then the shared assets, then the scene, because build() uses the
    // palettes, material and levels and the components it adds may look for services.
    explicit GameScene(GameSceneOptions options = {})
        : engine(engine::Engine::Settings{.fixedStep = 1.0f / 60.0f, .seed = options.seed}) {
        // Prefs takes ownership of the memory store. The pointer kept here is a view of the same
        // store, so a test can read what the game saved.
        auto& prefs = engine.addService<engine::Prefs>(std::make_unique<engine::MemoryStore>());
        store = &prefs.store();
        if (options.prepareStore) {
            options.prepareStore(*store);
        }
        // Both SDKs write to this one sink, so their events land in a single list in the order
        // they were sent.
        events = std::make_shared<engine::MemoryEventSink>();
        social = &engine.addService<engine::SocialSdk>(engine, events);
        attribution = &engine.addService<engine::AttributionSdk>(engine, events);
        if (options.withDevice) {
            device = &engine.addService<engine::Device>(
                engine::Device::Settings{.reachability = options.reachability});
        }
        render = &engine.addService<engine::RenderSystem>(
            engine, std::make_unique<engine::HeadlessRenderer>(
                        engine::HeadlessRenderer::Settings{.drawScreen = false}));
        // Done before build() loads the animation controllers, so the acting behaviours are
        // registered by the time the first Animator is created.
        registerActingBehaviours(engine::AnimationSystem::of(engine).behaviours());
        // Replaces the static settings as a whole, which also clears whatever an earlier scene in
        // the same process left there. It has to come before the GameManager component is added.
        GameManager::settings() = {.attributionDeveloperKey = kDeveloperKey,
                                   .attributionAppId = kAppId};

        palettes = makePalettes();
        material = std::make_shared<engine::Material>("Character", "Character");
        levels = makeCatalogue(options.levels);

        scene = &engine.createScene("Game", 1);
        // build() adds the GameManager first and fills in its references afterwards. The whole
        // tree is made between beginLoading() and finishLoading(), so loading ends only when the
        // references are set.
        scene->beginLoading();
        build(options);
        scene->finishLoading();
        engine.step(); // the social SDK completes its start; the tutorial starts
    }

    // Throws on an unknown name, so a typo fails with that name instead of a null dereference.
    // Some names repeat: "Client" is both the photo subject and each stage slot, and "Male",
    // "Female" and "Text" also occur more than once. For those use the public pointers or slot().
    engine::SceneObject& object(const std::string& name) const {
        engine::SceneObject* o = scene->find(name);
        if (o == nullptr) {
            throw std::runtime_error("no object " + name);
        }
        return *o;
    }

    // ---- driving a level ----
    void startLevel(int level) {
        // The level is static state that must be chosen before StartLevel() runs.
        GameManager::SetLevel(level);
        gm->StartLevel();
        engine.step(); // the clipboard photograph
    }

    // Decides every candidate still on the clipboard.
    void decideClipboard(const std::function<bool(const Actor&)>& accept) {
        // The last decision prepares the cast, which sets currentActor back to 0.
        const std::size_t count = gm->actors.size();
        // Starts at the current actor, so it can finish a clipboard the test has begun by hand.
        // With 4 actors and currentActor at 1, it decides indices 1, 2 and 3.
        for (auto i = static_cast<std::size_t>(GameManager::currentActor); i < count; ++i) {
            gm->ChangePhoto(accept(*gm->actors[i]));
            engine.step();
        }
    }

    // Runs the casting intro until the first actor is on stage.
    void runCastingIntro() {
        // Starts the intro as a task on the controller and steps the engine until the task ends.
        // Call it once the clipboard is decided, since the slot helpers afterwards rely on the
        // selected actors.
        engine::TaskHandle intro = gm->startTask(gm->IESetUpActors());
        // stepUntil() gives up after 600 steps, so an intro that never ends becomes an error here
        // and not a hanging test.
        if (!engine.stepUntil([&] { return !intro.running(); }, 600)) {
            throw std::runtime_error("the casting intro did not end");
        }
        engine.step(); // the actor's animation takes the emotion
    }

    // The index is not checked. It must be below the number of slots the scene was built with.
    engine::SceneObject& slot(int i) const {
        return *actorParent->child(static_cast<std::size_t>(i));
    }
    // Uses the actor's gender as a child index, which works because build() creates "Male" as
    // child 0 and "Female" as child 1 of each slot. Entry i of selectedActors must exist, so call
    // this only after the cast has been chosen.
    engine::SceneObject& slotModel(int i) const {
        return *slot(i).child(
            static_cast<std::size_t>(gm->selectedActors[static_cast<std::size_t>(i)]->gender));
    }
    engine::Animator& slotAnimator(int i) const {
        return *slotModel(i).getComponent<engine::Animator>();
    }

    // App events sent so far, as (name, parameters).
    std::vector<std::pair<std::string, nlohmann::json>> appEvents() const {
        // Reads the whole sink again on each call and keeps the records whose event is "appEvent".
        // A record without an event field is skipped, and missing parameters become an empty
        // object, so callers can look up keys without a null check.
        std::vector<std::pair<std::string, nlohmann::json>> out;
        for (std::size_t i = 0; i < events->lines().size(); ++i) {
            const nlohmann::json r = events->record(i);
            if (r.value("event", "") == "appEvent") {
                out.emplace_back(r.at("name").get<std::string>(),
                                 r.value("parameters", nlohmann::json::object()));
            }
        }
        return out;
    }

    // Declared first, so it is destroyed last, after the shared pointers below have let go of
    // their shares.
    engine::Engine engine;
    engine::KeyValueStore* store = nullptr;
    std::shared_ptr<engine::MemoryEventSink> events;
    engine::SocialSdk* social = nullptr;
    engine::AttributionSdk* attribution = nullptr;
    engine::Device* device = nullptr;
    engine::RenderSystem* render = nullptr;
    std::shared_ptr<Character_Settings> palettes;
    std::shared_ptr<engine::Material> material;
    std::shared_ptr<LevelsScriptable> levels;
    engine::Scene* scene = nullptr;

    GameManager* gm = nullptr;
    TutorialManager* tutorial = nullptr;
    engine::SceneObject* photoStage = nullptr;
    // The subject on the photo stage, not one of the stage slots of the same name.
    engine::SceneObject* client = nullptr;
    engine::SceneObject* actorParent = nullptr;
    engine::SceneObject* scoreScreen = nullptr;
    engine::Animator* cameraAnimator = nullptr;
    engine::Animator* directorAnimator = nullptr;
    engine::UIView* transitionBubble = nullptr;
    engine::UIView* gameplayBubble = nullptr;

  private:
    // Gives each display object a RectTransform, which the tutorial setup below fetches without a
    // null check. Objects made straight through createObject(), such as "UI", do not get one.
    engine::SceneObject& uiObject(const std::string& name, engine::SceneObject* parent) {
        engine::SceneObject& o = scene->createObject(name, parent);
        o.addComponent<engine::RectTransform>();
        return o;
    }

    // Creates the objects in dependency order and the GameManager last, when everything it refers
    // to exists. Take care when adding or reordering children, since several are found by
    // position.
    void build(const GameSceneOptions& options) {
        engine::Scene& s = *scene;

        engine::SceneObject& cam = s.createObject("Main Camera");
        cam.setLocalPosition({0.0f, 1.0f, -10.0f});
        cam.addComponent<engine::Camera>().isMain = true;
        cameraAnimator = &cam.addComponent<engine::Animator>(loadController("camera.json"));
        s.createObject("Hands", &cam).setActive(false);

        // The photo stage, hidden but for the frame of a photograph.
        photoStage = &s.createObject("PhotoStage");
        engine::SceneObject& photoCam = s.createObject("PhotoCamera", photoStage);
        photoCam.setLocalPosition({0.0f, 0.5f, -4.0f});
        // One texture with two users: the photo camera draws into it, and the GameManager receives
        // the same pointer at the end of this function.
        auto photoTexture =
            std::make_shared<engine::RenderTexture>(128, 128, engine::TextureFormat::RGB24);
        auto& pc = photoCam.addComponent<engine::Camera>();
        pc.targetTexture = photoTexture;
        pc.backgroundColor = engine::Color{0.0f, 0.0f, 0.0f, 1.0f};
        client = &s.createObject("Client", photoStage);
        // Male before Female, the same order as in the stage slots. Unlike those, the photo models
        // have no Animator.
        addCharacter(s, s.createObject("Male", client), palettes, material, true);
        addCharacter(s, s.createObject("Female", client), palettes, material, false);
        photoStage->setActive(false);

        // The stage slots, each with a male and a female actor.
        actorParent = &s.createObject("Actors");
        for (int i = 0; i < options.slots; ++i) {
            engine::SceneObject& slotObject = s.createObject("Client", actorParent);
            slotObject.setLocalPosition({static_cast<float>(i), 0.0f, 0.0f});
            // g doubles as the child index that slotModel() looks up, so the male model must stay
            // first and nothing may be created under the slot before it.
            for (int g = 0; g < 2; ++g) {
                engine::SceneObject& model =
                    s.createObject(g == 0 ? "Male" : "Female", &slotObject);
                addCharacter(s, model, palettes, material, g == 0);
                model.addComponent<engine::Animator>(loadController("actor.json"));
            }
            slotObject.setActive(false);
        }
        // The two ends lie at x = 10 and x = -10, clear of the slots, which stand at x = 0, 1 and
        // 2 by default.
        engine::SceneObject& exit = s.createObject("Exit");
        exit.setLocalPosition({10.0f, 0.0f, 0.0f});
        engine::SceneObject& entrance = s.createObject("Entrance");
        entrance.setLocalPosition({-10.0f, 0.0f, 0.0f});

        engine::SceneObject& directorObject = s.createObject("Director");
        directorAnimator = &s.createObject("DirectorModel", &directorObject)
                                .addComponent<engine::Animator>(loadController("director.json"));

        // The display.
        engine::SceneObject& ui = s.createObject("UI");
        auto& slider = uiObject("Score", &ui).addComponent<engine::Slider>();
        slider.setMinValue(0.0f);
        // The top value matches the three star objects created below.
        slider.setMaxValue(3.0f);
        slider.setWholeNumbers(true);
        engine::SceneObject& stars = uiObject("Stars", &ui);
        for (int i = 0; i < 3; ++i) {
            uiObject("Star" + std::to_string(i), &stars);
        }
        auto& genderImage = uiObject("Gender", &ui).addComponent<engine::Image>();
        auto& age = uiObject("Age", &ui).addComponent<engine::RichText>();
        auto& lvl = uiObject("LevelLabel", &ui).addComponent<engine::RichText>();
        engine::SceneObject& icons = uiObject("Icons", &ui);
        uiObject("Icon", &icons).addComponent<engine::Image>();

        engine::SceneObject& tb = uiObject("TransitionBubble", &ui);
        // The scene keeps the UIView for tests to inspect, while the GameManager is given the
        // object that carries it. The gameplay bubble is split in the same way.
        transitionBubble = &tb.addComponent<engine::UIView>();
        auto& tbText = uiObject("Text", &tb).addComponent<engine::RichText>();
        tb.setActive(false);
        engine::SceneObject& gb = uiObject("GameplayBubble", &ui);
        gameplayBubble = &gb.addComponent<engine::UIView>();
        auto& gbText = uiObject("Text", &gb).addComponent<engine::RichText>();
        gb.setActive(false);

        // The score window: child 1 holds the star row (child 1) and the
        // photograph (child 2, child 0, child 0).
        scoreScreen = &uiObject("ScoreScreen", &ui);
        // Title, and Heading below it, take up child 0 so that the content and the star row each
        // land on child 1.
        uiObject("Title", scoreScreen);
        engine::SceneObject& content = uiObject("Content", scoreScreen);
        uiObject("Heading", &content);
        engine::SceneObject& scoreStars = uiObject("ScoreStars", &content);
        for (int i = 0; i < 3; ++i) {
            uiObject("ScoreStar" + std::to_string(i), &scoreStars);
        }
        engine::SceneObject& frame = uiObject("PhotoFrame", &content);
        // Mask is the first child of the frame and Photo the first child of Mask, which gives the
        // last two zeros of the path above.
        uiObject("Photo", &uiObject("Mask", &frame)).addComponent<engine::Image>();
        scoreScreen->setActive(false);

        if (options.withTutorial) {
            engine::SceneObject& t = uiObject("Tutorial", &ui);
            tutorial = &t.addComponent<TutorialManager>();
            t.addComponent<engine::Animator>(loadController("tutorial.json"));
            // Created before the prompts, so it is child 0 of the tutorial and "Prompt" N is child
            // N.
            engine::SceneObject& instruction = uiObject("Instruction", &t);
            tutorial->instruction = &instruction.addComponent<engine::RichText>();
            instruction.getComponent<engine::RectTransform>()->anchoredPosition = {1.0f, 2.0f};
            // The prompts stand at x = 10, 20 and 30 and the instruction starts at (1, 2). No two
            // positions are equal, so a test can tell which prompt the instruction was moved to.
            for (int i = 1; i <= 3; ++i) {
                uiObject("Prompt" + std::to_string(i), &t)
                    .getComponent<engine::RectTransform>()
                    ->anchoredPosition = {10.0f * static_cast<float>(i), 20.0f};
            }
        }

        engine::SceneObject& controller = s.createObject("GameManager");
        // From here on the references are wired by hand. They point at objects and components made
        // above and held by the scene.
        gm = &controller.addComponent<GameManager>();
        gm->levels = levels;
        gm->scoreSlider = &slider;
        gm->starParent = &stars;
        gm->genderImages = {namedPicture("symbol_male"), namedPicture("symbol_female")};
        gm->gender = &genderImage;
        gm->ageNumber = &age;
        gm->client = client;
        gm->imagesParent = &icons;
        gm->photoTexture = photoTexture;
        gm->transitionBubble = &tb;
        gm->gameplayBubble = &gb;
        gm->gameplayBubbleText = &gbText;
        gm->transitionBubbleText = &tbText;
        // The number in each text is its index, and the first three are the "yes" lines, so a test
        // can tell from the bubble which entry was picked.
        gm->dialogueTexts = {"yes 0", "yes 1", "yes 2", "no 3", "no 4", "no 5"};
        gm->scoreScreen = scoreScreen;
        gm->director = &directorObject;
        gm->actorParent = actorParent;
        gm->exitDirection = &exit;
        gm->entranceDirection = &entrance;
        gm->timeToExitActor = 0.5f;
        gm->lvlText = &lvl;
    }
};

} // namespace casting::test
