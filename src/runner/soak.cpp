/*
 * Plays many levels in one game session and records memory and object counts along the way.
 * runSoak() loads the assets, swaps in a generated catalogue and boots a session, which must
 * happen before SoakPlayer::run() steps the engine frame by frame. Game events reach the player
 * through the GameManager observer and set flags that the loop reads after a step: either
 * afterLevel() counts the result, samples if due and starts another level, or the bot answers with
 * a swipe. Failures come back as the report's error text.
 */
#include "runner/soak.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <memory>
#include <set>

#include <nlohmann/json.hpp>
#include <sys/resource.h>
#include <unistd.h>

#include "engine/log.h"
#include "engine/random.h"
#include "engine/render.h"
#include "engine/store.h"
#include "engine/texture.h"
#include "engine/ui_view.h"
#include "gameplay/game_manager.h"
#include "input/input_manager.h"
#include "input/swipe_driver.h"
#include "menus/scr_ui_manager.h"
#include "runner/game_runner.h"

namespace casting::app {

using nlohmann::json;

std::size_t residentBytes() {
    // The first two fields of statm are total and resident size in pages, so the first is read
    // just to reach the second. 5000 resident pages of 4096 bytes give 20480000.
    std::ifstream statm("/proc/self/statm");
    std::size_t size = 0;
    std::size_t resident = 0;
    if (!(statm >> size >> resident)) {
        return 0;
    }
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? resident * static_cast<std::size_t>(page) : 0;
}

std::size_t peakResidentBytes() {
    rusage usage{};
    if (getrusage(RUSAGE_SELF, &usage) != 0 || usage.ru_maxrss < 0) {
        return 0;
    }
    return static_cast<std::size_t>(usage.ru_maxrss) * 1024;  // Linux reports kilobytes
}

// Matches the exact count and gives null when no sample was taken there. The pointer goes into the
// samples vector, so it is invalid once that vector grows or the report is gone.
const SoakSample* SoakReport::sampleAt(int played) const {
    for (const SoakSample& s : samples) {
        if (s.levelsPlayed == played) {
            return &s;
        }
    }
    return nullptr;
}

std::string soakCatalogueJson(int count, int maxCandidates, std::uint64_t seed) {
    // The draws come from this one generator in a fixed order, so adding, removing or moving one
    // changes what the same seed generates from there on.
    engine::Random random(seed);
    maxCandidates = std::clamp(maxCandidates, 2, kMaxActors);
    json list = json::array();
    for (int i = 0; i < std::max(count, 1); ++i) {
        const bool first = i == 0;
        const int kind = first ? 3 : random.rangeInt(0, 4);  // 0 none, 1 age, 2 gender, 3 both
        json rules = json::array();
        if (kind == 1 || kind == 3) {
            rules.push_back({{"ruleType", 0},
                             {"characterNumber", 0},
                             {"age", random.rangeInt(kMinAge + 1, kMaxAge)},
                             {"comparation", random.rangeInt(0, 3)},
                             {"gender", 0}});
        }
        if (kind == 2 || kind == 3) {
            rules.push_back({{"ruleType", 1},
                             {"characterNumber", 0},
                             {"age", 0},
                             {"comparation", 3},
                             {"gender", random.rangeInt(0, 2)}});
        }
        const int ruleCount = static_cast<int>(rules.size());
        // There must be at least as many candidates as rules, since the placement loop below needs
        // a separate place for each rule. The upper bound is exclusive: two rules and a maximum of
        // 20 give 2 to 20.
        const int actors =
            first ? maxCandidates : random.rangeInt(std::max(ruleCount, 1), maxCandidates + 1);
        // Every fifth level is a tutorial; custom orders also on some others.
        const bool tutorial = !first && i % 5 == 1;
        // Indices 1, 6, 11 and so on are tutorials and take no draw here; of the others after the
        // first, about one in four gets a custom order.
        const bool custom = tutorial || (!first && random.rangeInt(0, 4) == 0);
        json clipboardOrder = json::array();
        json actingOrder = json::array();
        if (custom) {
            // Exactly one rule-breaking candidate per rule, at random places.
            std::vector<bool> order(static_cast<std::size_t>(actors), true);
            // A place drawn twice is not counted again, so the loop runs until ruleCount different
            // entries are false. It can finish because actors is at least ruleCount.
            for (int placed = 0; placed < ruleCount;) {
                const auto at = static_cast<std::size_t>(random.rangeInt(0, actors));
                if (order[at]) {
                    order[at] = false;
                    ++placed;
                }
            }
            for (bool b : order) {
                clipboardOrder.push_back(b);
            }
            // The one to hire is the first actor of the cast, which every
            // cast has.
            actingOrder = json::array({true, false});
        }
        list.push_back({{"actorNumber", actors},
                        {"rulesClipboard", std::move(rules)},
                        {"rulesActing", json::array({{{"actingType", random.rangeInt(0, 4)}}})},
                        {"usesCustomOrder", custom},
                        {"isTutorial", tutorial},
                        {"clipboardCustomOrder", std::move(clipboardOrder)},
                        {"actingCustomOrder", std::move(actingOrder)}});
    }
    const json root = {
        {"icons",
         {"icon_emotion_sad", "icon_emotion_joy", "icon_emotion_scared", "icon_emotion_anger"}},
        {"iconGender", {"icon_gender_no_female", "icon_gender_no_male"}},
        {"iconAge", {"icon_age_more_than", "icon_age_less_than", "icon_age_equals"}},
        {"levelList", std::move(list)}};
    return root.dump(1);
}

namespace {

enum class Bot { AcceptAll, Perfect, Random };

// Ties game seconds to steps: the session's fixed step is 1 / kFps, and the idle limit and the
// waits in afterLevel() are counted in frames of that length.
constexpr int kFps = 60;

// Counts log lines and keeps the first few distinct ones for the report.
class CountingLog final : public engine::LogSink {
  public:
    CountingLog() { engine::Log::addSink(this); }
    ~CountingLog() override { engine::Log::removeSink(this); }
    CountingLog(const CountingLog&) = delete;
    CountingLog& operator=(const CountingLog&) = delete;
    void write(std::string_view line) override {
        ++count;
        // The size test comes first, so after eight distinct lines the set stops growing too, and
        // a long soak does not add memory of its own here.
        if (first.size() < 8 && seen.insert(std::string(line)).second) {
            first.emplace_back(line);
        }
    }
    std::size_t count = 0;
    std::vector<std::string> first;
    std::set<std::string> seen;
};

class SoakPlayer {
  public:
    // The bot has its own generator, so its choices use up none of the session's random numbers,
    // and the XOR starts it from a different seed than the catalogue's. Settings and session are
    // held by reference and must outlive the player.
    SoakPlayer(const SoakSettings& s, GameSession& session)
        : m_settings(s),
          m_session(session),
          m_driver(session.engine()),
          m_botRandom(s.seed ^ 0xD1B54A32D192ED03ull) {}

