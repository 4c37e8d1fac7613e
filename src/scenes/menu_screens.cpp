// The windows around the levels: the main menu with its settings panel, the
// level grid, and the overlays above every window.
#include <string>

#include "components/scene_bindings.h"
#include "menus/level_button.h"
#include "menus/scr_ui_manager.h"
#include "menus/store_notice.h"
#include "scenes/screens.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "util/toggle_control.h"

namespace casting::app::scenes {

using engine::Color;
using engine::SceneObject;
using engine::Vec2;

namespace {

// The project's page, opened from the main menu's credits line.
constexpr const char* kCreditsLink = "https://example.com/casting";

struct MainMenuLayout {
    Color dimmer{0.12f, 0.10f, 0.16f, 0.85f};
    Box title{{0, 500}, {1000, 300}};
    float titleTextSize = 100;
    Box play{{0, 0}, {560, 150}};
    Box levels{{0, -200}, {560, 150}};
    Box howToPlay{{0, -400}, {560, 150}};
    Box settings{{420, 840}, {140, 140}};  // the gear in the top-right corner
    Box credits{{0, -760}, {900, 150}};
    Box creditsTitle{{0, 35}, {900, 60}};
    Box creditsLink{{0, -35}, {900, 70}};
    float creditsTextSize = 40;
};
constexpr MainMenuLayout kMainMenu;

struct SettingsLayout {
    Box panel{{0, 0}, {860, 1100}};
    Box title{{0, 440}, {800, 120}};
    float titleTextSize = 80;
    Box musicLabel{{-130, 260}, {460, 90}};
    Vec2 musicToggle{250, 260};
    Box vibrationLabel{{-130, 110}, {460, 90}};
    Vec2 vibrationToggle{250, 110};
    Box languageLabel{{0, -50}, {800, 90}};
    float labelTextSize = 56;
    Box english{{-195, -180}, {350, 110}};
    Box spanish{{195, -180}, {350, 110}};
    Box back{{0, -420}, {420, 120}};
};
constexpr SettingsLayout kSettings;

// An on/off switch: a track that takes the presses, a sliding handle and an
// icon for each state at either end.
struct ToggleLayout {
    Vec2 track{200, 90};
    Vec2 handle{74, 74};
    float iconOffset = 55;
    Vec2 icon{60, 60};
    float handleInset = 8;
    Color on{0.30f, 0.75f, 0.40f, 1.0f};
    Color off{0.45f, 0.45f, 0.50f, 1.0f};
    float speed = 4;  // whole slides a second
};
constexpr ToggleLayout kToggle;

struct LevelGridLayout {
    Box title{{0, -140}, {900, 140}};  // from the top
    float titleTextSize = 90;
    Box rows{{0, -200}, {960, 1400}};  // its top edge
    Box row{{0, -260}, {960, 170}};    // the template row's top edge
    float rowSpacing = 140;
    float buttonSpacing = 300;
    Box button{{0, -70}, {250, 130}};  // the middle one of a row
    Box number{{0, 20}, {200, 80}};
    float numberTextSize = 60;
    // Inside the face, clear of its lower lip.
    Box stars{{0, -28}, {200, 40}};
    Box lock{{84, 12}, {60, 60}};  // beside the number, inside the face
    float starSpacing = 48;
    float starSize = 38;
    Box back{{0, -870}, {400, 120}};
};
constexpr LevelGridLayout kLevelGrid;

struct OverlayLayout {
    // A banner across the top, inset from the sides.
    Box notice{{0, -250}, {-60, 170}};
    Vec2 noticeTextInset{-100, -20};
    float noticeTextSize = 38;
    Color noticeColor{0.75f, 0.18f, 0.16f, 0.95f};
};
constexpr OverlayLayout kOverlay;

// Stacks its children from the top, one row apart: the level grid's rows are
// clones of one template and would otherwise all sit in the same place.
class RowStack : public engine::Component {
  public:
    float spacing = kLevelGrid.rowSpacing;
    void lateUpdate() override {
        for (std::size_t i = 0; i < object().childCount(); ++i) {
            if (auto* r = object().child(i)->getComponent<engine::RectTransform>()) {
                r->anchoredPosition = {0.0f, -static_cast<float>(i) * spacing};
            }
        }
    }
};

// A switch remembered under `prefsKey`.
ToggleControl& toggle(Ui& ui, SceneObject& parent, const std::string& name, Vec2 position,
                      const std::string& prefsKey, const std::string& onPicture,
                      const std::string& offPicture) {
    const ToggleLayout& l = kToggle;
    SceneObject& track = ui.at(name, &parent, position, l.track);
    auto& background = ui.image(track, "", kAccent, true);
    auto& control = track.addComponent<ToggleControl>();
    control.prefsKey = prefsKey;
    control.onColor = l.on;
    control.offColor = l.off;
    control.speed = l.speed;
    control.handleOffset = l.handleInset;
    control.backgound = &background;
    control.toggleTransform = track.getComponent<engine::RectTransform>();
    SceneObject& handle = ui.at("Handle", &track, {0, 0}, l.handle);
    ui.image(handle, "ui_circle", kPaper);
    control.handle = &handle;
    control.handleTransform = handle.getComponent<engine::RectTransform>();
    for (bool on : {true, false}) {
        SceneObject& icon = ui.at(on ? "OnIcon" : "OffIcon", &track,
                                  {on ? -l.iconOffset : l.iconOffset, 0}, l.icon);
        ui.image(icon, on ? onPicture : offPicture, kWhite);
        icon.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
        (on ? control.onIcon : control.offIcon) = &icon;
    }
    auto& press = track.addComponent<engine::Button>();
    ui.addClickSound(press);
    press.onClick.push_back(engine::UiBinding{
        .target = &control, .targetObject = {}, .operation = "Switch", .argument = {}});
    return control;
}

// Music and vibration switches and the language, over the main menu.
SceneObject& buildSettings(Ui& ui, SceneObject& mainMenu, SceneObject& managers) {
    const SettingsLayout& l = kSettings;
    SceneObject& settings = ui.fill("Settings", &mainMenu);
    auto& settingsView = ui.view(settings, false);
    ui.image(settings, "", Color{0, 0, 0, 0.7f}, true);
    SceneObject& panel = ui.at("Panel", &settings, l.panel);
    // Opaque, so that the menu's buttons do not show through.
    ui.image(panel, "", kOpaquePanel, true);
    ui.label(ui.at("Title", &panel, l.title), "SETTINGS", l.titleTextSize, kPaper);
    ui.label(ui.at("MusicLabel", &panel, l.musicLabel), "MUSIC", l.labelTextSize, kPaper);
    auto& musicToggle =
        toggle(ui, panel, "MusicToggle", l.musicToggle, std::string(CameraVibration::kMusicKey),
               "icon_music_on", "icon_music_off");
    ui.label(ui.at("VibrationLabel", &panel, l.vibrationLabel), "VIBRATION", l.labelTextSize,
             kPaper);
    auto& vibrationToggle =
        toggle(ui, panel, "VibrationToggle", l.vibrationToggle,
               std::string(CameraVibration::kVibrationKey), "icon_check", "icon_cross");
    ui.label(ui.at("LanguageLabel", &panel, l.languageLabel), "LANGUAGE", l.labelTextSize, kPaper);
    // The switches' callbacks and the start-up application live on the
    // managers, which are active whether or not the panel is shown.
    auto& settingsMenu = managers.addComponent<app::SettingsMenu>();
    settingsMenu.musicToggle = &musicToggle;
    settingsMenu.vibrationToggle = &vibrationToggle;
    settingsMenu.dialogueKeys = ui.assets.tuning.dialogueKeys;
    settingsMenu.panel = &settingsView;
    ui.button(panel, "EnglishButton", "ENGLISH", l.english, settingsMenu, "SetLanguage",
              std::string("English"));
    ui.button(panel, "SpanishButton", "SPANISH", l.spanish, settingsMenu, "SetLanguage",
              std::string("Spanish"));
    ui.button(panel, "BackButton", "BACK", l.back, settingsView, "Hide");
    ui.button(mainMenu, "SettingsButton", "", kMainMenu.settings, settingsView, "Show", {},
              "icon_settings");
    return settings;
}

}  // namespace

MenuViews buildMainMenu(Ui& ui, SceneObject& canvas, SceneObject& managers, SCR_UIManager& windows,
                        const std::shared_ptr<engine::Material>& material) {
    const MainMenuLayout& l = kMainMenu;
    SceneObject& mainMenu = ui.fill("MainMenu", &canvas);
    auto& mainMenuView = ui.view(mainMenu, true);
    // Lets touches through to the room behind, which a finger drags about.
    ui.image(mainMenu, "", l.dimmer, false);
    ui.text(ui.at("Title", &mainMenu, l.title), "<size=150>CASTING</size>", l.titleTextSize,
            kPaper);
    ui.button(mainMenu, "PlayButton", "PLAY", l.play, windows, "StartGame");
    ui.button(mainMenu, "LevelsButton", "LEVELS", l.levels, windows, "ShowLevelSelectionView");
    SceneObject& credits = ui.at("Credits", &mainMenu, l.credits);
    ui.label(ui.at("Title", &credits, l.creditsTitle), "CREDITS", l.creditsTextSize, kPaper);
    SceneObject& linkLabel = ui.at("Link", &credits, l.creditsLink);
    ui.text(linkLabel, kCreditsLink, l.creditsTextSize, kAccent).raycastTarget = true;
    auto& link = linkLabel.addComponent<Link>();
    link.link = kCreditsLink;
    linkLabel.addComponent<engine::Button>().onClick.push_back(engine::UiBinding{
        .target = &link, .targetObject = {}, .operation = "OpenLink", .argument = {}});
    SceneObject& settings = buildSettings(ui, mainMenu, managers);

    // How to play: the demonstration casting on a stage of its own.
    SceneObject& howToPlay = ui.fill("HowToPlay", &canvas);
    auto& howToPlayView = ui.view(howToPlay, false);
    buildHowToPlay(ui, howToPlay, managers, howToPlayView, mainMenuView, material);
    ui.button(mainMenu, "HowToPlayButton", "HOW TO PLAY", l.howToPlay,
              *managers.getComponent<app::HowToPlayPanel>(), "Open");
    // The settings panel covers the menu: it stays last so that it draws on top.
    settings.setSiblingIndex(mainMenu.childCount() - 1);
    return {.mainMenu = &mainMenuView, .howToPlay = &howToPlayView};
}

engine::UIView& buildLevelSelection(Ui& ui, SceneObject& canvas, SCR_UIManager& windows) {
    const LevelGridLayout& l = kLevelGrid;
    // The rows are built from the catalogue by the window manager
    // (SetLevelButtons) from a template row of three buttons.
    SceneObject& levelSelection = ui.fill("LevelSelection", &canvas);
    auto& view = ui.view(levelSelection, false);
    ui.image(levelSelection, "", kOpaquePanel, true);
    ui.label(ui.top("Title", &levelSelection, l.title), "LEVELS", l.titleTextSize, kPaper);
    SceneObject& rows = ui.rect("Rows", &levelSelection, {0.5f, 1}, {0.5f, 1}, l.rows.position,
                                l.rows.size, {0.5f, 1});
    rows.addComponent<RowStack>();
    windows.rowHolder = &rows;
    SceneObject& rowTemplate = ui.rect("RowTemplate", &levelSelection, {0.5f, 1}, {0.5f, 1},
                                       l.row.position, l.row.size, {0.5f, 1});
    for (int i = 0; i < 3; ++i) {
        const Vec2 place{static_cast<float>(i - 1) * l.buttonSpacing, l.button.position.y};
        SceneObject& b = ui.at("Button" + std::to_string(i), &rowTemplate, place, l.button.size);
        // Untinted, so that a locked face is grey and an open one orange, as
        // every other button of the game.
        auto& face = ui.image(b, "ui_button", kWhite, true);
        ui.addClickSound(b.addComponent<engine::Button>());
        ui.text(ui.at("Number", &b, l.number), "1", l.numberTextSize, kInk);
        SceneObject& stars = ui.at("Stars", &b, l.stars);
        starRow(ui, stars, l.starSpacing, l.starSize, "icon_star_empty");
        SceneObject& lock = ui.at("Lock", &b, l.lock);
        ui.image(lock, "icon_lock", kWhite);
        lock.setActive(false);
        auto& lb = b.addComponent<LevelButton>();
        lb.lockIcon = &lock;
        lb.background = &face;
        lb.lockedLevel = namedPicture("ui_button_locked");
        lb.unlockedLevel = namedPicture("ui_button");
        lb.starsHolder = &stars;
        lb.lockedStar = namedPicture("icon_star_empty");
        lb.unlockedStar = namedPicture("icon_star");
    }
    rowTemplate.setActive(false);
    windows.rowPrefab = &rowTemplate;
    ui.button(levelSelection, "BackButton", "MENU", l.back, windows, "ShowMainMenuView");
    return view;
}

void buildOverlays(Ui& ui, SCR_UIManager& windows) {
    const OverlayLayout& l = kOverlay;
    // Fades over everything, on a canvas above the others.
    SceneObject& fadeCanvas = ui.scene.createObject("FadeCanvas");
    fadeCanvas.addComponent<engine::Canvas>().sortOrder = 10;
    fadeCanvas.addComponent<engine::RectTransform>();
    SceneObject& fadeBackground = ui.fill("FadeBackground", &fadeCanvas);
    ui.image(fadeBackground, "", kWhite);
    auto& fadeBackgroundGroup = fadeBackground.addComponent<engine::CanvasGroup>();
    fadeBackgroundGroup.alpha = 0;
    fadeBackgroundGroup.blocksRaycasts = false;
    windows.fadeBackground =
        &fadeBackground.addComponent<engine::Animator>(ui.assets.controller("fade_background"));
    SceneObject& fadeObject = ui.fill("Fade", &fadeCanvas);
    ui.image(fadeObject, "", Color{0, 0, 0, 1});
    auto& fadeGroup = fadeObject.addComponent<engine::CanvasGroup>();
    fadeGroup.alpha = 0;
    fadeGroup.blocksRaycasts = false;
    windows.fade = &fadeObject.addComponent<engine::Animator>(ui.assets.controller("fade"));

    // Above even the fades: a player must not miss that progress is lost.
    SceneObject& noticeCanvas = ui.scene.createObject("NoticeCanvas");
    noticeCanvas.addComponent<engine::Canvas>().sortOrder = 11;
    noticeCanvas.addComponent<engine::RectTransform>();
    SceneObject& noticePanel =
        ui.rect("StoreNotice", &noticeCanvas, {0, 1}, {1, 1}, l.notice.position, l.notice.size);
    ui.image(noticePanel, "ui_button", l.noticeColor);
    noticePanel.addComponent<engine::CanvasGroup>().blocksRaycasts = false;
    SceneObject& noticeLabel =
        ui.rect("Label", &noticePanel, {0, 0}, {1, 1}, {0, 0}, l.noticeTextInset);
    auto& notice = noticeCanvas.addComponent<StoreNotice>();
    notice.panel = &noticePanel;
    notice.text = &ui.text(noticeLabel, "", l.noticeTextSize, kPaper);
    notice.notSavedText = ui.tr("PROGRESS NOT SAVED");
    notice.movedAsideText = ui.tr("SAVE SET ASIDE");
}

}  // namespace casting::app::scenes
