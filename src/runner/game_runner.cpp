/*
 * Builds a playable game session on the engine and plays it without a person, writing what happens
 * to a transcript. runHeadlessPlay checks the options, opens the transcript and store, and hands
 * them to playSession, which boots a GameSession and runs a Player on it. Control goes one way, as
 * swipes through the driver or calls on the menu manager, and news comes back through
 * GameManager's observer, which sets flags that the play loop reads after the frame. A session
 * must have booted before a player starts, because the player uses the game's singletons
 * unchecked. Autoplay offers the same player to a caller that steps the engine itself.
 */
#include "runner/game_runner.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <set>

#include "engine/animator.h"
#include "engine/audio.h"
#include "engine/camera.h"
#include "engine/device.h"
#include "engine/haptics.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/prefs.h"
#include "engine/scene_loader.h"
#include "engine/sdk.h"
#include "engine/touch.h"
#include "engine/ui.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "runner/diagnostics.h"
#include "runner/transcript.h"
#include "scenes/game_scene.h"

namespace casting::app {

using nlohmann::json;

// ---------------------------------------------------------------------------
// The session

GameSession::GameSession(Settings settings) : m_assets(std::move(settings.assets)) {
    m_engine = std::make_unique<engine::Engine>(
        engine::Engine::Settings{.fixedStep = settings.fixedStep, .seed = settings.seed});
    engine::Engine& e = *m_engine;
    if (settings.transcript != nullptr) {
        settings.transcript->bind(e);
    }
    e.addService<engine::Screen>();
    engine::UiTouch::install(e);
    registerGameBehaviours(e);
    // Without a backend nobody looks at the session's pictures: neither the
    // screen nor the candidates' photographs (half a headless run's work) are
    // drawn.
    e.addService<engine::RenderSystem>(
        e, settings.backend
               ? std::move(settings.backend)
               : std::make_unique<engine::HeadlessRenderer>(engine::HeadlessRenderer::Settings{
                     .drawScreen = false, .drawTargets = false}));
    // Without a store the progress is kept in memory and ends with the session.
    e.addService<engine::Prefs>(settings.store ? std::move(settings.store)
                                               : std::make_unique<engine::MemoryStore>());

    // The transcript's sink wraps the real one, and both SDKs below share that wrapper, so their
    // events take one path whether they end in memory or in a file.
    std::shared_ptr<engine::EventSink> events;
    if (settings.eventsFile.empty()) {
        events = std::make_shared<engine::MemoryEventSink>();
    } else {
        events = std::make_shared<engine::JsonLinesFileSink>(
            engine::JsonLinesFileSink::Settings{.path = settings.eventsFile});
    }
    auto sink = std::make_shared<TranscriptEventSink>(events, settings.transcript);
    e.addService<engine::SocialSdk>(e, sink);
    e.addService<engine::AttributionSdk>(e, sink);
    e.addService<engine::Device>(engine::Device::Settings{.launcher = std::move(settings.openUrl)});
    auto& l10n = e.addService<engine::Localization>();
    if (m_assets->localization) {
        l10n.setTable(*m_assets->localization);
    }
    e.addService<engine::Audio>(e, settings.audio ? std::move(settings.audio)
                                                  : std::make_unique<engine::NullAudioBackend>());
    e.addService<engine::Haptics>();

    // The analytics values are settings, never literals: the application id
    // from the tuning data, the developer key from the environment.
    GameManager::settings().attributionAppId = m_assets->tuning.attributionAppId;
    // An unset variable leaves the key in the shared settings as it was, while one that is set but
    // empty still replaces it.
    if (const char* key = std::getenv("CASTING_ATTRIBUTION_KEY")) {
        GameManager::settings().attributionDeveloperKey = key;
    }

    // Registration order gives the build indices: the splash must come first, since loadSplash and
    // booted look it up by kSplashSceneIndex.
    auto& scenes = e.addService<engine::SceneManager>(e);
    scenes.addToBuildList("Splash", [](engine::Scene& s) { buildSplashScene(s); });
    // The builder keeps a raw pointer to the assets. That holds because m_assets is declared
    // before m_engine in the class, so the engine, with its scene list, is destroyed first.
    const GameAssets* assets = m_assets.get();
    scenes.addToBuildList("Game", [assets](engine::Scene& s) { buildGameScene(s, *assets); });
}

GameSession::~GameSession() = default;

void GameSession::loadSplash() {
    m_engine->findService<engine::SceneManager>()->loadScene(kSplashSceneIndex);
}

// The splash must be gone and both singletons set. Player dereferences the two instances without a
// check, so play must not begin before this is true.
bool GameSession::booted() const {
    return m_engine->sceneByBuildIndex(kSplashSceneIndex) == nullptr && SCR_UIManager::instance &&
           GameManager::instance;
}

bool GameSession::boot(double maxSeconds) {
    loadSplash();
    // The floor keeps a zero step from dividing by zero; ten seconds would then become about ten
    // million frames.
    const double step = std::max(static_cast<double>(m_engine->settings().fixedStep), 1e-6);
    // The time limit is turned into a frame count, rounded up: 10 seconds at 1/60 is 600 frames,
    // at 1/30 it is 300.
    const bool up = m_engine->stepUntil([&] { return booted(); },
                                        static_cast<int>(std::ceil(maxSeconds / step)));
    if (!up) {
        engine::Log::write("casting: the game scene did not come up");
    }
    return up;
}

// Presence is tested, not the value, so a seed of 0 is honoured. A seed taken from the clock can
// still be repeated, because runHeadlessPlay writes it in the transcript's first record.
std::uint64_t chooseSeed(const Options& options) {
    if (options.seed) {
        return *options.seed;
    }
    return static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
}

// ---------------------------------------------------------------------------
// The headless player

namespace {

const char* genderName(Gender g) {
    return g == Gender::male ? "male" : "female";
}
const char* emotionName(ActingType t) {
    switch (t) {
        case ActingType::sad:
            return "sad";
        case ActingType::joy:
            return "joy";
        case ActingType::scared:
            return "scared";
        case ActingType::anger:
            return "anger";
    }
    // Reached only by a value outside the four cases above.
    return "?";
}

// The outer list becomes a JSON object because its elements are pairs that start with a string.
// The appearance is a plain array whose positions carry the meaning, so reordering it changes the
// transcript for whoever reads it.
json actorJson(const Actor& a) {
    return {{"age", a.age},
            {"gender", genderName(a.gender)},
            {"correctAge", a.correctAge},
            {"correctGender", a.correctGender},
            {"emotion", emotionName(a.emotion)},
            {"appearance",
             {a.skinColor, a.noseStyle, a.eyeColor, a.eyeShape, a.hairColor, a.hairStyle,
              a.eyebrowType}}};
}

// What a person sees: the candidate's age and gender against the rules on
// the clipboard, and the emotion acted on stage against the wanted one.
bool meetsRules(const GameManager& gm, const Actor& a) {
    // Both inequalities are strict: with an age rule of 30, MoreThan takes 31 but not 30, and
    // LessThan takes 29 but not 30. Any leaves the age accepted.
    bool ageOk = true;
    switch (gm.comparation) {
        case Comparation::MoreThan:
            ageOk = a.age > gm.ageRule;
            break;
        case Comparation::LessThan:
            ageOk = a.age < gm.ageRule;
            break;
        case Comparation::Equals:
            ageOk = a.age == gm.ageRule;
            break;
        case Comparation::Any:
            break;
    }
    // wrongActorGender counts only while a gender rule is on the clipboard. Without one, both
    // genders pass whatever that field holds.
    bool hasGenderRule = false;
    for (const auto& r : gm.rulesClipboardList) {
        hasGenderRule |= r->ruleType == RuleClipboard::RuleType::gender;
    }
    const bool genderOk =
        !hasGenderRule || static_cast<std::int32_t>(a.gender) != gm.wrongActorGender;
    return ageOk && genderOk;
}

// The emotion the actor on stage plays, read from its animation state.
std::optional<ActingType> actedEmotion(const GameManager& gm) {
    if (!gm.actorParent) {
        return std::nullopt;
    }
    // The children of actorParent are slots indexed by currentActor; an index without a slot gives
    // no emotion instead of a failure.
    engine::SceneObject* slot =
        gm.actorParent->child(static_cast<std::size_t>(GameManager::currentActor));
    if (slot == nullptr) {
        return std::nullopt;
    }
    // Inactive models are passed over, and an active one without an animator, or in a state not
    // listed below, does not end the search.
    for (std::size_t c = 0; c < slot->childCount(); ++c) {
        engine::SceneObject* model = slot->child(c);
        if (!model->activeInHierarchy()) {
            continue;
        }
        if (auto* anim = model->getComponent<engine::Animator>()) {
            const auto info = anim->currentStateInfo(0);
            // These strings must match the animator's state names exactly. A renamed state would
            // make the perfect player see no emotion and turn the actor away.
            const std::pair<const char*, ActingType> states[] = {{"Sad", ActingType::sad},
                                                                 {"Joy", ActingType::joy},
                                                                 {"Scared", ActingType::scared},
                                                                 {"Anger", ActingType::anger}};
            for (const auto& [name, type] : states) {
                if (info.isName(name)) {
                    return type;
                }
            }
        }
    }
    return std::nullopt;
}

// Plays by one of two loops: tour() steps the engine itself, while tick() leaves that to its
// caller. The observer set by either one captures this object, so it must stay at the same
// address, and alive, for as long as the game can raise events. The options, session and
// transcript are held by reference and must outlive it too.
class Player {
  public:
    // The random bot draws from a generator of its own, seeded from the run's
    // seed, so that its choices never shift the game's own draws.
    Player(const Options& o, std::uint64_t seed, GameSession& session, Transcript& transcript,
           std::FILE* err)
        : m_options(o),
          m_session(session),
          m_transcript(transcript),
          m_driver(session.engine()),
          m_botRandom(seed ^ 0x9E3779B97F4A7C15ull) {
        // The script is copied so that playing can take swipes off its front without touching the
        // options.
        if (o.swipes) {
            m_script.assign(o.swipes->begin(), o.swipes->end());
        }
        m_err = err != nullptr ? err : stderr;
        // Both timers start at the current game time, not zero, so the time spent booting does not
        // count as idleness.
        m_lastProgress = m_lastDecision = session.engine().clock().time();
    }