    SoakReport run() {
        engine::Engine& e = m_session.engine();
        GameManager* gm = GameManager::instance.get();
        // Set before the first level starts so that its events are seen. The lambda captures this,
        // so the observer has to be cleared before the player goes away.
        gm->observer = [this](const std::string& event, const json& fields) {
            onGameEvent(event, fields);
        };
        // Rounded up to whole frames: 120 seconds at 60 fps is 7200, and the run stops at the
        // 7201st frame in a row without progress.
        const int stuckFrames = static_cast<int>(std::ceil(m_settings.stuckSeconds * kFps));
        int idle = 0;
        beginLevel(Start::Level0);
        while (m_report.levelsPlayed < m_settings.levels) {
            e.step();
            ++m_report.frames;
            if (m_progress) {
                m_progress = false;
                idle = 0;
            } else if (++idle > stuckFrames) {
                m_report.error = "level " + std::to_string(GameManager::Level()) + " (" +
                                 std::to_string(m_report.levelsPlayed + 1) +
                                 ". played) made no progress";
                break;
            }
            // Handled here and not in the observer, so that the next level is not started from
            // inside the game's own event call. The continue gives a new level a step before a
            // swipe is tried.
            if (m_levelEnded) {
                afterLevel();
                continue;
            }
            if (m_driver.readyForSwipe(e)) {
                m_driver.swipe(decide(*gm));
                m_progress = true;
            }
        }
        gm->observer = nullptr;
        m_report.ok = m_report.error.empty();
        m_report.peakResidentBytes = peakResidentBytes();
        return std::move(m_report);
    }

