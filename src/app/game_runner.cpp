/*
 * Builds a playable game session on the engine and plays it without a person at the controls.
 * GameSession registers the engine services and boots through the splash scene into the game
 * scene; Player then feeds swipes to the game and listens to its events. Those events set flags
 * that the next tick reads, so data flows from swipe to game to observer to transcript, and back
 * into the choice of what to do next. Player relies on the GameManager and SCR_UIManager
 * singletons, so boot() has to succeed before it starts. Autoplay offers the same player one frame
 * at a time, while runHeadlessPlay runs a whole session and turns the result into an exit status.
 */
#include "app/game_runner.h"

#include <chrono>
#include <cmath>
#include <deque>
#include <filesystem>
#include <set>

#include "app/game_scene.h"
#include "app/transcript.h"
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

namespace casting::app {

using nlohmann::json;

// ---------------------------------------------------------------------------
// The session

GameSession::GameSession(Settings settings) : m_assets(std::move(settings.assets)) {
    // settings.assets has already been moved into m_assets by the initialiser list, so the rest of
    // the body reads assets through m_assets.
    m_engine = std::make_unique<engine::Engine>(
        engine::Engine::Settings{.fixedStep = settings.fixedStep, .seed = settings.seed});
    engine::Engine& e = *m_engine;
    // The transcript may be null here, and the same pointer is handed on to the recording store
    // and the event sink below.
    if (settings.transcript != nullptr) {
        settings.transcript->bind(e);
    }
    e.addService<engine::Screen>();
    auto& touch = engine::TouchInput::of(e);
    // e names the engine owned by m_engine, not a local object, so the stored test stays valid
    // after the constructor returns.
    touch.setOverUiTest([&e](engine::Vec2 p) { return engine::isOverUi(e, p); });
    registerGameBehaviours(e);
    e.addService<engine::RenderSystem>(
        e, settings.backend ? std::move(settings.backend)
                            : std::make_unique<engine::HeadlessRenderer>(
                                  engine::HeadlessRenderer::Settings{.drawScreen = false}));
    std::unique_ptr<engine::KeyValueStore> store =
        settings.store ? std::move(settings.store) : std::make_unique<engine::MemoryStore>();
    // The recording wrapper goes around whichever store was chosen, so a caller's store and the
    // in-memory default are treated alike.
    e.addService<engine::Prefs>(
        std::make_unique<RecordingStore>(std::move(store), settings.transcript));

    std::shared_ptr<engine::EventSink> events;
    if (settings.eventsFile.empty()) {
        events = std::make_shared<engine::MemoryEventSink>();
    } else {
        events = std::make_shared<engine::JsonLinesFileSink>(
            engine::JsonLinesFileSink::Settings{.path = settings.eventsFile});
    }
    // Both SDK services share this one sink, so their events end up in the same place, whether
    // that is memory or the file.
    auto sink = std::make_shared<TranscriptEventSink>(events, settings.transcript);
    e.addService<engine::SocialSdk>(e, sink);
    e.addService<engine::AttributionSdk>(e, sink);
    e.addService<engine::Device>();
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
    // With the variable unset, the developer key keeps the value it already had.
    if (const char* key = std::getenv("CASTING_ATTRIBUTION_KEY")) {
        GameManager::settings().attributionDeveloperKey = key;
    }

    auto& scenes = e.addService<engine::SceneManager>(e);
    scenes.addToBuildList("Splash", [](engine::Scene& s) { buildSplashScene(s); });
    // The scene builder captures this raw pointer and runs later, so m_assets has to stay in place
    // for as long as scenes can be loaded.
    const GameAssets* assets = m_assets.get();
    scenes.addToBuildList("Game", [assets](engine::Scene& s) { buildGameScene(s, *assets); });
}

GameSession::~GameSession() = default;

bool GameSession::boot(int maxFrames) {
    engine::Engine& e = *m_engine;
    auto* scenes = e.findService<engine::SceneManager>();
    scenes->loadScene(kSplashSceneIndex);
    // The splash scene being gone is not enough: both singletons must exist too, because the
    // player dereferences them without checking. If maxFrames pass first, the result is false and
    // the session should not be played.
    const bool up = e.stepUntil(
        [&] {
            return e.sceneByBuildIndex(kSplashSceneIndex) == nullptr && SCR_UIManager::instance &&
                   GameManager::instance;
        },
        maxFrames);
    if (!up) {
        engine::Log::write("casting: the game scene did not come up");
    }
    return up;
}

// A given seed wins even when it is 0, since the test is for presence and not for value. Otherwise
// the clock supplies one, and runHeadlessPlay writes it to the transcript so that the same seed
// can be passed in again.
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
    // Reached only by a value outside the four enumerators; having no default case lets the
    // compiler warn when an emotion is added.
    return "?";
}