    // The picture tour: the chosen level (--level, else level 3) played by the
    // chosen player (--bot or --swipes, else the perfect bot) with its
    // clipboard and each emotion acted, then perfect levels until every
    // emotion was seen on stage and a score window came up, then a level
    // whose actors are all sent away (fail window).
    int tour(const PictureTaker& pictures, const std::string& dir) {
        engine::Engine& e = m_session.engine();
        // A picture that cannot be saved is remembered and the tour goes on; the failure shows in
        // the exit status at the end. The step also moves the game forward by one frame.
        auto shot = [&](const std::string& name) {
            e.step();  // draw the moment
            if (!pictures.save(e, dir + "/" + name + ".png")) {
                m_failedShots = true;
            }
        };
        SCR_UIManager& ui = *SCR_UIManager::instance;
        // A missing view ends the wait at once, and 600 frames is the limit (10 seconds at 60
        // fps). The result is not looked at, so the picture is taken even if the view never came
        // up.
        auto waitShown = [&](engine::UIView* v) {
            e.stepUntil([&] { return v == nullptr || v->state() == engine::UIViewState::Shown; },
                        600);
        };
        waitShown(ui.mainMenuView.get());
        shot("main_menu");
        ui.ShowLevelSelectionView();
        waitShown(ui.levelSelectionView.get());
        shot("level_grid");

        GameManager* gm = GameManager::instance.get();
        gm->observer = [this](const std::string& event, const json& fields) {
            onGameEvent(event, fields);
        };
        const int count = static_cast<int>(gm->levels->levelList.size());
        // The default is held to the last level of a short catalogue: with 2 levels it is index 1,
        // with 10 it is index 3.
        const int chosen = m_options.level.value_or(std::min(3, count - 1));
        std::set<ActingType> seen;
        bool clipboardShot = false;
        bool scoreShot = false;
        // Plays one level; `choose` gives each swipe (nullopt: the player has
        // no more). Returns the outcome.
        auto playLevel = [&](int level, const std::function<std::optional<bool>()>& choose) {
            ui.SetLevel(level);
            // Cleared after SetLevel, so an end left over from the level before cannot stop this
            // one on its first pass.
            m_levelEnded = false;
            m_lastOutcome.clear();
            const double began = e.clock().time();
            double lastDecision = began;
            // m_decisions keeps growing through the whole tour, so the loop watches for a change
            // from this copy instead of a fixed number.
            std::size_t decisions = m_decisions;
            // The emotion being settled into, and since when.
            std::optional<ActingType> settling;
            double settlingSince = 0.0;
            // The limit runs from the start of the level, unlike in tick(), where it runs from the
            // last event. A level cut off here leaves the outcome empty, which scoreWindow then
            // passes over.
            while (!m_levelEnded && e.clock().time() - began < kIdleSeconds) {
                e.step();
                if (m_decisions != decisions) {
                    decisions = m_decisions;
                    lastDecision = e.clock().time();
                }
                if (e.clock().time() - lastDecision > kIgnoredSeconds) {
                    std::fprintf(m_err,
                                 "casting: level %d: every swipe for %.0f seconds was ignored; "
                                 "the tour goes on\n",
                                 level, kIgnoredSeconds);
                    break;
                }
                if (!m_driver.readyForSwipe(e)) {
                    continue;
                }
                // One clipboard picture serves the whole tour, taken before the swipe that would
                // move the game on.
                if (InputManager::isClipboard && !clipboardShot) {
                    shot("clipboard");
                    clipboardShot = true;
                }
                if (!InputManager::isClipboard) {
                    const auto acted = actedEmotion(*gm);
                    if (acted && !seen.contains(*acted)) {
                        // The face and pose need a moment in the new state
                        // before they read as that emotion.
                        if (settling != acted) {
                            // A change of emotion restarts the wait: joy seen at 12.0 and still
                            // there at 12.5 is pictured, but if it turns to sad at 12.3, sad has
                            // to last until 12.8.
                            settling = acted;
                            settlingSince = e.clock().time();
                        }
                        // Going round again also holds back the swipe, so the actor is not decided
                        // on before the picture is taken.
                        if (e.clock().time() - settlingSince < kActingSettleSeconds) {
                            continue;
                        }
                        seen.insert(*acted);
                        shot(std::string("acting_") + emotionName(*acted));
                    }
                }
                const std::optional<bool> right = choose();
                // No choice means the script has run out; the level is left where it stands.
                if (!right) {
                    break;
                }
                m_driver.swipe(*right);
            }
            return m_lastOutcome;
        };
        auto perfect = [&]() -> std::optional<bool> { return perfectChoice(*gm); };
        auto scoreWindow = [&](const std::string& outcome) {
            // A failed level or one cut off has no score window to show, so those outcomes are
            // skipped and a later level gets the chance.
            if (!scoreShot && (outcome == "hired_right" || outcome == "hired_wrong")) {
                waitShown(ui.scoreView.get());
                // The stars come one by one; the picture shows them all.
                e.stepFrames(80);
                shot("score_window");
                scoreShot = true;
            }
        };
        // The caller's bot or script plays just the first level; the later ones need the perfect
        // player to bring up what is still missing.
        const bool ownPlayer = m_options.bot != Bot::None || m_options.swipes;
        const std::string first = playLevel(chosen, [&]() -> std::optional<bool> {
            return ownPlayer ? nextSwipe() : perfectChoice(*gm);
        });
        scoreWindow(first);
        // Levels wrap round the catalogue: with 10 levels and 8 chosen, the next are 9, 0 and 1.
        // After 12 tries the tour goes on without the missing pictures, and that does not change
        // the status.
        for (int n = 1; n <= 12 && (seen.size() < 4 || !scoreShot); ++n) {
            scoreWindow(playLevel((chosen + n) % count, perfect));
        }
        // A level lost on stage: accept on the clipboard, send every actor
        // away. A tutorial refuses to send the right actor away, so the first
        // level from the chosen one that is not a tutorial.
        int failing = chosen;
        // When the catalogue holds nothing but tutorials, the chosen level is kept.
        for (int n = 0; n < count; ++n) {
            if (!gm->levels->levelList[static_cast<std::size_t>((chosen + n) % count)].isTutorial) {
                failing = (chosen + n) % count;
                break;
            }
        }
        // The phase itself is the answer: on the clipboard it is true, a swipe right that accepts,
        // and on stage it is false, a swipe left that rejects.
        playLevel(failing, [] { return std::optional<bool>(InputManager::isClipboard); });
        waitShown(ui.failView.get());
        e.stepFrames(30);
        shot("fail_window");
        // playSession takes 2 from here to mean that pictures could not be written.
        return m_failedShots ? 2 : 0;
    }