    SoakReport& report() { return m_report; }

  private:
    enum class Start { Level0, Replay, Next };

    bool decide(const GameManager& gm) {
        // Clamped before the cast, as a negative index would become a huge unsigned one. The
        // clipboard case still rejects when the index is past the end or the actor is null.
        const auto i = static_cast<std::size_t>(std::max(GameManager::currentActor, 0));
        switch (m_bot) {
            case Bot::AcceptAll:
                return true;
            case Bot::Random:
                return m_botRandom.rangeInt(0, 2) == 1;
            case Bot::Perfect:
                if (InputManager::isClipboard) {
                    return i < gm.actors.size() && gm.actors[i] && gm.actors[i]->meetsClipboard();
                }
                return GameManager::currentActor == gm.correctActorIndex;
        }
        return false;
    }

    void onGameEvent(const std::string& event, const json& fields) {
        m_progress = true;
        if (event == "level_end") {
            m_levelEnded = true;
            m_lastOutcome = fields.value("outcome", "");
        }
    }

    // The level before a sample is always the first catalogue level played
    // by accepting everyone, so that every sample is taken in the same
    // state: the same window over a cast of the same size.
    bool sampleAfterNext() const {
        // With a checkpoint at 10 this is true once nine levels are played, so the tenth is the
        // one forced to level 0.
        const int next = m_report.levelsPlayed + 1;
        return next == m_settings.levels ||
               std::find(m_settings.checkpoints.begin(), m_settings.checkpoints.end(), next) !=
                   m_settings.checkpoints.end();
    }

    void beginLevel(Start how) {
        SCR_UIManager& ui = *SCR_UIManager::instance;
        // Overrides the caller's choice before the switch, so a replay turned into level 0 here is
        // not counted by the Replay case and draws no bot.
        if (m_report.levelsPlayed == 0 || sampleAfterNext()) {
            how = Start::Level0;
        }
        switch (how) {
            case Start::Level0:
                m_bot = Bot::AcceptAll;
                ui.SetLevel(0);
                return;
            case Start::Replay:
                ++m_report.replays;
                break;
            case Start::Next:
                break;
        }
        m_bot = m_botRandom.rangeInt(0, 2) == 0 ? Bot::Perfect : Bot::Random;
        if (how == Start::Replay) {
            ui.SetLevel(GameManager::Level());
        } else {
            ui.NextLevel();
        }
    }

