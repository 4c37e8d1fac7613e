// The shipped scene as a player sees and hears it: frames drawn by the front
// end's renderer, read back through its screen inspector (what was drawn,
// where, with which picture or text), and the sounds the audio backend was
// asked to start.

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "components/scene_bindings.h"
#include "draw/text_painter.h"
#include "engine/audio.h"
#include "engine/localization.h"
#include "engine/prefs.h"
#include "engine/rich_text.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "engine/store.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/level_button.h"
#include "menus/scr_demo_casting.h"
#include "menus/scr_ui_manager.h"
#include "platform/cairo_painter.h"
#include "platform/cairo_renderer.h"
#include "runner/game_runner.h"
#include "shell/camera_vibration.h"
#include "shell/presentation.h"
#include "shell/room_translate.h"

namespace casting::app {
namespace {

using Drawn = platform::CairoRenderer::Drawn;

constexpr int kWidth = 540;  // the window's size
constexpr int kHeight = 960;

// The shipped levels the checks play: a tutorial with an age rule, a level
// with an age and a gender rule, and the last level with four acting rules.
constexpr int kTutorialLevel = 1;
constexpr int kAgeAndGenderLevel = 10;
constexpr int kActingRulesLevel = 29;

bool inside(const Drawn& d) {
    return d.w > 0 && d.h > 0 && d.x >= -0.5 && d.y >= -0.5 && d.x + d.w <= kWidth + 0.5 &&
           d.y + d.h <= kHeight + 0.5;
}

double overlap(const Drawn& a, const Drawn& b) {
    const double w = std::min(a.x + a.w, b.x + b.w) - std::max(a.x, b.x);
    const double h = std::min(a.y + a.h, b.y + b.h) - std::max(a.y, b.y);
    return w > 0 && h > 0 ? w * h : 0.0;
}

std::string describe(const Drawn& d) {
    return d.path + " '" + d.name + "' at " + std::to_string(static_cast<int>(d.x)) + "," +
           std::to_string(static_cast<int>(d.y)) + " " + std::to_string(static_cast<int>(d.w)) +
           "x" + std::to_string(static_cast<int>(d.h));
}

// The shipped game booted to its main menu in a 540 x 960 window drawn by the
// front end's renderer, with a recording audio backend.
class Screen : public ::testing::Test {
  protected:
    void boot(std::unique_ptr<engine::KeyValueStore> store = nullptr, std::uint64_t seed = 11) {
        const AssetsLoad load = loadGameAssets(defaultDataDir());
        ASSERT_TRUE(load) << load.error;
        GameSession::Settings settings;
        settings.seed = seed;
        settings.assets = load.value;
        settings.store = std::move(store);
        auto audio = std::make_unique<engine::RecordingAudioBackend>();
        sounds = audio.get();
        settings.audio = std::move(audio);
        session = std::make_unique<GameSession>(std::move(settings));
        auto* screen = e().findService<engine::Screen>();
        screen->width = kWidth;
        screen->height = kHeight;
        auto renderer = std::make_unique<platform::CairoRenderer>(e());
        renderer->setInspecting(true);
        inspector = renderer.get();
        e().findService<engine::RenderSystem>()->setBackend(std::move(renderer));
        ASSERT_TRUE(session->boot());
        game = GameManager::instance.get();
        ui = SCR_UIManager::instance.get();
        driver = std::make_unique<SwipeDriver>(e());
        game->observer = [this](const std::string& event, const nlohmann::json& fields) {
            events.push_back(event);
            if (event == "level_end") {
                outcome = fields.value("outcome", "");
            }
        };
    }
    engine::Engine& e() { return session->engine(); }
    const Level& level() const { return *game->currentLevel(); }

    // The frame just drawn.
    const std::vector<Drawn>& drawn() const { return inspector->drawn(); }
    std::vector<Drawn> matching(const std::string& pattern, Drawn::Kind kind) const {
        const std::regex re(pattern);
        std::vector<Drawn> out;
        for (const Drawn& d : drawn()) {
            if (d.kind == kind && d.alpha > 0.05f && std::regex_match(d.path, re)) {
                out.push_back(d);
            }
        }
        return out;
    }
    std::vector<Drawn> ruleIcons() const {
        return matching("Canvas/GameplayWindow/Requirements/IMG_[0-9]+", Drawn::Kind::Picture);
    }
    // As the player reads it: the current language, line breaks as new lines.
    std::string text(std::string_view key) const {
        return engine::richTextToPlain(TranslatedLines(session->engine(), key));
    }

    bool perfect() const {
        const auto i = static_cast<std::size_t>(GameManager::currentActor);
        if (InputManager::isClipboard) {
            return i < game->actors.size() && game->actors[i]->meetsClipboard();
        }
        return GameManager::currentActor == game->correctActorIndex;
    }