    // Needs a booted session. The observer is set before the level starts, so that the level_start
    // event, and the candidates listed with it, reach the transcript.
    void begin() {
        m_lastProgress = m_lastDecision = m_session.engine().clock().time();
        GameManager* gm = GameManager::instance.get();
        gm->observer = [this](const std::string& event, const json& fields) {
            onGameEvent(event, fields);
        };
        startFirstLevel();
    }

    // Called after each frame; false once the run is over. It never steps the
    // engine itself, so a window's real-time loop can drive it.
    bool tick() {
        engine::Engine& e = m_session.engine();
        // Game seconds, not frames: a window runs at whatever rate it gets.
        const double now = e.clock().time();
        // Events raise the flag during the frame and it becomes a time here, before the idle
        // check, so an event in the latest frame counts.
        if (m_progress) {
            m_lastProgress = now;
            m_progress = false;
        }
        if (now - m_lastProgress > kIdleSeconds) {
            engine::Log::write("casting: the game made no progress for 120 seconds");
            m_status = 1;
            return false;
        }
        // Despite its name, m_lastDecision moves with each game event, not just with decisions.
        // The time spent waiting for a window is left out, since no swipe is possible then.
        if (m_levelStarted && !m_levelEnded && !m_waitingWindow &&
            now - m_lastDecision > kIgnoredSeconds) {
            // A bot that only swipes the wrong way in a tutorial, where wrong
            // swipes are ignored, would otherwise swipe for ever.
            resolvePendingSwipe();
            std::fprintf(m_err,
                         "casting: level %d: every swipe for %.0f seconds was ignored (the "
                         "tutorial takes only the right way); the level ends unfinished\n",
                         GameManager::Level(), kIgnoredSeconds);
            // The pending swipe was reported above so that it stands before the level's end in the
            // transcript. The status stays as it was, so an unfinished level is not a failed run.
            endLevel("unfinished", 0);
            return false;
        }
        if (m_waitingWindow) {
            // After a level: its window first, then next level (or retry).
            SCR_UIManager& ui = *SCR_UIManager::instance;
            // A failed level brings up a different window from a scored one, so the outcome
            // decides which to wait for.
            engine::UIView* v = m_lastOutcome == "failed" ? ui.failView.get() : ui.scoreView.get();
            if (v == nullptr || v->state() == engine::UIViewState::Shown ||
                now - m_waitSince > kWindowWaitSeconds) {
                // Reached when the window is shown, does not exist, or took too long: a wait begun
                // at 40 seconds is given up after 50. Marking progress keeps that wait from
                // counting towards the idle limit.
                m_waitingWindow = false;
                m_progress = true;
                m_lastDecision = e.clock().time();
                if (m_lastOutcome == "failed") {
                    ui.StartGame();
                } else {
                    ui.NextLevel();
                }
            }
            return true;
        }
        // The level's end is handled a step at a time: this tick records it, and later ones wait
        // for the window and move on.
        if (m_levelEnded) {
            m_levelEnded = false;
            resolvePendingSwipe();
            // The last level stops the run without waiting for its window: with one level to play,
            // the first end makes the count 1 and returns false.
            if (++m_levelsPlayed >= m_options.levelsToPlay) {
                return false;
            }
            m_waitingWindow = true;
            m_waitSince = now;
            return true;
        }
        if (!m_driver.readyForSwipe(e)) {
            return true;
        }
        // The driver is ready again, so a swipe still pending here was not taken by the game and
        // is written as ignored before the next one.
        resolvePendingSwipe();
        std::optional<bool> right = nextSwipe();
        if (!right) {
            endLevel("unfinished", 0);
            return false;
        }
        m_driver.swipe(*right);
        m_pendingSwipe = true;
        m_pendingRight = *right;
        return true;
    }