json actorJson(const Actor& a) {
    // The appearance array has no keys, so readers of the transcript depend on the order of its
    // seven values.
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
    // Starts true so that Comparation::Any accepts every age. The other comparisons are strict:
    // with MoreThan and an ageRule of 30, age 30 fails and 31 passes.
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
    // wrongActorGender counts only when the clipboard carries a gender rule; without one, its
    // value must not turn anybody away.
    bool hasGenderRule = false;
    for (const auto& r : gm.rulesClipboardList) {
        hasGenderRule |= r->ruleType == RuleClipboard::RuleType::gender;
    }
    // The field holds the gender to refuse, hence the "not equal": a candidate whose gender has
    // that number fails.
    const bool genderOk =
        !hasGenderRule || static_cast<std::int32_t>(a.gender) != gm.wrongActorGender;
    return ageOk && genderOk;
}

// The emotion the actor on stage plays, read from its animation state.
std::optional<ActingType> actedEmotion(const GameManager& gm) {
    if (!gm.actorParent) {
        return std::nullopt;
    }
    // Slots are found by position, so the order of the children under actorParent must match the
    // numbering of currentActor.
    engine::SceneObject* slot =
        gm.actorParent->child(static_cast<std::size_t>(GameManager::currentActor));
    if (slot == nullptr) {
        return std::nullopt;
    }
    // Each slot built by buildGameScene holds a male and a female model; skipping inactive ones
    // leaves the model that is on show.
    for (std::size_t c = 0; c < slot->childCount(); ++c) {
        engine::SceneObject* model = slot->child(c);
        if (!model->activeInHierarchy()) {
            continue;
        }
        if (auto* anim = model->getComponent<engine::Animator>()) {
            const auto info = anim->currentStateInfo(0);
            const std::pair<const char*, ActingType> states[] = {{"Sad", ActingType::sad},
                                                                 {"Joy", ActingType::joy},
                                                                 {"Scared", ActingType::scared},
                                                                 {"Anger", ActingType::anger}};
            // A state outside these four, such as one between performances, matches nothing and
            // the search goes on; the caller then gets an empty result.
            for (const auto& [name, type] : states) {
                if (info.isName(name)) {
                    return type;
                }
            }
        }
    }
    return std::nullopt;
}

// Plays the game through swipes alone. It works either as tour(), which steps the engine itself,
// or as begin(), repeated tick() and finish(), where the caller steps; run() is the second form
// with its own loop.
class Player {
  public:
    // The random bot draws from a generator of its own, seeded from the run's
    // seed, so that its choices never shift the game's own draws.
    Player(const Options& o, std::uint64_t seed, GameSession& session, Transcript& transcript)
        : m_options(o),
          m_session(session),
          m_transcript(transcript),
          m_driver(session.engine()),
          m_botRandom(seed ^ 0x9E3779B97F4A7C15ull) {
        // Copied into a queue because nextSwipe() uses up the swipes from the front. Without a
        // script the queue stays empty.
        if (o.swipes) {
            m_script.assign(o.swipes->begin(), o.swipes->end());
        }
    }