    // Plays the started level: at each moment a swipe is taken, `look` sees
    // the frame, then `choose` swipes. Ends with the score or fail window.
    void play(const std::function<void()>& look, const std::function<bool()>& choose) {
        outcome.clear();
        for (int frames = 0; outcome.empty() && frames < 60 * 120; ++frames) {
            e().step();
            if (driver->readyForSwipe(e())) {
                // The frame after: what the moment shows once it is drawn.
                e().step();
                look();
                driver->swipe(choose());
            }
        }
        ASSERT_FALSE(outcome.empty()) << "the level did not end";
        engine::UIView* window = outcome == "failed" ? ui->failView.get() : ui->scoreView.get();
        ASSERT_TRUE(
            e().stepUntil([&] { return window->state() == engine::UIViewState::Shown; }, 600));
        // The score window's stars come one by one.
        e().stepFrames(80);
    }
    void startLevel(int n) {
        events.clear();
        ui->SetLevel(n);
        ASSERT_TRUE(e().stepUntil(
            [&] { return std::find(events.begin(), events.end(), "level_start") != events.end(); },
            600));
    }
    std::string shownText(const std::string& pattern) const {
        const auto texts = matching(pattern, Drawn::Kind::Text);
        return texts.empty() ? std::string("<nothing drawn>") : texts.front().name;
    }
    std::vector<std::string> soundsStarted() const {
        std::vector<std::string> out;
        for (const auto& call : sounds->calls()) {
            if (call.kind == engine::RecordingAudioBackend::Kind::Play &&
                call.clip.rfind("sfx_", 0) == 0) {
                out.push_back(call.clip);
            }
        }
        return out;
    }

