/*
 * Records app and attribution events as JSON, one object per line, in a sink that both SDK classes
 * can share. Each class builds a common record with frame and time, adds its own fields and hands
 * it to EventSink::write, which turns it into text for writeLine. Both need init() first: the
 * social side completes it at the next onInput(), the attribution side at once, and start()
 * follows. Without a usable sink or file, events are dropped and the game carries on.
 */
#include "engine/sdk.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "engine/log.h"

namespace engine {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

std::optional<fs::path> absoluteFromEnv(const char* name) {
    const char* value = std::getenv(name);
    // Unset, empty and relative values are all treated as absent; a relative one would make the
    // result depend on the working directory.
    if (value == nullptr || *value == '\0') {
        return std::nullopt;
    }
    fs::path p(value);
    if (!p.is_absolute()) {
        return std::nullopt;
    }
    return p;
}

bool finite(const AppEventValue& v) {
    // Only the double alternative can hold NaN or infinity, which JSON cannot express; other
    // alternatives pass.
    const double* d = std::get_if<double>(&v);
    return d == nullptr || std::isfinite(*d);
}

json toJson(const AppEventValue& v) {
    // Each alternative keeps its own JSON type, so a number is not turned into a string.
    return std::visit([](const auto& x) { return json(x); }, v);
}

}  // namespace

// ---- sinks ----

void EventSink::write(const json& record) {
    // Replacing bad UTF-8 instead of throwing: an event name taken from data
    // must not take the game down.
    writeLine(record.dump(-1, ' ', false, json::error_handler_t::replace));
}

json MemoryEventSink::record(std::size_t index) const {
    // Parses the stored text again, so the caller sees what was really written. An index out of
    // range gives a null value.
    return index < m_lines.size() ? json::parse(m_lines[index]) : json();
}

fs::path defaultEventsPath() {
    if (auto data = absoluteFromEnv("XDG_DATA_HOME")) {
        return *data / "casting" / "events.jsonl";
    }
    if (auto home = absoluteFromEnv("HOME")) {
        return *home / ".local" / "share" / "casting" / "events.jsonl";
    }
    // With neither variable usable, the file lands in the working directory.
    return "events.jsonl";
}

JsonLinesFileSink::JsonLinesFileSink(const Settings& settings) : m_path(settings.path) {
    std::error_code ec;
    // A bare file name such as events.jsonl has no parent, and there is no folder to create.
    if (m_path.has_parent_path()) {
        fs::create_directories(m_path.parent_path(), ec);
    }
    if (ec) {
        Log::write("events: " + m_path.string() + ": cannot create its folder (" + ec.message() +
                   "); events are dropped");
        return;
    }
    // Never through a symlink: one planted at this path would have the game
    // append to whatever file it names.
    const int fd =
        ::open(m_path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        // Saved at once, because building the message may itself change errno.
        const int error = errno;
        Log::write("events: " + m_path.string() +
                   (error == ELOOP ? std::string(": is a symlink, which is not followed")
                                   : ": cannot be opened for appending (" +
                                         std::string(std::strerror(error)) + ")") +
                   "; events are dropped");
        return;
    }
    struct stat info {};
    // The check uses the open descriptor rather than the path, so it describes the very file that
    // would be written, even if the path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        Log::write("events: " + m_path.string() + ": is not a regular file; events are dropped");
        return;
    }
    // On success the stream owns the descriptor and fclose closes both; on failure the descriptor
    // is still ours to close.
    m_file = ::fdopen(fd, "ab");
    if (m_file == nullptr) {
        ::close(fd);
        Log::write("events: " + m_path.string() + ": cannot be opened for appending; " +
                   "events are dropped");
    }
}

JsonLinesFileSink::~JsonLinesFileSink() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void JsonLinesFileSink::writeLine(std::string_view line) {
    if (m_file == nullptr) {
        return;
    }
    // Flushing after each line hands it to the system, so lines already written survive a crash of
    // the game.
    const bool ok = std::fwrite(line.data(), 1, line.size(), m_file) == line.size() &&
                    std::fputc('\n', m_file) != EOF && std::fflush(m_file) == 0;
    // Logged once per sink, so a full disk does not flood the log. Later lines are still tried.
    if (!ok && !m_reportedWriteError) {
        m_reportedWriteError = true;
        Log::write("events: " + m_path.string() + ": write failed; later events may be lost");
    }
}

// ---- social ----

SocialSdk::SocialSdk(Engine& engine, std::shared_ptr<EventSink> sink)
    : m_engine(engine), m_sink(std::move(sink)) {
    if (!m_sink) {
        Log::write("SocialSdk: no event sink; app events are dropped");
    }
}

json SocialSdk::record(std::string_view event) const {
    return json{{"sdk", "social"},
                {"event", event},
                {"frame", m_engine.clock().frameCount()},
                {"time", m_engine.clock().unscaledTime()}};
}