    // The picture tour: one perfect level (clipboard, acting, score window),
    // then levels until every emotion was seen on stage, then a level whose
    // actors are all sent away (fail window).
    int tour(const PictureTaker& pictures, const std::string& dir) {
        engine::Engine& e = m_session.engine();
        // A picture that cannot be saved does not stop the tour; it is remembered and makes the
        // final status 1.
        auto shot = [&](const std::string& name) {
            e.step();  // draw the moment
            if (!pictures.save(e, dir + "/" + name + ".png")) {
                m_failedShots = true;
            }
        };
        SCR_UIManager& ui = *SCR_UIManager::instance;
        // Gives up after 600 frames and ignores the outcome, so a window that does not appear
        // still gets its picture taken. A null view ends the wait at once.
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
        std::set<ActingType> seen;
        bool clipboardShot = false;
        // Plays at most 12 levels, 3 to 14, and stops early once all four emotions were seen.
        // Level 3 is always played, which the score window picture below needs.
        for (int level = 3; level < 3 + 12 && seen.size() < 4; ++level) {
            // Wraps round a short catalogue: with 10 levels, a counter of 12 selects level 2.
            ui.SetLevel(level % static_cast<int>(gm->levels->levelList.size()));
            m_levelEnded = false;
            // The flag is set by onGameEvent() on "level_end"; the limit of 7200 frames keeps a
            // stuck level from hanging the tour.
            for (int frames = 0; !m_levelEnded && frames < 60 * 120; ++frames) {
                e.step();
                if (!m_driver.readyForSwipe(e)) {
                    continue;
                }
                if (InputManager::isClipboard && !clipboardShot) {
                    shot("clipboard");
                    clipboardShot = true;
                }
                // Emotions are acted on stage only after the clipboard phase, and each is
                // photographed the first time it is recognised.
                if (!InputManager::isClipboard) {
                    if (auto acted = actedEmotion(*gm); acted && !seen.contains(*acted)) {
                        seen.insert(*acted);
                        shot(std::string("acting_") + emotionName(*acted));
                    }
                }
                // The dereference relies on perfectChoice() returning a value in both phases; an
                // unrecognised emotion becomes false, not an empty optional.
                m_driver.swipe(*perfectChoice(*gm));
            }
            if (level == 3) {
                waitShown(ui.scoreView.get());
                e.stepFrames(30);
                shot("score_window");
            }
        }
        // A level lost on stage: accept on the clipboard, send every actor away.
        ui.SetLevel(3);
        m_levelEnded = false;
        for (int frames = 0; !m_levelEnded && frames < 60 * 120; ++frames) {
            e.step();
            if (m_driver.readyForSwipe(e)) {
                // The phase itself is the answer: true on the clipboard accepts the candidate,
                // false on stage sends the actor away.
                m_driver.swipe(InputManager::isClipboard);
            }
        }
        waitShown(ui.failView.get());
        e.stepFrames(30);
        shot("fail_window");
        return m_failedShots ? 1 : 0;
    }

    void begin() {
        GameManager* gm = GameManager::instance.get();
        // Installed before the first level starts, so that its "level_start" event is caught. The
        // lambda holds this, so the player must not move or be destroyed while the game can still
        // report events.
        gm->observer = [this](const std::string& event, const json& fields) {
            onGameEvent(event, fields);
        };
        startFirstLevel();
    }

    // Called after each frame; false once the run is over. It never steps the
    // engine itself, so a window's real-time loop can drive it.
    bool tick() {
        engine::Engine& e = m_session.engine();
        // Counts ticks since the last sign of progress, which is a game event, a swipe made or a
        // window passed. The tick that sees m_progress sets the count back to 0.
        ++m_idleFrames;
        if (m_progress) {
            m_idleFrames = 0;
            m_progress = false;
        }
        // More than 7200 ticks in a row without progress end the run with status 1.
        if (m_idleFrames > 120 * 60) {
            engine::Log::write("casting: the game made no progress for 120 seconds");
            m_status = 1;
            return false;
        }
        // The branches of tick() are ordered: the window after a level is dealt with first, then a
        // level that just ended, and only then a new swipe. Each call takes one of them, leaving
        // the caller to step the engine in between.
        if (m_waitingWindow) {
            // After a level: its window first, then next level (or retry).
            SCR_UIManager& ui = *SCR_UIManager::instance;
            engine::UIView* v = m_lastOutcome == "failed" ? ui.failView.get() : ui.scoreView.get();
            // The frame count rises only while the window is not yet shown, and after 600 such
            // frames play goes on without it.
            if (v == nullptr || v->state() == engine::UIViewState::Shown || ++m_waitFrames > 600) {
                m_waitingWindow = false;
                m_progress = true;
                if (m_lastOutcome == "failed") {
                    ui.StartGame();
                } else {
                    ui.NextLevel();
                }
            }
            return true;
        }
        if (m_levelEnded) {
            m_levelEnded = false;
            // The swipe still open when the level ends belongs to that level, so it is settled
            // before the next one begins.
            resolvePendingSwipe();
            // Failed levels count as well. As the count rises before the comparison, at least one
            // level is played even when levelsToPlay is 0.
            if (++m_levelsPlayed >= m_options.levelsToPlay) {
                return false;
            }
            m_waitingWindow = true;
            m_waitFrames = 0;
            return true;
        }
        if (!m_driver.readyForSwipe(e)) {
            return true;
        }
        // The game is ready for another swipe, so one that is still pending produced no decision
        // and is written as "ignored" before the new one replaces it.
        resolvePendingSwipe();
        std::optional<bool> right = nextSwipe();
        // The script ran out in the middle of a level. The closing line is written here because
        // the game sends no "level_end" of its own; the status is left unchanged.
        if (!right) {
            endLevel("unfinished", 0);
            return false;
        }
        m_driver.swipe(*right);
        m_pendingSwipe = true;
        // Kept because the swipe is written to the transcript later, when its result is known, and
        // the direction gives dx its sign.
        m_pendingRight = *right;
        m_progress = true;
        return true;
    }