    std::unique_ptr<GameSession> session;
    platform::CairoRenderer* inspector = nullptr;
    engine::RecordingAudioBackend* sounds = nullptr;
    GameManager* game = nullptr;
    SCR_UIManager* ui = nullptr;
    std::unique_ptr<SwipeDriver> driver;
    std::vector<std::string> events;
    std::string outcome;
};

// Every rule icon is on screen, drawn, and clear of the others; an age rule
// shows its threshold; in the casting phase the wanted emotion is the marked
// icon; a tutorial shows its prompt and hand. In both languages.
TEST_F(Screen, EveryRuleIsReadableAtEveryMoment) {
    for (const char* language : {"English", "Spanish"}) {
        for (int n : {kTutorialLevel, kAgeAndGenderLevel, kActingRulesLevel}) {
            SCOPED_TRACE(std::string(language) + ", level " + std::to_string(n));
            boot();
            ASSERT_TRUE(e().findService<engine::Localization>()->setLanguage(language));
            startLevel(n);
            int moments = 0;
            play(
                [&] {
                    ++moments;
                    const bool clipboard = InputManager::isClipboard;
                    const std::vector<Drawn> icons = ruleIcons();
                    const std::size_t rules =
                        clipboard ? level().rulesClipboard.size() : level().rulesActing.size();
                    ASSERT_EQ(icons.size(), rules) << (clipboard ? "clipboard" : "casting");
                    for (std::size_t i = 0; i < icons.size(); ++i) {
                        EXPECT_TRUE(inside(icons[i])) << describe(icons[i]);
                        EXPECT_FALSE(icons[i].name.empty()) << describe(icons[i]);
                        for (std::size_t j = i + 1; j < icons.size(); ++j) {
                            EXPECT_EQ(overlap(icons[i], icons[j]), 0.0)
                                << describe(icons[i]) << " and " << describe(icons[j]);
                        }
                    }
                    const auto thresholds =
                        matching("Canvas/GameplayWindow/Requirements/IMG_[0-9]+/Threshold",
                                 Drawn::Kind::Text);
                    std::vector<Drawn> shown;
                    std::copy_if(thresholds.begin(), thresholds.end(), std::back_inserter(shown),
                                 [](const Drawn& d) { return !d.name.empty(); });
                    const auto ageRule = std::find_if(
                        level().rulesClipboard.begin(), level().rulesClipboard.end(),
                        [](const auto& r) { return r->ruleType == RuleClipboard::RuleType::age; });
                    if (clipboard && ageRule != level().rulesClipboard.end()) {
                        ASSERT_EQ(shown.size(), 1u);
                        EXPECT_EQ(shown[0].name, std::to_string((*ageRule)->age));
                        EXPECT_TRUE(inside(shown[0])) << describe(shown[0]);
                        EXPECT_LE(shown[0].textWidth, shown[0].w) << describe(shown[0]);
                        EXPECT_GE(shown[0].textHeight, 14.0) << "readable on a phone";
                        for (const Drawn& icon : icons) {
                            EXPECT_EQ(overlap(shown[0], icon), 0.0) << describe(icon);
                        }
                    } else {
                        EXPECT_TRUE(shown.empty()) << describe(shown.front());
                    }
                    if (!clipboard) {
                        // The actor's face shows the emotion acted: the one
                        // a player compares with the icons.
                        const auto& acting = game->selectedActors[static_cast<std::size_t>(
                            GameManager::currentActor)];
                        constexpr const char* kFaces[] = {"sad", "joy", "scared", "anger"};
                        const char* face = kFaces[static_cast<int>(acting->emotion)];
                        const auto faces =
                            std::count_if(drawn().begin(), drawn().end(), [&](const Drawn& d) {
                                return d.kind == Drawn::Kind::Character && d.target.empty() &&
                                       d.path.rfind("Stage/Actors/", 0) == 0 && d.name == face;
                            });
                        EXPECT_EQ(faces, 1) << "the face shows " << face;
                        const auto marks =
                            matching("Canvas/GameplayWindow/Requirements/IMG_[0-9]+/Wanted",
                                     Drawn::Kind::Picture);
                        ASSERT_EQ(marks.size(), 1u) << "one wanted emotion";
                        EXPECT_EQ(marks[0].path, "Canvas/GameplayWindow/Requirements/IMG_0/Wanted");
                        EXPECT_EQ(icons[0].name, game->levels
                                                     ->icons[static_cast<std::size_t>(
                                                         level().rulesActing[0]->actingType)]
                                                     ->name);
                        for (std::size_t i = 1; i < icons.size(); ++i) {
                            EXPECT_GT(icons[0].w, icons[i].w) << "the wanted one stands out";
                        }
                    }
                    if (level().isTutorial) {
                        const auto prompt =
                            matching("Canvas/Tutorial/Instruction", Drawn::Kind::Text);
                        if (prompt.size() != 1u) {
                            for (const Drawn& d : drawn()) {
                                if (d.path.rfind("Canvas/Tutorial", 0) == 0) {
                                    ADD_FAILURE() << describe(d) << " alpha " << d.alpha;
                                }
                            }
                        }
                        ASSERT_EQ(prompt.size(), 1u) << (clipboard ? "clipboard" : "casting");
                        EXPECT_TRUE(inside(prompt[0])) << describe(prompt[0]);
                        const bool right = perfect();
                        EXPECT_EQ(prompt[0].name,
                                  text(right ? "SWIPE RIGHT TO ACCEPT" : "SWIPE LEFT TO REJECT"));
                        EXPECT_LE(prompt[0].textWidth, prompt[0].w) << describe(prompt[0]);
                        const auto hands =
                            matching("Canvas/Tutorial/Hand(/.*)?", Drawn::Kind::Picture);
                        ASSERT_EQ(hands.size(), 1u) << "the hand is drawn";
                        EXPECT_EQ(hands[0].name, "ui_hand");
                        EXPECT_TRUE(inside(hands[0])) << describe(hands[0]);
                    } else {
                        EXPECT_TRUE(matching("Canvas/Tutorial/.*", Drawn::Kind::Picture).empty())
                            << "no prompt outside the tutorials";
                    }
                },
                [&] { return perfect(); });
            EXPECT_GE(moments, level().actorNumber);
            EXPECT_EQ(outcome, "hired_right");
            EXPECT_EQ(shownText("Canvas/ScoreWindow/Results/Caption"), text("SCORE CAPTION"));
        }
    }
}

// Tutorial prompts and the hand are on screen, and the hand moves.
TEST_F(Screen, TheTutorialHandShowsTheWayToSwipe) {
    boot();
    startLevel(0);
    ASSERT_TRUE(e().stepUntil([&] { return driver->readyForSwipe(e()); }, 600));
    std::vector<double> xs;
    for (int i = 0; i < 60; ++i) {
        e().step();
        const auto hands = matching("Canvas/Tutorial/Hand(/.*)?", Drawn::Kind::Picture);
        ASSERT_EQ(hands.size(), 1u);
        xs.push_back(hands[0].x);
    }
    const auto [lo, hi] = std::minmax_element(xs.begin(), xs.end());
    EXPECT_GT(*hi - *lo, 40.0) << "the hand slides the way to swipe";
}

// The score window tells a wrong hire from a right one.
TEST_F(Screen, TheScoreCaptionFollowsTheOutcome) {
    for (bool right : {true, false}) {
        SCOPED_TRACE(right ? "right hire" : "wrong hire");
        boot();
        startLevel(kAgeAndGenderLevel);
        play([] {},
             [&] {
                 if (InputManager::isClipboard) {
                     return perfect();
                 }
                 return right ? perfect() : !perfect();
             });
        EXPECT_EQ(outcome, right ? "hired_right" : "hired_wrong");
        EXPECT_EQ(shownText("Canvas/ScoreWindow/Title"),
                  text(right ? "SCORE TITLE" : "SCORE TITLE WRONG"));
        EXPECT_EQ(shownText("Canvas/ScoreWindow/Results/Caption"),
                  text(right ? "SCORE CAPTION" : "SCORE CAPTION WRONG"));
    }
}

// A swipe counts on stage only while an actor is there and acting: not during
// "OPEN CAST!" and the walk-on, nor while the next actor walks on.
TEST_F(Screen, SwipesBeforeAnActorActsAreIgnored) {
    boot();
    startLevel(3);
    int clipboard = 0;
    for (int frames = 0; InputManager::isClipboard && frames < 60 * 60; ++frames) {
        e().step();
        if (driver->readyForSwipe(e()) && InputManager::isClipboard) {
            driver->swipe(true);
            ++clipboard;
        }
    }
    ASSERT_FALSE(InputManager::isClipboard);
    e().stepFrames(72);  // 1.2 s after the last clipboard swipe: the intro
    ASSERT_FALSE(SwipeDriver::actorOnStageActing());
    driver->swipe(true);
    e().stepFrames(20);
    EXPECT_EQ(std::count(events.begin(), events.end(), "casting_decision"), 0)
        << "hired an actor nobody has seen";
    EXPECT_FALSE(game->levelDecided());

    ASSERT_TRUE(e().stepUntil([&] { return driver->readyForSwipe(e()); }, 600));
    ASSERT_GE(game->selectedActors.size(), 2u);
    driver->swipe(false);  // send actor 0 away; actor 1 walks on
    e().stepFrames(8);
    ASSERT_EQ(GameManager::currentActor, 1);
    ASSERT_FALSE(SwipeDriver::actorOnStageActing());
    driver->swipe(true);
    e().stepFrames(8);
    EXPECT_EQ(std::count(events.begin(), events.end(), "casting_decision"), 1);
    EXPECT_FALSE(game->levelDecided());
}

// The sounds of a level, and the switch that silences them.
TEST_F(Screen, SoundsFollowTheGame) {
    boot();
    // The level grid's button for the first level.
    ui->ShowLevelSelectionView();
    ASSERT_TRUE(e().stepUntil(
        [&] { return ui->levelSelectionView->state() == engine::UIViewState::Shown; }, 600));
    sounds->clear();
    ASSERT_TRUE(ui->btnList[0]->object().getComponent<engine::Button>()->press());
    ASSERT_TRUE(e().stepUntil([&] { return !events.empty(); }, 600));
    std::vector<std::string> expected = {"sfx_button"};
    play([] {},
         [&] {
             const bool yes = perfect();
             if (InputManager::isClipboard) {
                 expected.push_back(yes ? "sfx_accept" : "sfx_reject");
             } else {
                 expected.push_back(yes ? "sfx_hire" : "sfx_reject");
             }
             return yes;
         });
    for (int i = 0; i < 3; ++i) {
        expected.push_back("sfx_star");
    }
    EXPECT_EQ(soundsStarted(), expected);
}

TEST_F(Screen, TheSoundSwitchSilencesEverySound) {
    auto store = std::make_unique<engine::MemoryStore>();
    store->setInt(CameraVibration::kMusicKey, 0);
    boot(std::move(store));
    startLevel(3);
    play([] {}, [&] { return perfect(); });
    EXPECT_EQ(outcome, "hired_right");
    EXPECT_TRUE(soundsStarted().empty());
    const auto* music = CameraVibration::instance->object().getComponent<engine::AudioSource>();
    EXPECT_FALSE(music->isPlaying());
}

// How to play shows the rule being applied: the wanted emotion, what to do
// with each actor, the client's lines in speech bubbles, the actors on a
// stage of their own clear of the score row, and the director in view.
TEST_F(Screen, HowToPlayTeachesTheRule) {
    for (const char* language : {"English", "Spanish"}) {
        SCOPED_TRACE(language);
        boot();
        ASSERT_TRUE(e().findService<engine::Localization>()->setLanguage(language));
        auto* panel = e().activeScene()->find("Managers")->getComponent<HowToPlayPanel>();
        ASSERT_NE(panel, nullptr);
        panel->Open();
        const auto demo = [&] { return panel->demo()->getComponent<SCR_DemoCasting>(); };
        ASSERT_TRUE(e().stepUntil([&] { return demo()->ready; }, 600));
        const std::vector<std::string> lines = {"HOW TO PLAY SAD", "HOW TO PLAY ANGRY",
                                                "HOW TO PLAY JOY"};
        const std::vector<std::string> said = {"CLIENT REJECT 1", "CLIENT REJECT 2", "CLIENT HIRE"};
        for (std::size_t turn = 0; turn < lines.size(); ++turn) {
            SCOPED_TRACE("turn " + std::to_string(turn));
            e().stepFrames(130);  // the actor walks on from the wings and acts
            const auto rule = matching("Canvas/HowToPlay/Rule/IMG_0", Drawn::Kind::Picture);
            ASSERT_EQ(rule.size(), 1u);
            EXPECT_EQ(rule[0].name, "icon_emotion_joy");
            EXPECT_TRUE(inside(rule[0]));
            const auto instruction = matching("Canvas/HowToPlay/Instruction", Drawn::Kind::Text);
            ASSERT_EQ(instruction.size(), 1u);
            EXPECT_EQ(instruction[0].name, text(lines[turn]));
            EXPECT_LE(instruction[0].textWidth, instruction[0].w);
            EXPECT_LE(instruction[0].textHeight, instruction[0].h);
            const auto stars = matching("Canvas/HowToPlay/Stars/.*", Drawn::Kind::Picture);
            ASSERT_FALSE(stars.empty());
            std::vector<Drawn> people;
            for (const Drawn& d : drawn()) {
                if (d.kind == Drawn::Kind::Character) {
                    people.push_back(d);
                }
            }
            const auto director = std::find_if(people.begin(), people.end(), [](const Drawn& d) {
                return d.path.rfind("DemoStage/", 0) == 0 &&
                       d.path.find("/Director/") != std::string::npos;
            });
            ASSERT_NE(director, people.end()) << "the director is drawn";
            // Seated behind the table: the face, the figure's top quarter, is seen.
            Drawn face = *director;
            face.h *= 0.25;
            EXPECT_TRUE(inside(face)) << describe(*director);
            // On the level's own stage: its backdrop fills the view, the table before it.
            for (const char* layer : {"StageBackdrop", "JudgesTable"}) {
                const auto set = std::find_if(drawn().begin(), drawn().end(), [&](const Drawn& d) {
                    return d.name == layer && d.path.rfind("DemoStage/", 0) == 0;
                });
                ASSERT_NE(set, drawn().end()) << layer;
                EXPECT_LE(set->x, 0.0) << layer;
                EXPECT_GE(set->x + set->w, kWidth) << layer;
            }
            const auto actor = std::find_if(people.begin(), people.end(), [&](const Drawn& d) {
                return d.path.find("/Actor" + std::to_string(turn) + "/") != std::string::npos;
            });
            ASSERT_NE(actor, people.end()) << "the actor of the turn is drawn";
            EXPECT_EQ(actor->name, std::vector<std::string>({"sad", "anger", "joy"})[turn]);
            EXPECT_TRUE(inside(*actor)) << describe(*actor);
            for (const Drawn& over : {rule[0], instruction[0], stars.front()}) {
                EXPECT_EQ(overlap(*actor, over), 0.0)
                    << describe(*actor) << " over " << describe(over);
            }
            panel->NextActor();
            e().stepFrames(20);
            const auto bubble = matching("Canvas/HowToPlay/ClientBubble/Text", Drawn::Kind::Text);
            ASSERT_EQ(bubble.size(), 1u) << "the client speaks";
            EXPECT_EQ(bubble[0].name, text(said[turn]));
            EXPECT_LE(bubble[0].textWidth, bubble[0].w);
        }
        panel->Close();
    }
}

// Every text of the shipped table, in every language, laid out in the label
// that shows it: it fits the label's box with a margin on each side, so no
// word is cut, no line touches a button's or a bubble's edge, and no title
// wraps into its caption.
TEST_F(Screen, EveryTextFitsItsLabelInEveryLanguage) {
    boot();
    const engine::LocalizationTable& table = *e().findService<engine::Localization>()->table();
    engine::Scene& scene = *e().activeScene();
    struct Place {
        std::string key;
        const engine::RichText* label;
        std::string lineBreak;  // what "#" becomes
    };
    std::vector<Place> places;
    std::vector<Language*> fixed;
    std::vector<OutcomeText*> outcomes;
    for (engine::SceneObject* root : scene.roots()) {
        root->getComponentsInChildren<Language>(fixed, true);
        root->getComponentsInChildren<OutcomeText>(outcomes, true);
    }
    for (const Language* l : fixed) {
        const std::string size = l->size == std::floor(l->size)
                                     ? std::to_string(static_cast<int>(l->size))
                                     : std::to_string(l->size);
        places.push_back({l->id, l->object().getComponent<engine::RichText>(),
                          l->sizeChange ? "<br><size=" + size + ">" : "<br>"});
    }
    for (const OutcomeText* o : outcomes) {
        for (const std::string& key : {o->rightKey, o->wrongKey}) {
            places.push_back({key, o->object().getComponent<engine::RichText>(), "<br>"});
        }
    }
    auto labelAt = [&](const std::string& path) {
        engine::SceneObject* o = nullptr;
        for (std::size_t start = 0; start <= path.size();) {
            const std::size_t end = std::min(path.find('/', start), path.size());
            const std::string name = path.substr(start, end - start);
            o = o == nullptr ? scene.find(name) : o->findChild(name);
            if (o == nullptr) {
                break;
            }
            start = end + 1;
        }
        if (o == nullptr) {
            ADD_FAILURE() << "no label " << path;
            return static_cast<const engine::RichText*>(nullptr);
        }
        return static_cast<const engine::RichText*>(o->getComponent<engine::RichText>());
    };
    // The labels whose text the game sets as it plays.
    auto* panel = scene.find("Managers")->getComponent<HowToPlayPanel>();
    for (const std::string& key : session->assets().tuning.dialogueKeys) {
        places.push_back({key, labelAt("Canvas/GameplayWindow/ClientBubble/Text"), "<br>"});
    }
    for (const std::string& key : panel->textKeys) {
        places.push_back({key, labelAt("Canvas/HowToPlay/ClientBubble/Text"), "<br>"});
    }
    for (const std::string& key : panel->instructionKeys) {
        places.push_back({key, panel->instruction.get(), "<br>"});
    }
    for (const char* path : {"Canvas/GameplayWindow/TransitionBubble/Text",
                             "Canvas/HowToPlay/TransitionBubble/Text"}) {
        places.push_back({"OPEN CAST!", labelAt(path), "<br>"});
    }
    for (const char* key : {"PROGRESS NOT SAVED", "SAVE SET ASIDE"}) {
        places.push_back({key, labelAt("NoticeCanvas/StoreNotice/Label"), "<br>"});
    }
    for (const char* key : {"SWIPE RIGHT TO ACCEPT", "SWIPE LEFT TO REJECT"}) {
        places.push_back({key, labelAt("Canvas/Tutorial/Instruction"), "<br>"});
    }
    // Texts of the table the casting scene never shows: the door game's
    // results and the swipe overlay, which no scene of the game carries.
    const std::vector<std::string> unshown = {
        "YES",        "NO",           "LEVEL",    "LOCKED",          "NO WRONG GUESTS",
        "BEARD USED", "GLASSES USED", "GET STAR", "CLIPBOARD RULES", "AGE"};
    constexpr float kScale = 0.5f;    // pixels per canvas unit in the 540 x 960 window
    platform::CairoPainter measurer;  // the desktop's fonts
    std::set<std::string> placed;
    for (const Place& p : places) {
        ASSERT_NE(p.label, nullptr) << p.key;
        placed.insert(p.key);
        const engine::Vec2 box = p.label->rectTransform()->size() * kScale;
        for (const std::string& language : table.languages()) {
            std::string text = table.text(p.key, language);
            for (std::size_t at = 0; (at = text.find('#', at)) != std::string::npos;) {
                text.replace(at, 1, p.lineBreak);
            }
            engine::RichTextContent content;
            content.setFontSize(p.label->fontSize());
            content.setText(text);
            const auto extent = draw::TextPainter::measure(measurer, content.runs(), kScale, box.x);
            const double margin = 0.5 * p.label->fontSize() * kScale;
            EXPECT_LE(extent.width, box.x - 2 * margin)
                << p.key << " in " << language << " at " << p.label->object().name() << " ("
                << box.x << " wide)";
            EXPECT_LE(extent.height, box.y)
                << p.key << " in " << language << " at " << p.label->object().name() << " ("
                << extent.lines << " lines in " << box.y << ")";
        }
    }
    for (const std::string& key : table.keys()) {
        if (std::find(unshown.begin(), unshown.end(), key) == unshown.end()) {
            EXPECT_TRUE(placed.contains(key)) << key << " is shown by no label of the scene";
        }
    }
}

// Photographs frame head and shoulders the same way for every candidate, and
// the clipboard shows the photograph below its clip.
TEST_F(Screen, PhotographsFrameHeadAndShoulders) {
    boot();
    startLevel(kAgeAndGenderLevel);
    std::vector<Drawn> photos;
    std::set<std::string> looks;
    for (int frames = 0; InputManager::isClipboard && frames < 60 * 60; ++frames) {
        e().step();
        for (const Drawn& d : drawn()) {
            if (d.kind == Drawn::Kind::Character && d.target == "Photo") {
                photos.push_back(d);
                looks.insert(d.path);
            }
        }
        if (driver->readyForSwipe(e()) && InputManager::isClipboard) {
            const auto clipboard = matching(".*/ClipboardCanvas/Clipboard", Drawn::Kind::Picture);
            const auto photo = matching(".*/ClipboardCanvas/Clipboard/Photo", Drawn::Kind::Photo);
            ASSERT_EQ(clipboard.size(), 1u);
            ASSERT_EQ(photo.size(), 1u);
            // The clip is the picture's top seventh.
            EXPECT_GE(photo[0].y, clipboard[0].y + clipboard[0].h / 7.0) << "covers the clip";
            driver->swipe(perfect());
        }
    }
    ASSERT_FALSE(photos.empty());
    EXPECT_EQ(looks.size(), 2u) << "both genders were photographed";
    constexpr double kSize = 128.0;  // the photograph's pixels
    for (const Drawn& f : photos) {
        SCOPED_TRACE(describe(f));
        // In the figure's 100 x 200 box the hair starts near 5, the chin is
        // at 96 and the shoulders at 115.
        EXPECT_GE(f.y + f.h * 0.02, 0.0) << "the top of the head is cut";
        EXPECT_LE(f.y + f.h * 0.48, kSize * 0.8) << "the chin is low or cut";
        EXPECT_GE(f.y + f.h * 0.48, kSize * 0.55) << "the face sits high";
        EXPECT_LE(f.y + f.h * 0.58, kSize) << "no shoulders";
        EXPECT_NEAR(f.x + f.w / 2, kSize / 2, 2.0) << "centred";
        EXPECT_NEAR(f.y, photos.front().y, 0.5) << "framed like the others";
        EXPECT_NEAR(f.h, photos.front().h, 0.5) << "framed like the others";
    }
}

// The clipboard phase is seen in a room: a wall from the desk's far edge to
// the top of the screen, with a poster and a clock, under the desk, the card
// and every label of the gameplay window.
TEST_F(Screen, TheOfficeHasAWallBehindTheDesk) {
    boot();
    startLevel(3);
    ASSERT_TRUE(e().stepUntil([&] { return driver->readyForSwipe(e()); }, 600));
    e().step();
    auto index = [&](const std::string& picture) -> std::ptrdiff_t {
        const auto it = std::find_if(drawn().begin(), drawn().end(), [&](const Drawn& d) {
            return d.kind == Drawn::Kind::Picture && d.name == picture && d.alpha > 0.5f;
        });
        return it == drawn().end() ? -1 : it - drawn().begin();
    };
    const std::ptrdiff_t wall = index("ui_office_wall");
    const std::ptrdiff_t desk = index("ui_office_desk");
    ASSERT_GE(wall, 0);
    ASSERT_GE(desk, 0);
    const Drawn& w = drawn()[static_cast<std::size_t>(wall)];
    const Drawn& d = drawn()[static_cast<std::size_t>(desk)];
    EXPECT_LE(w.y, 0.5) << "the wall reaches the top";
    EXPECT_LE(w.x, 0.5);
    EXPECT_GE(w.x + w.w, kWidth - 0.5);
    EXPECT_GT(w.y + w.h, d.y + d.h * 0.1) << "a gap between the wall and the desk's far edge";
    EXPECT_LT(wall, desk);
    EXPECT_LT(wall, index("ui_clipboard"));
    for (const char* hung : {"ui_office_poster", "ui_office_clock"}) {
        const std::ptrdiff_t i = index(hung);
        ASSERT_GT(i, wall) << hung;
        const Drawn& h = drawn()[static_cast<std::size_t>(i)];
        EXPECT_TRUE(inside(h)) << describe(h);
        EXPECT_LT(h.y + h.h, d.y) << hung << " hangs below the desk's edge";
        for (const Drawn& icon : ruleIcons()) {
            EXPECT_EQ(overlap(h, icon), 0.0) << describe(h) << " covers " << describe(icon);
        }
    }
    const auto level = std::find_if(drawn().begin(), drawn().end(), [](const Drawn& t) {
        return t.kind == Drawn::Kind::Text && t.path.find("LevelLabel") != std::string::npos;
    });
    ASSERT_NE(level, drawn().end());
    EXPECT_LT(wall, level - drawn().begin()) << "the wall covers the level label";
}

// Behind the main menu the theatre's backdrop follows a finger dragged on the
// empty screen, opposite to it as a room seen from a turning head, and
// glides back to the middle once the finger lifts; a drag that starts on a
// button moves nothing.
TEST_F(Screen, TheRoomBehindTheMenuPansWithAFingerAndGlidesBack) {
    boot();
    ASSERT_TRUE(e().stepUntil(
        [&] { return ui->mainMenuView->state() == engine::UIViewState::Shown; }, 600));
    engine::SceneObject* room = e().activeScene()->find("Room");
    ASSERT_NE(room, nullptr);
    engine::SceneObject* backdrop = room->findChild("Backdrop");
    ASSERT_NE(backdrop, nullptr);
    auto backdropX = [&] { return static_cast<double>(backdrop->position().x); };
    e().step();
    const double rest = backdropX();
    engine::TouchInjector finger(e());
    // From the left of the empty band under the buttons to its right (y up).
    finger.press({100, 200});
    for (int i = 1; i <= 10; ++i) {
        finger.move({100.0f + 25.0f * static_cast<float>(i), 200});
        e().step();
    }
    EXPECT_LT(backdropX(), rest - 1.0) << "the backdrop does not follow the finger";
    finger.release({350, 200});
    e().stepFrames(120);
    EXPECT_NEAR(backdropX(), rest, 0.1) << "not back in the middle within two seconds";
    // The glide slows as it closes in, and ends exactly in the middle.
    ASSERT_TRUE(e().stepUntil([&] { return room->localPosition() == RoomTranslate::kRestPosition; },
                              60 * 60));

    const engine::Vec2 play = ui->mainMenuView->object()
                                  .findDescendant("PlayButton")
                                  ->getComponent<engine::RectTransform>()
                                  ->screenRect()
                                  .center();
    finger.press(play);
    for (int i = 1; i <= 6; ++i) {
        finger.move(play + engine::Vec2(25.0f * static_cast<float>(i), 0));
        e().step();
    }
    finger.release(play + engine::Vec2(150, 0));
    e().step();
    EXPECT_NEAR(backdropX(), rest, 1e-3) << "a drag from a button moved the room";

    // A level's swipes decide; they do not pan the stage.
    startLevel(3);
    bool moved = false;
    for (int frames = 0; !game->levelDecided() && frames < 60 * 60; ++frames) {
        e().step();
        moved |= std::fabs(backdropX() - rest) > 1e-3;
        if (driver->readyForSwipe(e())) {
            driver->swipe(perfect());
        }
    }
    EXPECT_TRUE(game->levelDecided());
    EXPECT_FALSE(moved) << "a swipe in the level panned the room";
}

// The finger's stroke is drawn over the card it swipes, not hidden under it,
// and the overlay's word floats in the room, in front of its wall.
TEST_F(Screen, TheTrailIsDrawnOverTheCard) {
    boot();
    startLevel(3);
    ASSERT_TRUE(e().stepUntil([&] { return driver->readyForSwipe(e()); }, 600));
    // Across the card, from its left part to its right (screen pixels, y up).
    engine::TouchInjector finger(e());
    finger.swipe({150, 260}, {390, 260}, 12);
    auto find = [&](Drawn::Kind kind, const std::string& name) {
        return std::find_if(drawn().begin(), drawn().end(), [&](const Drawn& d) {
            return d.kind == kind && (d.name == name || d.path.find(name) != std::string::npos);
        });
    };
    bool trailSeen = false;
    bool wordSeen = false;
    for (int frames = 0; frames < 12; ++frames) {
        e().step();
        const auto card = find(Drawn::Kind::Picture, "ui_clipboard");
        const auto wall = find(Drawn::Kind::Picture, "ui_office_wall");
        const auto trail = find(Drawn::Kind::Trail, "Trail");
        const auto word = find(Drawn::Kind::Text, "SwipeWord");
        ASSERT_NE(card, drawn().end());
        ASSERT_NE(wall, drawn().end());
        if (trail != drawn().end() && trail->w >= 20) {
            trailSeen = true;
            EXPECT_GT(trail - drawn().begin(), card - drawn().begin()) << "drawn under the card";
            EXPECT_GT(overlap(*trail, *card), 0.0)
                << describe(*trail) << " off " << describe(*card);
        }
        if (word != drawn().end() && word->alpha > 0.5f) {
            wordSeen = true;
            EXPECT_EQ(word->name, text("YES") + "!");
            EXPECT_GT(word - drawn().begin(), wall - drawn().begin()) << "the wall hides the word";
        }
    }
    EXPECT_TRUE(trailSeen) << "no stroke across the card";
    EXPECT_TRUE(wordSeen) << "no YES over the card";
}

struct Ending {
    bool rightHire;
    int stars;  // every candidate judged right on the clipboard
};
void PrintTo(const Ending& c, std::ostream* out) {
    *out << (c.rightHire ? "right hire" : "wrong hire");
}
class ScreenEnding : public Screen, public ::testing::WithParamInterface<Ending> {};

// A right hire bursts into confetti over the stage; then the score window's
// stars come one at a time, each with its sound, and stand centred however
// many there are.
TEST_P(ScreenEnding, ConfettiOnlyForTheRightHireAndTheStarsComeOneByOne) {
    boot();
    startLevel(3);
    outcome.clear();
    for (int frames = 0; outcome.empty() && frames < 60 * 120; ++frames) {
        e().step();
        if (driver->readyForSwipe(e())) {
            const bool right = perfect();
            driver->swipe(InputManager::isClipboard || GetParam().rightHire ? right : !right);
        }
    }
    ASSERT_EQ(outcome, GetParam().rightHire ? "hired_right" : "hired_wrong");
    sounds->clear();
    int confettiFrames = 0;
    std::map<std::string, int> fullAt;
    std::vector<int> soundAt;
    const double full = 120.0 * kWidth / 1080.0;  // a star's size in the window
    for (int frame = 0; frame < 60 * 4; ++frame) {
        e().step();
        if (!matching("Stage/Celebration/.*", Drawn::Kind::Particles).empty()) {
            ++confettiFrames;
        }
        const auto started = soundsStarted();
        const auto starSounds = std::count(started.begin(), started.end(), "sfx_star");
        while (starSounds > static_cast<std::ptrdiff_t>(soundAt.size())) {
            soundAt.push_back(frame);
        }
        const auto stars =
            matching("Canvas/ScoreWindow/Results/Stars/Star[0-9]", Drawn::Kind::Picture);
        EXPECT_LE(stars.size(), soundAt.size()) << "frame " << frame << ": a star came silently";
        for (const Drawn& star : stars) {
            if (star.w >= full - 0.5) {
                fullAt.emplace(star.path, frame);
            }
        }
    }
    if (GetParam().rightHire) {
        EXPECT_GE(confettiFrames, 30) << "frames of confetti before the score window";
    } else {
        EXPECT_EQ(confettiFrames, 0) << "confetti for a wrong hire";
    }
    ASSERT_EQ(static_cast<int>(fullAt.size()), GetParam().stars);
    ASSERT_EQ(static_cast<int>(soundAt.size()), GetParam().stars);
    std::set<int> frames;
    for (const auto& [path, frame] : fullAt) {
        frames.insert(frame);
    }
    EXPECT_EQ(frames.size(), fullAt.size()) << "stars came together";
    std::set<int> soundFrames(soundAt.begin(), soundAt.end());
    EXPECT_EQ(soundFrames.size(), soundAt.size()) << "star sounds together";
    const auto stars = matching("Canvas/ScoreWindow/Results/Stars/Star[0-9]", Drawn::Kind::Picture);
    ASSERT_EQ(static_cast<int>(stars.size()), GetParam().stars);
    double centre = 0.0;
    for (const Drawn& star : stars) {
        centre += (star.x + star.w / 2) / static_cast<double>(stars.size());
    }
    EXPECT_NEAR(centre, kWidth / 2.0, 1.0) << "the star row is off centre";
}

INSTANTIATE_TEST_SUITE_P(Endings, ScreenEnding,
                         ::testing::Values(Ending{.rightHire = true, .stars = 3},
                                           Ending{.rightHire = false, .stars = 2}),
                         [](const auto& test) { return test.param.rightHire ? "Right" : "Wrong"; });

}  // namespace
}  // namespace casting::app