    // A swipe still waiting for its result is written as ignored. Doing so clears the flag, so a
    // second call adds nothing.
    int finish() {
        resolvePendingSwipe();
        return m_status;
    }

    // The step comes before the test, so the first tick already sees a frame that ran after the
    // level was started.
    int run() {
        begin();
        do {
            m_session.engine().step();
        } while (tick());
        return finish();
    }

  private:
    void startFirstLevel() {
        if (m_options.level) {
            SCR_UIManager::instance->SetLevel(*m_options.level);
        } else {
            SCR_UIManager::instance->StartGame();  // the play button: the stored "LastLevel"
        }
    }

    // True means right and false means left. An empty result comes from a script that has run out;
    // the bots go on giving answers. A chosen bot takes precedence over a script.
    std::optional<bool> nextSwipe() {
        GameManager& gm = *GameManager::instance;
        switch (m_options.bot) {
            case Bot::None:
                if (m_script.empty()) {
                    return std::nullopt;
                }
                {
                    const bool r = m_script.front() == Swipe::Right;
                    m_script.pop_front();
                    return r;
                }
            case Bot::AcceptAll:
                return true;
            case Bot::RejectAll:
                return false;
            case Bot::Random:
                return m_botRandom.rangeInt(0, 2) == 1;
            case Bot::Perfect:
                return perfectChoice(gm);
        }
        return std::nullopt;
    }