    int finish() {
        // The run can stop with a swipe still undecided; this gives it a line too.
        resolvePendingSwipe();
        return m_status;
    }

    int run() {
        begin();
        // The engine steps once before the first tick, so tick() always looks at a finished frame.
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

    // True swipes right, which accepts or hires; false swipes left. An empty result means there is
    // nothing left to play and ends the run, which happens with Bot::None once the script is used
    // up.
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

    // On the clipboard it judges the current candidate by the rules; on stage it compares the
    // acted emotion with the first acting rule only. An index past the actors, an unrecognised
    // emotion or an empty rule list gives false.
    static std::optional<bool> perfectChoice(const GameManager& gm) {
        if (InputManager::isClipboard) {
            const auto i = static_cast<std::size_t>(GameManager::currentActor);
            return i < gm.actors.size() && meetsRules(gm, *gm.actors[i]);
        }
        const auto acted = actedEmotion(gm);
        return acted && !gm.rulesActingList.empty() && *acted == gm.rulesActingList[0]->actingType;
    }

    // A swipe that the game took is reported with its decision; one it did
    // not take by the time another could be made was ignored.
    void resolvePendingSwipe() {
        if (m_pendingSwipe) {
            // Cleared before writing so that each swipe gets exactly one line, either here or with
            // its decision in onGameEvent().
            m_pendingSwipe = false;
            writeSwipe("ignored");
        }
    }

    void writeSwipe(const char* result) {
        // dx as a fraction of the screen width, rounded so the text is stable.
        const double dx = (m_pendingRight ? 1.0 : -1.0) *
                          std::round(static_cast<double>(SwipeDriver::kTravel) * 1000.0) / 1000.0;
        // kTravel is a magnitude and the sign shows the direction. Rounding to three decimals
        // hides the noise of widening: a float 0.3 becomes 0.30000001 as a double and is written
        // as 0.3.
        m_transcript.write("swipe", {{"dx", dx}, {"result", result}});
    }

    // Takes the fields by value because details are added to them before they are written.
    void onGameEvent(const std::string& event, json fields) {
        m_progress = true;
        if (event == "clipboard_decision" || event == "casting_decision") {
            // The swipe that caused it is reported first, with its result.
            if (m_pendingSwipe) {
                m_pendingSwipe = false;
                // The two decisions name their flag differently, "accepted" on the clipboard and
                // "hired" on stage; a missing flag counts as false.
                const bool yes = event == "clipboard_decision" ? fields.value("accepted", false)
                                                               : fields.value("hired", false);
                const char* result = event == "clipboard_decision" ? (yes ? "accept" : "deny")
                                                                   : (yes ? "hire" : "reject");
                writeSwipe(result);
            }
        }
        const GameManager& gm = *GameManager::instance;
        // The candidates, the cast and the right answer are added from GameManager, so it must
        // have filled these lists before it reports the event.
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
        // Only flags are set here, since this runs inside the game's own step; tick() or tour()
        // acts on them after the step returns. The outcome decides between retrying and going on.
        if (event == "level_end") {
            m_levelEnded = true;
            m_lastOutcome = fields.value("outcome", "");
        }
    }

    // Writes straight to the transcript and bypasses onGameEvent(), so m_levelEnded and
    // m_lastOutcome stay as they were.
    void endLevel(const std::string& outcome, int stars) {
        m_transcript.write(
            "level_end", {{"level", GameManager::Level()}, {"outcome", outcome}, {"stars", stars}});
    }

    // The options, session and transcript are held by reference and must outlive the player.
    const Options& m_options;
    GameSession& m_session;
    Transcript& m_transcript;
    SwipeDriver m_driver;
    engine::Random m_botRandom;
    std::deque<Swipe> m_script;
    bool m_progress = false;
    bool m_levelStarted = false;
    bool m_levelEnded = false;
    std::string m_lastOutcome;
    bool m_failedShots = false;
    bool m_waitingWindow = false;
    int m_waitFrames = 0;
    int m_idleFrames = 0;
    int m_status = 0;
    int m_levelsPlayed = 0;
    bool m_pendingSwipe = false;
    bool m_pendingRight = false;
};

}  // namespace