    void afterLevel() {
        m_levelEnded = false;
        ++m_report.levelsPlayed;
        const bool failed = m_lastOutcome == "failed";
        if (failed) {
            ++m_report.fails;
        } else if (m_lastOutcome == "hired_right") {
            ++m_report.wins;
        } else {
            // Takes whatever is neither of the two outcomes above, so wins, wrongHires and fails
            // add up to levelsPlayed.
            ++m_report.wrongHires;
        }
        engine::Engine& e = m_session.engine();
        SCR_UIManager& ui = *SCR_UIManager::instance;
        constexpr int fps = kFps;
        e.stepUntil(
            [&] {
                engine::UIView* v = failed ? ui.failView.get() : ui.scoreView.get();
                return v == nullptr || v->state() == engine::UIViewState::Shown;
            },
            10 * fps);
        if (sampleDue()) {
            // Let the window's own animations end, so that the sample does not
            // depend on which window it is.
            for (int f = 0; f < 2 * fps; ++f) {
                e.step();
            }
            takeSample();
        }
        // Makes run() restart its idle count, so the new level gets the full time before it counts
        // as stuck.
        m_progress = true;
        if (m_report.levelsPlayed >= m_settings.levels) {
            return;
        }
        if (failed) {
            // The fail window's retry: the same level again.
            ++m_report.replays;
            // The retry through StartGame() bypasses beginLevel(), so its bot is drawn here. If a
            // sample comes next, beginLevel() replaces it with the accepting bot.
            m_bot = m_botRandom.rangeInt(0, 2) == 0 ? Bot::Perfect : Bot::Random;
            if (sampleAfterNext()) {
                beginLevel(Start::Level0);
            } else {
                ui.StartGame();
            }
        } else {
            // About one time in five a replay, unless beginLevel() turns the choice into level 0.
            beginLevel(m_botRandom.rangeInt(0, 5) == 0 ? Start::Replay : Start::Next);
        }
    }

    // Looks at the level just finished, where sampleAfterNext() looks one ahead. The two
    // conditions must match, or a sample would follow a level that was not prepared for it.
    bool sampleDue() const {
        const int played = m_report.levelsPlayed;
        return played == m_settings.levels ||
               std::find(m_settings.checkpoints.begin(), m_settings.checkpoints.end(), played) !=
                   m_settings.checkpoints.end();
    }

    void takeSample() {
        SoakSample s;
        s.levelsPlayed = m_report.levelsPlayed;
        s.counters = m_session.engine().counters();
        s.textures = engine::Texture::liveCount();
        s.materials = engine::Material::liveCount();
        s.residentBytes = residentBytes();
        m_report.samples.push_back(s);
    }

    const SoakSettings& m_settings;
    GameSession& m_session;
    SwipeDriver m_driver;
    engine::Random m_botRandom;
    SoakReport m_report;
    Bot m_bot = Bot::AcceptAll;
    bool m_progress = false;
    bool m_levelEnded = false;
    std::string m_lastOutcome;
};

}  // namespace

SoakReport runSoak(const SoakSettings& settings) {
    SoakReport report;
    CountingLog log;
    const AssetsLoad load =
        loadGameAssets(settings.dataDir.empty() ? defaultDataDir() : settings.dataDir);
    if (!load) {
        report.error = load.error;
        return report;
    }
    const LevelsLoad levels = parseLevels(
        soakCatalogueJson(settings.catalogueLevels, settings.maxCandidates, settings.seed),
        "soak catalogue");
    if (!levels) {
        report.error = levels.error;
        return report;
    }
    auto assets = std::make_shared<GameAssets>(*load.value);
    assets->levels = levels.value;
    {
        GameSession::Settings s;
        s.seed = settings.seed;
        s.fixedStep = 1.0f / static_cast<float>(kFps);
        s.assets = std::move(assets);
        s.store = std::make_unique<engine::MemoryStore>();
        // App events are dropped: kept in memory they would grow with every
        // level, and the soak measures the game, not its recorder.
        s.eventsFile = "/dev/null";
        GameSession session(std::move(s));
        if (!session.boot()) {
            report.error = "the game did not boot";
        } else {
            SoakPlayer player(settings, session);
            // Replaces the whole report, so the log fields can be filled in only after this.
            report = player.run();
        }
    }
    // The block has ended and the session is destroyed, so lines logged during its teardown are
    // counted too.
    report.logLines = log.count;
    report.firstLogLines = log.first;
    // A later reading than the one in run(), and the one that fills the field when the boot
    // failed.
    report.peakResidentBytes = peakResidentBytes();
    return report;
}

}  // namespace casting::app