    // The result here always holds a value. When the candidate or the emotion cannot be read it is
    // false, a swipe left, so doubt counts as a refusal.
    static std::optional<bool> perfectChoice(const GameManager& gm) {
        if (InputManager::isClipboard) {
            // A negative index becomes a huge unsigned number and fails the size test, so -1 gives
            // false and reads nothing from the list.
            const auto i = static_cast<std::size_t>(GameManager::currentActor);
            return i < gm.actors.size() && meetsRules(gm, *gm.actors[i]);
        }
        const auto acted = actedEmotion(gm);
        // Only the first acting rule is compared, and the empty test before it guards the element
        // access.
        return acted && !gm.rulesActingList.empty() && *acted == gm.rulesActingList[0]->actingType;
    }

    // A swipe that the game took is reported with its decision; one it did
    // not take by the time another could be made was ignored.
    void resolvePendingSwipe() {
        if (m_pendingSwipe) {
            m_pendingSwipe = false;
            writeSwipe("ignored");
        }
    }

    // The rounding removes float noise: a travel of 0.3f, about 0.30000001 as a double, is written
    // as 0.3 for a right swipe and -0.3 for a left one.
    void writeSwipe(const char* result) {
        // dx as a fraction of the screen width, rounded so the text is stable.
        const double dx = (m_pendingRight ? 1.0 : -1.0) *
                          std::round(static_cast<double>(SwipeDriver::kTravel) * 1000.0) / 1000.0;
        m_transcript.write("swipe", {{"dx", dx}, {"result", result}});
    }