void SocialSdk::init(std::function<void()> onInitialized) {
    // Only notes the request. The callback is not run from inside init() but from onInput(), even
    // when the SDK is already initialised.
    m_initRequested = true;
    if (onInitialized) {
        m_callbacks.push_back(std::move(onInitialized));
    }
}

void SocialSdk::onInput() {
    if (!m_initRequested) {
        return;
    }
    if (!m_initialized) {
        // Set before the callbacks run, so that they can log app events straight away. The record
        // is written once, however often init() is called.
        m_initialized = true;
        if (m_sink) {
            m_sink->write(record("initialized"));
        }
    }
    if (m_callbacks.empty()) {
        return;
    }
    // A callback may call init() again: that one waits for the next frame.
    std::vector<std::function<void()>> due;
    // The swap empties the member first, so a callback that calls init() appends to m_callbacks
    // and not to the list being walked.
    due.swap(m_callbacks);
    for (auto& callback : due) {
        callback();
    }
}

void SocialSdk::logAppEvent(std::string_view name, std::optional<float> valueToSum,
                            const AppEventParameters& parameters) {
    const std::string what = "SocialSdk: app event '" + std::string(name) + "' dropped: ";
    // The checks run before the sink is looked at, so a bad event is reported even when nothing
    // would be written.
    if (!m_initialized) {
        Log::write(what + "the SDK is not initialised");
        return;
    }
    if (name.empty()) {
        Log::write(what + "it has no name");
        return;
    }
    if (valueToSum && !std::isfinite(*valueToSum)) {
        Log::write(what + "the value to sum is not a finite number");
        return;
    }
    // Parameters are gathered before the record is built: one bad value drops the whole event
    // instead of writing part of it.
    json params = json::object();
    for (const auto& [key, value] : parameters) {
        if (!finite(value)) {
            Log::write(what + "parameter '" + key + "' is not a finite number");
            return;
        }
        params[key] = toJson(value);
    }
    if (!m_sink) {
        return;
    }
    json r = record("appEvent");
    r["name"] = name;
    // The key is left out when no value was given; a value of 0 is still written.
    if (valueToSum) {
        r["valueToSum"] = *valueToSum;
    }
    r["parameters"] = std::move(params);
    m_sink->write(r);
}

// ---- attribution ----

AttributionSdk::AttributionSdk(Engine& engine, std::shared_ptr<EventSink> sink)
    : m_engine(engine), m_sink(std::move(sink)) {
    if (!m_sink) {
        Log::write("AttributionSdk: no event sink; attribution events are dropped");
    }
}

json AttributionSdk::record(std::string_view event) const {
    return json{{"sdk", "attribution"},
                {"event", event},
                {"appId", m_appId},
                {"frame", m_engine.clock().frameCount()},
                {"time", m_engine.clock().unscaledTime()}};
}

std::string AttributionSdk::keyFingerprint(std::string_view developerKey) {
    // FNV-1a, cut to 32 bits: enough to tell two keys apart in a log, far too
    // little to recover a 22-letter key from.
    std::uint64_t h = 14695981039346656037ull;
    for (char c : developerKey) {
        // Without the cast, a char above 127 could be negative where char is signed, and its sign
        // bits would alter the upper part of the hash.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    char hex[9];
    // Keeps the upper half, padded with zeros: 0x0012345689abcdef gives 00123456. The buffer holds
    // these eight digits and the terminator.
    std::snprintf(hex, sizeof hex, "%08x", static_cast<unsigned>(h >> 32));
    return hex;
}

bool AttributionSdk::init(std::string_view developerKey, std::string_view appId) {
    // No message here may quote the key.
    if (m_initialized) {
        // Only a successful init() blocks another one; after a refused empty setting the caller
        // may try again.
        Log::write("AttributionSdk: init() called again; ignored");
        return false;
    }
    if (developerKey.empty()) {
        Log::write("AttributionSdk: the developer key setting is empty; not initialised");
        return false;
    }
    if (appId.empty()) {
        Log::write("AttributionSdk: the application id setting is empty; not initialised");
        return false;
    }
    // Must be stored before record() is called, which puts m_appId into each record.
    m_appId = std::string(appId);
    m_initialized = true;
    if (m_sink) {
        json r = record("init");
        r["keyFingerprint"] = keyFingerprint(developerKey);
        m_sink->write(r);
    }
    return true;
}

bool AttributionSdk::start() {
    if (!m_initialized) {
        Log::write("AttributionSdk: start() before a successful init(); ignored");
        return false;
    }
    if (m_started) {
        // A repeated start() counts as success but writes no second record, unlike a repeated
        // init(), which returns false.
        return true;
    }
    m_started = true;
    if (m_sink) {
        m_sink->write(record("start"));
    }
    return true;
}

}  // namespace engine