// The Player is built as a temporary and moved into place, so its constructor must not hand out
// its own address; the observer is therefore installed in begin().
struct Autoplay::Impl {
    Player player;
};

Autoplay::Autoplay(const Options& options, std::uint64_t seed, GameSession& session,
                   Transcript& transcript)
    : m_impl(std::make_unique<Impl>(Impl{Player(options, seed, session, transcript)})) {}
// Defined here, after Impl, because destroying m_impl needs the complete type.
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

// Returns 2 when an option or the game data cannot be used, 1 when the game does not come up,
// stalls or a picture fails, and 0 otherwise. These option and data checks come before the session
// is built.
int runHeadlessPlay(const Options& options, std::FILE* out, std::FILE* err,
                    const PictureTaker* pictures) {
    if (!options.screenshotDir.empty() && pictures == nullptr) {
        std::fprintf(err, "casting: option --screenshot: this build cannot take pictures\n");
        return 2;
    }
    const AssetsLoad load = loadGameAssets(
        options.dataDir.empty() ? defaultDataDir() : options.dataDir, options.levelsFile);
    if (!load) {
        std::fprintf(err, "casting: %s\n", load.error.c_str());
        return 2;
    }
    // Levels count from 0, so a catalogue of 20 accepts 19 at most.
    if (options.level && *options.level >= static_cast<int>(load.value->levels->levelList.size())) {
        std::fprintf(err, "casting: option --level: there is no level %d (the catalogue has %zu)\n",
                     *options.level, load.value->levels->levelList.size());
        return 2;
    }
    std::FILE* transcriptFile = nullptr;
    bool ownFile = false;
    // "-" writes to the caller's stream, which is not closed at the end; only a file opened here
    // is. With no transcript option the file stays null.
    if (options.transcript == "-") {
        transcriptFile = out;
    } else if (!options.transcript.empty()) {
        transcriptFile = std::fopen(options.transcript.c_str(), "w");
        if (transcriptFile == nullptr) {
            std::fprintf(err, "casting: option --transcript: cannot write '%s'\n",
                         options.transcript.c_str());
            return 2;
        }
        ownFile = true;
    }
    Transcript transcript(transcriptFile);
    const std::uint64_t seed = chooseSeed(options);
    // The first line carries the seed and frame rate, which are needed to repeat the run.
    transcript.write("run", {{"seed", seed}, {"fps", options.fps}});
    int status = 0;
    {
        // Lives in an inner block with the session, so both are destroyed before the transcript
        // file is closed and can still write while they shut down.
        TranscriptLog logToTranscript(transcript);
        GameSession::Settings settings;
        settings.seed = seed;
        // The engine advances by a fixed step whatever the real time taken: 60 fps gives about
        // 0.0167 seconds per frame.
        settings.fixedStep = 1.0f / static_cast<float>(options.fps);
        settings.assets = load.value;
        settings.transcript = &transcript;
        engine::SqliteStore::Settings store;
        if (!options.saveFile.empty()) {
            store.path = options.saveFile;
        }
        settings.store = std::make_unique<engine::SqliteStore>(store);
        const bool touring = !options.screenshotDir.empty();
        if (touring) {
            std::error_code ec;
            // This overload reports through ec instead of throwing. The code is not read; a
            // directory that is missing after all shows up later as pictures that cannot be saved.
            std::filesystem::create_directories(options.screenshotDir, ec);
        }
        GameSession session(std::move(settings));
        if (touring) {
            if (auto* rs = session.engine().findService<engine::RenderSystem>()) {
                // The picture backend needs an existing engine, so it replaces the default one
                // after the session is built and before boot() draws the first frame.
                rs->setBackend(pictures->makeBackend(session.engine()));
            }
        }
        if (!session.boot()) {
            status = 1;
        } else {
            // Created after a successful boot and destroyed before the session it refers to.
            Player player(options, seed, session, transcript);
            status = touring ? player.tour(*pictures, options.screenshotDir) : player.run();
        }
    }
    if (ownFile) {
        std::fclose(transcriptFile);
    }
    return status;
}

}  // namespace casting::app