    // The fields are taken by value because the candidates or the cast are added to them before
    // they are written.
    void onGameEvent(const std::string& event, json fields) {
        m_progress = true;
        m_lastDecision = m_session.engine().clock().time();
        if (event == "clipboard_decision" || event == "casting_decision") {
            ++m_decisions;
        }
        if (event == "clipboard_decision" || event == "casting_decision") {
            // The swipe that caused it is reported first, with its result.
            if (m_pendingSwipe) {
                m_pendingSwipe = false;
                // A missing field counts as a refusal. A clipboard_decision with accepted set to
                // true gives "accept"; a casting_decision without hired gives "reject".
                const bool yes = event == "clipboard_decision" ? fields.value("accepted", false)
                                                               : fields.value("hired", false);
                const char* result = event == "clipboard_decision" ? (yes ? "accept" : "deny")
                                                                   : (yes ? "hire" : "reject");
                writeSwipe(result);
            }
        }
        const GameManager& gm = *GameManager::instance;
        // The actors are written out in full here, while the lists still hold this level's people,
        // so the later decisions can be followed from the transcript alone.
        if (event == "level_start") {
            m_levelStarted = true;
            json candidates = json::array();
            for (const ActorPtr& a : gm.actors) {
                candidates.push_back(actorJson(*a));
            }
            fields["candidates"] = std::move(candidates);
        } else if (event == "casting_start") {
            json cast = json::array();
            for (const ActorPtr& a : gm.selectedActors) {
                cast.push_back(actorJson(*a));
            }
            fields["cast"] = std::move(cast);
            fields["correctActorIndex"] = gm.correctActorIndex;
        }
        m_transcript.write(event, fields);
        // Just the flag and the outcome are stored. The play loop acts on them after the frame, so
        // the next level is not started from inside the game's own callback.
        if (event == "level_end") {
            m_levelEnded = true;
            m_lastOutcome = fields.value("outcome", "");
        }
    }

