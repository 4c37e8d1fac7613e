// How to play: a demonstration casting on a stage far from the game's, with a
// director, a camera spot and three fixed actors (two sent away, the last one
// hired), and the lesson's UI over it.
#include <string>

#include "characters/character_property_block.h"
#include "components/scene_bindings.h"
#include "engine/log.h"
#include "menus/scr_demo_casting.h"
#include "scenes/screens.h"
#include "scenes/stage.h"

namespace casting::app::scenes {

using engine::SceneObject;
using engine::Vec2;
using engine::Vec3;

namespace {

// Where the demonstration's world stands, in metres, far from the level's
// stage so that neither camera sees the other's.
struct DemoStageLayout {
    Vec3 stage{-100.0f, 0.0f, 0.0f};
    Vec3 actorMark{0.0f, 0.0f, 2.0f};
    Vec3 exit{6.0f, 0.0f, 2.0f};
    Vec3 entrance{-6.0f, 0.0f, 2.0f};
    // Where a level's casting camera rests, so that the lesson shows the
    // stage the player will play on, the director and the client at its table.
    Vec3 cameraSpot{0.0f, 1.6f, -6.0f};
    Vec3 cameraTarget{0.0f, 1.6f, 0.0f};
};
constexpr DemoStageLayout kDemoStage;

struct HowToPlayLayout {
    Box scoreBar{{0, -90}, {600, 40}};  // from the top
    Box stars{{0, -160}, {330, 90}};
    float starSpacing = 110;
    float starSize = 90;
    Box rule{{0, -300}, {900, 130}};
    Box ruleLabel{{-110, 0}, {560, 100}};
    float ruleTextSize = 52;
    Box ruleIcon{{260, 0}, {130, 130}};
    Box wantedMark{{52, 52}, {56, 56}};
    Box instruction{{0, -475}, {980, 190}};
    float instructionTextSize = 48;
    Box transitionBubble{{0, 300}, {880, 220}};
    float transitionTextSize = 62;
    // Where a level's casting shows it, over the table.
    Box clientBubble{{-100, -620}, {640, 200}};
    float clientTextSize = 42;
    Box score{{0, 150}, {800, 500}};
    Box scoreTitle{{0, 100}, {800, 140}};
    float scoreTitleTextSize = 80;
    Box scoreCaption{{0, -40}, {800, 100}};
    float scoreCaptionTextSize = 50;
    // Side by side on the table's front, above its name plates and clear of
    // the client's bubble.
    Box next{{220, -790}, {480, 130}};
    Box back{{-300, -790}, {340, 120}};
};
constexpr HowToPlayLayout kHowToPlay;

}  // namespace

void buildHowToPlay(Ui& ui, SceneObject& panel, SceneObject& managers, engine::UIView& panelView,
                    engine::UIView& mainMenuView,
                    const std::shared_ptr<engine::Material>& material) {
    const DemoStageLayout& w = kDemoStage;
    const HowToPlayLayout& l = kHowToPlay;
    engine::Scene& scene = ui.scene;
    const GameAssets& assets = ui.assets;
    auto& owner = managers.addComponent<app::HowToPlayPanel>();
    auto controllerFile = [&assets](const char* name) {
        auto load = engine::AnimationController::loadFile(assets.dataDir + "/animation/" + name);
        if (!load) {
            engine::Log::configError("HowToPlay: " + load.error);
        }
        return load.value;
    };
    SceneObject& stage = scene.createObject("DemoStage");
    stage.setPosition(w.stage);
    SceneObject& demoObject = scene.createObject("DemoCasting", &stage);
    auto& demo = demoObject.addComponent<SCR_DemoCasting>();
    SceneObject& director = scene.createObject("Director", &demoObject);
    directorLook(*makeCharacter(scene, director, "DirectorModel", true, kWorldLayer, material,
                                assets, controllerFile("demo_director.json"))
                      .look);
    demo.director = &director;
    buildTheatre(scene, demoObject, demoObject, director, [&](SceneObject& parent, bool male) {
        return makeCharacter(scene, parent, male ? "Male" : "Female", male, kWorldLayer, material,
                             assets, nullptr)
            .look;
    });
    const auto actorController = controllerFile("demo_actor.json");
    struct Look {
        bool male;
        std::int32_t skin, hairColor, hairStyle;
        int emotion;  // ActingType: the wanted one is joy, acted last
    };
    const Look looks[] = {{false, 1, 4, 2, 0}, {true, 5, 2, 0, 3}, {false, 2, 7, 1, 1}};
    for (std::size_t i = 0; i < std::size(looks); ++i) {
        SceneObject& holder = scene.createObject("Actor" + std::to_string(i), &demoObject);
        holder.setLocalPosition(w.actorMark);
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
    exit.setLocalPosition(w.exit);
    SceneObject& entrance = scene.createObject("EntranceDirection", &demoObject);
    entrance.setLocalPosition(w.entrance);
    demo.exitDirection = &exit;
    demo.entranceDirection = &entrance;
    SceneObject& cameraSpot = scene.createObject("CameraSpot", &demoObject);
    cameraSpot.setLocalPosition(w.cameraSpot);
    SceneObject& pivot = scene.createObject("Pivot", &demoObject);
    pivot.setLocalPosition(w.cameraTarget);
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

    demo.scoreSlider = &scoreBar(ui, panel, l.scoreBar);
    SceneObject& stars = ui.top("Stars", &panel, l.stars);
    for (int i = 0; i < 3; ++i) {
        SceneObject& star =
            ui.at("Star" + std::to_string(i), &stars,
                  {static_cast<float>(i - 1) * l.starSpacing, 0}, {l.starSize, l.starSize});
        ui.image(ui.fill("Unlit", &star), "icon_star_empty", kStarGold);
        ui.image(ui.fill("Lit", &star), "icon_star", kStarGold);
        demo.starParents.emplace_back(&star);
    }
    // The rule being applied: the emotion the client wants, as a level shows it.
    SceneObject& rule = ui.top("Rule", &panel, l.rule);
    ui.label(ui.at("Label", &rule, l.ruleLabel), "ACTING RULES", l.ruleTextSize, kPaper);
    SceneObject& ruleIcon = ui.at("IMG_0", &rule, l.ruleIcon);
    ui.image(ruleIcon, "icon_emotion_joy", kWhite);
    ui.image(ui.at("Wanted", &ruleIcon, l.wantedMark), "icon_check", kWhite);
    owner.instruction =
        &ui.text(ui.top("Instruction", &panel, l.instruction), "", l.instructionTextSize, kPaper);

    demo.transitionBubble = &bubble(ui, panel, "TransitionBubble", l.transitionBubble,
                                    l.transitionTextSize, demo.transitionBubbleText);
    demo.gameplayBubble = &bubble(ui, panel, "ClientBubble", l.clientBubble, l.clientTextSize,
                                  demo.gameplayBubbleText);
    // The score screen's first two children are the views the demonstration shows.
    SceneObject& scoreScreen = ui.at("DemoScore", &panel, l.score);
    ui.label(ui.at("Title", &scoreScreen, l.scoreTitle), "SCORE TITLE", l.scoreTitleTextSize,
             kPaper);
    ui.view(*scoreScreen.child(0), false);
    ui.label(ui.at("Caption", &scoreScreen, l.scoreCaption), "SCORE CAPTION",
             l.scoreCaptionTextSize, kPaper);
    ui.view(*scoreScreen.child(1), false);
    scoreScreen.setActive(false);
    demo.scoreScreen = &scoreScreen;
    owner.scoreScreen = &scoreScreen;
    ui.button(panel, "NextButton", "NEXT", l.next, owner, "NextActor");
    ui.button(panel, "BackButton", "BACK", l.back, owner, "Close");

    demoObject.setActive(false);
    owner.demoTemplate = &demoObject;
    owner.panelView = &panelView;
    owner.mainMenuView = &mainMenuView;
}

}  // namespace casting::app::scenes
