#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "engine/engine.h"

namespace engine {

// Where the desktop stand-ins of the phone SDKs put what they would have
// sent: one JSON object per line.
class EventSink {
  public:
    virtual ~EventSink() = default;
    // Writes the record as one line of compact JSON.
    void write(const nlohmann::json& record);

  private:
    virtual void writeLine(std::string_view line) = 0;
};

// Keeps the lines in memory, for tests.
class MemoryEventSink final : public EventSink {
  public:
    const std::vector<std::string>& lines() const { return m_lines; }
    nlohmann::json record(std::size_t index) const;

  private:
    void writeLine(std::string_view line) override { m_lines.emplace_back(line); }
    std::vector<std::string> m_lines;
};

// $XDG_DATA_HOME/casting/events.jsonl, or $HOME/.local/share/casting/events.jsonl
// when XDG_DATA_HOME is unset or not absolute, or events.jsonl in the working
// folder when neither variable is usable.
std::filesystem::path defaultEventsPath();

// Appends lines to a JSON Lines file, flushed after every line so that a
// crash loses no event. A file that cannot be opened, a symlink (never
// followed) or anything but a regular file is reported once with its path;
// its events are then dropped and the game runs on.
class JsonLinesFileSink final : public EventSink {
  public:
    struct Settings {
        std::filesystem::path path = defaultEventsPath();
    };
    JsonLinesFileSink() : JsonLinesFileSink(Settings{}) {}
    explicit JsonLinesFileSink(const Settings& settings);
    ~JsonLinesFileSink() override;
    JsonLinesFileSink(const JsonLinesFileSink&) = delete;
    JsonLinesFileSink& operator=(const JsonLinesFileSink&) = delete;

    bool isOpen() const { return m_file != nullptr; }
    const std::filesystem::path& path() const { return m_path; }

  private:
    void writeLine(std::string_view line) override;
    std::filesystem::path m_path;
    std::FILE* m_file = nullptr;
    bool m_reportedWriteError = false;
};

// A parameter value of an app event: text or a number.
using AppEventValue = std::variant<std::string, std::int64_t, double>;
using AppEventParameters = std::map<std::string, AppEventValue, std::less<>>;

// The social network's SDK as the game sees it. Initialising completes
// asynchronously, as on a phone: isInitialized() turns true, and the
// completion callbacks run, in the input phase of the next frame, never
// inside init() itself. App events sent before that are dropped (logged).
//
// Record shapes (plus "frame" and "time", the engine's frame count and
// unscaled seconds when written):
//   {"sdk":"social","event":"initialized"}
//   {"sdk":"social","event":"appEvent","name":...,"valueToSum":...,"parameters":{...}}
// "valueToSum" is left out when not given.
class SocialSdk final : public EngineService {
  public:
    SocialSdk(Engine& engine, std::shared_ptr<EventSink> sink);
    SocialSdk(const SocialSdk&) = delete;
    SocialSdk& operator=(const SocialSdk&) = delete;

    // Callbacks may be empty; a second init() before or after completion
    // only adds its callback, to be run in the next input phase.
    void init(std::function<void()> onInitialized = {});
    bool isInitialized() const { return m_initialized; }
    // Dropped with a log line when not initialised, when the name is empty,
    // or when a number is not finite (JSON has no NaN or infinity).
    void logAppEvent(std::string_view name, std::optional<float> valueToSum = std::nullopt,
                     const AppEventParameters& parameters = {});

    void onInput() override;

  private:
    nlohmann::json record(std::string_view event) const;

    Engine& m_engine;
    std::shared_ptr<EventSink> m_sink;
    std::vector<std::function<void()>> m_callbacks;
    bool m_initRequested = false;
    bool m_initialized = false;
};

// The attribution-analytics SDK as the game sees it: init() with the
// developer key and the application id, then start(). The key is a secret:
// it is never logged or written out, nor kept after init(); records carry at
// most an 8-hex-digit fingerprint of it, too short to recover the key from,
// so that a wrong key can still be told apart from the right one.
//
// Records (plus "frame" and "time"):
//   {"sdk":"attribution","event":"init","appId":...,"keyFingerprint":"1a2b3c4d"}
//   {"sdk":"attribution","event":"start","appId":...}
class AttributionSdk final : public EngineService {
  public:
    AttributionSdk(Engine& engine, std::shared_ptr<EventSink> sink);
    AttributionSdk(const AttributionSdk&) = delete;
    AttributionSdk& operator=(const AttributionSdk&) = delete;

    // An empty key or id, or a second init(), is refused with a log line.
    bool init(std::string_view developerKey, std::string_view appId);
    // Refused (logged) before init(); a second start() does nothing.
    bool start();
    bool isInitialized() const { return m_initialized; }
    bool isStarted() const { return m_started; }

    static std::string keyFingerprint(std::string_view developerKey);

  private:
    nlohmann::json record(std::string_view event) const;

    Engine& m_engine;
    std::shared_ptr<EventSink> m_sink;
    std::string m_appId;
    bool m_initialized = false;
    bool m_started = false;
};

}  // namespace engine