    // Closes a level in the transcript that the game itself did not end. It leaves m_levelEnded
    // alone, so the level is not counted as played.
    void endLevel(const std::string& outcome, int stars) {
        m_transcript.write(
            "level_end", {{"level", GameManager::Level()}, {"outcome", outcome}, {"stars", stars}});
    }

    const Options& m_options;
    GameSession& m_session;
    Transcript& m_transcript;
    SwipeDriver m_driver;
    engine::Random m_botRandom;
    std::deque<Swipe> m_script;
    // Set by an event or by leaving a window; tick() turns it into a time and clears it.
    bool m_progress = false;
    bool m_levelStarted = false;
    bool m_levelEnded = false;
    // Empty until the game reports a level_end with an outcome.
    std::string m_lastOutcome;
    bool m_failedShots = false;
    bool m_waitingWindow = false;
    // How long a level's window may take to come up before the run goes on.
    static constexpr double kWindowWaitSeconds = 10.0;
    double m_waitSince = 0.0;
    // No game event for this long means the game is stuck.
    static constexpr double kIdleSeconds = 120.0;
    // Swipes, all of them ignored, for this long end the level unfinished.
    static constexpr double kIgnoredSeconds = 60.0;
    // The tour's acting pictures wait this long into the emotion.
    static constexpr double kActingSettleSeconds = 0.5;
    // Counts decisions for the tour, which uses changes in it to tell that swipes are being taken.
    std::size_t m_decisions = 0;
    double m_lastProgress = 0.0;
    double m_lastDecision = 0.0;
    std::FILE* m_err = stderr;
    // Becomes 1 when the game stalls; finish() returns it.
    int m_status = 0;
    int m_levelsPlayed = 0;
    // Set by tick() alone, so a tour writes no swipe records, only the game's events.
    bool m_pendingSwipe = false;
    bool m_pendingRight = false;
};

}  // namespace

// Keeps Player, which is local to this source, out of the header.
struct Autoplay::Impl {
    Player player;
};

// The player is built first and then moved to the heap with its Impl. That is sound because its
// observer, which captures the address, is not set before begin().
Autoplay::Autoplay(const Options& options, std::uint64_t seed, GameSession& session,
                   Transcript& transcript)
    : m_impl(std::make_unique<Impl>(Impl{Player(options, seed, session, transcript, stderr)})) {}
// Defined here because the unique_ptr needs the complete Impl to destroy it.
Autoplay::~Autoplay() = default;
void Autoplay::begin() {
    m_impl->player.begin();
}
bool Autoplay::tick() {
    return m_impl->player.tick();
}
int Autoplay::finish() {
    return m_impl->player.finish();
}

namespace {

// Returns 1 when the boot fails, otherwise the status of the run or tour. The picture taker is
// used only on a tour, and runHeadlessPlay has already refused a tour without one.
int playSession(const Options& options, std::uint64_t seed, GameSession::Settings settings,
                Transcript& transcript, const PictureTaker* pictures, std::FILE* err) {
    const bool touring = !options.screenshotDir.empty();
    GameSession session(std::move(settings));
    if (touring) {
        // The drawing backend needs the engine, which exists only once the session is built, so it
        // replaces the headless one here, before the boot loads a scene.
        if (auto* rs = session.engine().findService<engine::RenderSystem>()) {
            rs->setBackend(pictures->makeBackend(session.engine()));
        }
    }
    if (!session.boot()) {
        return 1;
    }
    Player player(options, seed, session, transcript, err);
    if (!touring) {
        return player.run();
    }
    const int status = player.tour(*pictures, options.screenshotDir);
    if (status == 2) {
        std::fprintf(err, "casting: option --screenshot: cannot write the pictures in '%s'\n",
                     options.screenshotDir.c_str());
    }
    return status;
}

}  // namespace

// The checks that can refuse the run come before the transcript is opened, because opening it for
// writing empties an existing file. A mistyped level therefore leaves an earlier transcript as it
// was.
int runHeadlessPlay(const Options& options, std::FILE* out, std::FILE* err,
                    const PictureTaker* pictures, bool privateSave) {
    if (!options.screenshotDir.empty() && pictures == nullptr) {
        std::fprintf(err, "casting: option --screenshot: this build cannot take pictures\n");
        return 2;
    }
    if (!options.screenshotDir.empty()) {
        if (const std::string problem = outputFolderProblem(options.screenshotDir);
            !problem.empty()) {
            std::fprintf(err, "casting: option --screenshot: %s\n", problem.c_str());
            return 2;
        }
    }
    const AssetsLoad load = loadGameAssets(
        options.dataDir.empty() ? defaultDataDir() : options.dataDir, options.levelsFile);
    if (!load) {
        std::fprintf(err, "casting: %s\n", load.error.c_str());
        return 2;
    }
    // Levels count from 0: with 20 in the catalogue, 19 is the last one accepted.
    if (options.level && *options.level >= static_cast<int>(load.value->levels->levelList.size())) {
        std::fprintf(err, "casting: option --level: there is no level %d (the catalogue has %zu)\n",
                     *options.level, load.value->levels->levelList.size());
        return 2;
    }
    std::FILE* transcriptFile = nullptr;
    // Marks a file opened here, so that the caller's stream is not closed at the end.
    bool ownFile = false;
    if (options.transcript == "-") {
        transcriptFile = out;
    } else if (!options.transcript.empty()) {
        transcriptFile = std::fopen(options.transcript.c_str(), "w");
        if (transcriptFile == nullptr) {
            std::fprintf(err, "casting: option --transcript: cannot write '%s': %s\n",
                         options.transcript.c_str(), std::strerror(errno));
            return 2;
        }
        ownFile = true;
    }
    Transcript transcript(transcriptFile);
    // This also holds when no transcript was asked for: the file is then null, and the summary
    // lines still go to out.
    if (transcriptFile != out) {
        transcript.summarizeTo(out);
    }
    const std::uint64_t seed = chooseSeed(options);
    transcript.write("run", {{"seed", seed}, {"fps", options.fps}});
    int status = 0;
    // Declared outside the block because the store reports to it and is destroyed within the
    // block; the count is read afterwards.
    StoreReport storeReport(&transcript, err);
    {
        // Both log sinks end with this block, before the transcript file is closed, so no log line
        // can reach a closed file.
        TranscriptLog logToTranscript(transcript);
        DiagnosticsSink logToTerminal(err);
        GameSession::Settings settings;
        settings.seed = seed;
        settings.fixedStep = 1.0f / static_cast<float>(options.fps);
        settings.assets = load.value;
        settings.transcript = &transcript;
        if (privateSave) {
            settings.store = std::make_unique<engine::MemoryStore>();
            status = playSession(options, seed, std::move(settings), transcript, pictures, err);
        } else {
            engine::SqliteStore::Settings store{.listener = &storeReport};
            if (!options.saveFile.empty()) {
                // An empty option leaves the store's own default path in place.
                store.path = options.saveFile;
            }
            auto sqlite = std::make_unique<engine::SqliteStore>(store);
            if (!sqlite->refusal().empty()) {
                // Not a save of ours: the report named it on `err`, and it is left as it is.
                status = 2;
            } else {
                settings.store = std::move(sqlite);
                status = playSession(options, seed, std::move(settings), transcript, pictures, err);
            }
        }
    }
    // Progress the player made but that did not reach the disk is a failure
    // of the run even when the play itself went well.
    if (status == 0 && storeReport.lostWrites() > 0) {
        // Only a success is replaced: 0 becomes 3, while a 1 or 2 from the play keeps its more
        // specific meaning.
        status = kLostProgressStatus;
    }
    // The file is closed last, after the session, the store and the log sinks that may write to
    // the transcript are gone.
    if (ownFile) {
        std::fclose(transcriptFile);
    }
    return status;
}

}  // namespace casting::app
