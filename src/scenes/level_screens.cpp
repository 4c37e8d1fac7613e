// The windows a level shows: the gameplay window over the office and the
// stage, the tutorial prompt, and the score and fail windows at its end.
#include <algorithm>
#include <string>

#include "components/scene_bindings.h"
#include "gameplay/game_manager.h"
#include "input/tutorial_manager.h"
#include "menus/scr_ui_manager.h"
#include "scenes/office_scene.h"
#include "scenes/screens.h"

namespace casting::app::scenes {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;

namespace {

// Boxes of the gameplay window's top rows are anchored at the canvas top;
// the clipboard at the bottom of the hands' canvas; the rest at the centre.
struct GameplayLayout {
    Box scoreBar{{70, -90}, {560, 40}};  // right of the level label
    Box stars{{0, -160}, {330, 90}};
    float starSpacing = 110;
    float starSize = 90;
    Box levelLabel{{40, -60}, {300, 80}};  // from the top-left corner
    float levelTextSize = 54;
    Box clipboard{{0, 520}, {640, 760}};
    Box photo{{0, 75}, {360, 360}};  // below the clip, above the gender and age line
    Box gender{{-180, -230}, {120, 120}};
    Box age{{120, -230}, {300, 120}};
    float ageTextSize = 96;
    Box requirements{{0, -290}, {900, 140}};
    Box ruleIcon{{0, 0}, {130, 130}};
    Box threshold{{0, -108}, {170, 70}};  // the age of an age rule, under its icon
    float thresholdTextSize = 60;
    Box wantedMark{{52, 52}, {56, 56}};  // the check on the emotion to hire
    float ruleIconSpacing = 40;
    Box transitionBubble{{0, 300}, {880, 220}};
    float transitionTextSize = 62;
    // Below the actor's feet, clear of the rules and the tutorial prompt.
    Box clientBubble{{-100, -620}, {640, 200}};
    float clientTextSize = 48;
};
constexpr GameplayLayout kGameplay;

// Up from the bottom edge of the canvas, where both layouts of the prompt
// (above the clipboard, above the actor) are on screen; the casting layout
// moves the hand, the arrow and the glow.
struct TutorialLayout {
    Box instruction{{0, 1050}, {1000, 130}};
    float instructionTextSize = 52;
    Box hand{{0, 1200}, {160, 160}};
    Box arrow{{-50, 1200}, {340, 12}};
    Box glow{{0, 1200}, {260, 260}};
};
constexpr TutorialLayout kTutorial;

struct ScoreLayout {
    Box title{{0, -200}, {960, 140}};  // from the top
    float titleTextSize = 84;
    Box results{{0, 150}, {900, 900}};
    Box caption{{0, 385}, {900, 130}};
    float captionTextSize = 46;
    Box stars{{0, 250}, {400, 130}};
    float starSpacing = 130;
    float starSize = 120;
    Box photoFrame{{0, -120}, {460, 460}};
    Box photo{{0, 0}, {420, 420}};
    Box next{{0, -450}, {520, 130}};
    Box levels{{-170, -620}, {320, 110}};
    Box menu{{170, -620}, {320, 110}};
};
constexpr ScoreLayout kScore;

struct FailLayout {
    Box title{{0, 420}, {960, 140}};
    float titleTextSize = 72;
    Box caption{{0, 240}, {960, 160}};
    float captionTextSize = 48;
    Box retry{{0, -100}, {520, 130}};
    Box menu{{0, -280}, {520, 130}};
};
constexpr FailLayout kFail;

// Lays its shown children out side by side, centred, `spacing` apart, each at
// its scaled width: the rule icons of a level are clones of one template and
// would otherwise all sit in the same place.
class IconRow : public engine::Component {
  public:
    float spacing = kGameplay.ruleIconSpacing;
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

}  // namespace

engine::UIView& buildGameplayWindow(Ui& ui, SceneObject& canvas, SceneObject& clipboardRig,
                                    SceneObject& hands, SceneObject& trail, GameManager& game) {
    const GameplayLayout& l = kGameplay;
    SceneObject& gameplay = ui.fill("GameplayWindow", &canvas);
    auto& view = ui.view(gameplay, false);

    auto& slider = scoreBar(ui, gameplay, l.scoreBar);
    slider.setWholeNumbers(true);
    game.scoreSlider = &slider;
    SceneObject& stars = ui.top("Stars", &gameplay, l.stars);
    starRow(ui, stars, l.starSpacing, l.starSize, "icon_star");
    game.starParent = &stars;
    SceneObject& level = ui.rect("LevelLabel", &gameplay, {0, 1}, {0, 1}, l.levelLabel.position,
                                 l.levelLabel.size, {0, 1});
    game.lvlText = &ui.text(level, "LVL 1", l.levelTextSize, kPaper);

    // Hidden until a level shows its first candidate.
    clipboardRig.setActive(false);
    SceneObject& clipboardCanvas = ui.scene.createObject("ClipboardCanvas", &clipboardRig);
    clipboardCanvas.addComponent<engine::Canvas>().sortOrder = 1;
    clipboardCanvas.addComponent<engine::RectTransform>();
    SceneObject& clipboard = ui.rect("Clipboard", &clipboardCanvas, {0.5f, 0}, {0.5f, 0},
                                     l.clipboard.position, l.clipboard.size);
    ui.image(clipboard, "ui_clipboard", kPaper);
    auto& photoImage = ui.image(ui.at("Photo", &clipboard, l.photo), "", kWhite);
    photoImage.sprite.texture = game.photoTexture;
    photoImage.sprite.rect = {0, 0, static_cast<float>(game.photoTexture->width()),
                              static_cast<float>(game.photoTexture->height())};
    game.photo = &photoImage;
    game.gender = &ui.image(ui.at("Gender", &clipboard, l.gender), "icon_gender_female", kInk);
    game.ageNumber = &ui.text(ui.at("Age", &clipboard, l.age), "25", l.ageTextSize, kInk);
    buildOffice(ui.scene, ui.assets, hands, clipboardCanvas, clipboard, trail);

    // The rule icons, side by side: each clone of IMG_0 carries the age of an
    // age rule under it and the mark of the emotion to hire.
    SceneObject& requirements = ui.top("Requirements", &gameplay, l.requirements);
    requirements.addComponent<IconRow>();
    SceneObject& icon = ui.at("IMG_0", &requirements, l.ruleIcon);
    ui.image(icon, "icon_emotion_joy", kWhite);
    ui.text(ui.at("Threshold", &icon, l.threshold), "", l.thresholdTextSize, kPaper);
    SceneObject& wanted = ui.at("Wanted", &icon, l.wantedMark);
    ui.image(wanted, "icon_check", kWhite);
    wanted.setActive(false);
    game.imagesParent = &requirements;

    game.transitionBubble = &bubble(ui, gameplay, "TransitionBubble", l.transitionBubble,
                                    l.transitionTextSize, game.transitionBubbleText);
    game.gameplayBubble = &bubble(ui, gameplay, "ClientBubble", l.clientBubble, l.clientTextSize,
                                  game.gameplayBubbleText);
    return view;
}

SceneObject& buildTutorialPrompt(Ui& ui, SceneObject& canvas) {
    const TutorialLayout& l = kTutorial;
    // The instruction is child 0; the hand, an arrow and a glow are children 1
    // to 3. It sits on the canvas itself, active as authored, so that it
    // publishes itself when the scene starts and then hides until a level
    // shows it. The animation shows the prompt only while it points a way.
    SceneObject& tutorial = ui.fill("Tutorial", &canvas);
    tutorial.addComponent<engine::Animator>(ui.assets.controller("tutorial"));
    tutorial.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
    auto fromBottom = [&ui, &tutorial](const char* name, Box box) -> SceneObject& {
        return ui.rect(name, &tutorial, {0.5f, 0}, {0.5f, 0}, box.position, box.size);
    };
    SceneObject& instruction = fromBottom("Instruction", l.instruction);
    auto& tutorialManager = tutorial.addComponent<TutorialManager>();
    tutorialManager.instruction = &ui.text(instruction, "", l.instructionTextSize, kPaper);
    // The hand's picture slides inside its rectangle, which the layouts place.
    SceneObject& hand = fromBottom("Hand", l.hand);
    SceneObject& handPicture = ui.at("Picture", &hand, {0, 0}, l.hand.size);
    ui.image(handPicture, "ui_hand", kWhite);
    handPicture.addComponent<app::UiOffset>();
    ui.image(fromBottom("Arrow", l.arrow), "", Color{1, 1, 1, 0.35f});
    ui.image(fromBottom("Glow", l.glow), "ui_circle", Color{1, 1, 1, 0.12f});
    return tutorial;
}

engine::UIView& buildScoreWindow(Ui& ui, SceneObject& canvas, GameManager& game,
                                 SCR_UIManager& windows) {
    const ScoreLayout& l = kScore;
    // Child 1 holds the results; its child 1 is the star row and its child 2 /
    // child 0 / child 0 the hired actor's photograph.
    SceneObject& window = ui.fill("ScoreWindow", &canvas);
    auto& view = ui.view(window, false);
    ui.image(window, "", kOpaquePanel, true);
    // The title and caption say how the level ended.
    outcomeLabel(ui, ui.top("Title", &window, l.title), "SCORE TITLE", "SCORE TITLE WRONG",
                 l.titleTextSize);
    SceneObject& results = ui.at("Results", &window, l.results);
    outcomeLabel(ui, ui.at("Caption", &results, l.caption), "SCORE CAPTION", "SCORE CAPTION WRONG",
                 l.captionTextSize);
    SceneObject& stars = ui.at("Stars", &results, l.stars);
    starRow(ui, stars, l.starSpacing, l.starSize, "icon_star");
    // One by one, centred however many the level earned.
    stars.addComponent<app::StarReveal>().spacing = l.starSpacing;
    SceneObject& frame = ui.at("PhotoFrame", &results, l.photoFrame);
    ui.image(frame, "ui_photo_frame", kPaper);
    SceneObject& mask = ui.at("Mask", &frame, l.photo);
    ui.image(ui.at("Photo", &mask, l.photo), "", kWhite);
    game.scoreScreen = &window;
    ui.button(window, "NextButton", "NEXT", l.next, windows, "NextLevel");
    ui.button(window, "LevelsButton", "LEVELS", l.levels, windows, "ShowLevelSelectionView");
    ui.button(window, "MenuButton", "MENU", l.menu, windows, "ShowMainMenuView");
    return view;
}

engine::UIView& buildFailWindow(Ui& ui, SceneObject& canvas, GameManager& game,
                                SCR_UIManager& windows) {
    const FailLayout& l = kFail;
    SceneObject& window = ui.fill("FailWindow", &canvas);
    auto& view = ui.view(window, false);
    ui.image(window, "", kOpaquePanel, true);
    ui.label(ui.at("Title", &window, l.title), "FAIL TITLE", l.titleTextSize, kPaper);
    ui.label(ui.at("Caption", &window, l.caption), "FAIL TEXT", l.captionTextSize, kPaper);
    ui.button(window, "RetryButton", "RETRY", l.retry, windows, "StartGame");
    ui.button(window, "MenuButton", "MENU", l.menu, windows, "ShowMainMenuView");
    game.failScreen = &window;
    return view;
}

}  // namespace casting::app::scenes
