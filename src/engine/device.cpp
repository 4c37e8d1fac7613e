/*
 * Hands web addresses that pass a check to a launcher from the settings or to an external program,
 * and runs location sessions over exchangeable providers. A started program's pid stays in
 * m_children until a later reaping pass finds the process gone. LocationService::start() opens a
 * session, onInput() then lets the provider's poll() set status and reading, and end() closes it.
 * Providers keep no clock of their own, so the times given to begin() and poll() must share one
 * time base.
 */
#include "engine/device.h"

#include <cerrno>
#include <charconv>
#include <cstring>

#include <spawn.h>
#include <sys/wait.h>

#include "engine/http.h"
#include "engine/log.h"

extern char** environ;

namespace engine {

// ---- Device ----

Device::Device(Settings settings) : m_settings(std::move(settings)) {}

Device::~Device() {
    // Openers still running are left alone rather than waited for; the system
    // (init) reaps them once this process ends.
    reapChildren();
}

bool Device::openUrl(std::string_view url) {
    if (std::string problem = webUrlProblem(url, true); !problem.empty()) {
        // The address comes from data: keep control characters out of the log.
        std::string shown;
        // Bytes of 0x80 and up are negative in a signed char (0xC3 is -61) and would pass the <
        // 0x20 test; the cast keeps UTF-8 text readable.
        for (char ch : url.substr(0, 200)) {
            const auto c = static_cast<unsigned char>(ch);
            shown.push_back(c < 0x20 || c == 0x7f ? '?' : ch);
        }
        Log::write("Device: refused to open \"" + shown + "\": " + problem);
        return false;
    }
    const std::string text(url);
    if (m_settings.launcher) {
        return m_settings.launcher(text);
    }
    return spawnOpener(text);
}

Device::Launcher Device::loggingLauncher() {
    return [](const std::string& url) {
        Log::write("Device: would open " + url);
        return true;
    };
}

bool Device::spawnOpener(const std::string& url) {
#ifdef __EMSCRIPTEN__
    // A page has no programs to start; opening a new tab is the web layer's.
    Log::write("Device: this build cannot open " + url + " yet");
    return false;
#else
    // No shell: the address is one argv entry and cannot be split or expanded.
    std::string program = m_settings.openerProgram;
    std::string argument = url;
    char* argv[] = {program.data(), argument.data(), nullptr};
    pid_t pid = 0;
    // The error number is the return value, not errno. Zero means that a process was created, not
    // that the address was opened.
    const int error = posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv, environ);
    if (error != 0) {
        Log::write("Device: could not start \"" + program + "\": " + std::strerror(error));
        return false;
    }
    m_children.push_back(pid);
    return true;
#endif
}

// Overriding without calling the base version leaves the service's idle bit clear, so the engine
// keeps running this phase after frames without children.
void Device::onFrameEnd() {
    if (!m_children.empty()) {
        reapChildren();
    }
}

void Device::reapChildren() {
    std::erase_if(m_children, [](pid_t pid) {
        int status = 0;
        // WNOHANG gives 0 while the process runs, which keeps the pid for a later pass. Naming the
        // pid leaves other child processes' exit statuses to whoever started them.
        const pid_t r = waitpid(pid, &status, WNOHANG);
        // ECHILD: someone else reaped it; nothing is left to wait for.
        return r == pid || (r < 0 && errno == ECHILD);
    });
}

// ---- location providers ----

void ScriptedLocationProvider::begin(double now, float desiredAccuracy, float updateDistance) {
    m_begun = true;
    m_next = 0;
    m_startTime = now;
    m_frames = 0;
    m_status = LocationStatus::Initializing;
    m_desiredAccuracy = desiredAccuracy;
    m_updateDistance = updateDistance;
    ++m_sessions;
}

LocationStatus ScriptedLocationProvider::poll(double now, LocationReading& reading) {
    if (!m_begun) {
        return LocationStatus::Stopped;
    }
    ++m_frames;
    const double elapsed = now - m_startTime;
    // Steps apply in list order: one that is not due holds back those behind it, and when several
    // are due in one poll the last status wins. With begin() at 10.0, afterFrames 3 and
    // afterSeconds 0.5, a third poll at 10.4 still waits and a poll at 10.5 applies the step.
    while (m_next < m_steps.size() && m_frames >= m_steps[m_next].afterFrames &&
           elapsed >= static_cast<double>(m_steps[m_next].afterSeconds)) {
        const Step& s = m_steps[m_next++];
        m_status = s.status;
        if (s.reading) {
            reading = *s.reading;
        }
    }
    return m_status;
}

LocationStatus FixedLocationProvider::poll(double now, LocationReading& reading) {
    // Written once per session, so the timestamp stays that of the first poll.
    if (!m_fixed) {
        m_fixed = true;
        reading = LocationReading{m_latitude, m_longitude, 0.0, 0.0f, now};
    }
    return LocationStatus::Running;
}

namespace {

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) {
        s.remove_prefix(1);
    }
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) {
        s.remove_suffix(1);
    }
    return s;
}

std::optional<double> parseNumber(std::string_view s) {
    s = trimBlanks(s);
    double value = 0.0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
    // from_chars() stops at the first character it cannot use, so a partial match such as "12abc"
    // is told apart by its end pointer.
    if (s.empty() || ec != std::errc{} || end != s.data() + s.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::unique_ptr<LocationProvider> locationProviderFromSetting(std::string_view setting) {
    const std::string_view s = trimBlanks(setting);
    if (s.empty() || s == "off") {
        return nullptr;
    }
    const std::size_t comma = s.find(',');
    const auto lat =
        comma == std::string_view::npos ? std::nullopt : parseNumber(s.substr(0, comma));
    const auto lng =
        comma == std::string_view::npos ? std::nullopt : parseNumber(s.substr(comma + 1));
    // The negated range tests also refuse NaN, which from_chars() accepts as "nan": every
    // comparison with it is false, so "< -90 || > 90" would let it through.
    if (!lat || !lng || !(*lat >= -90.0 && *lat <= 90.0) || !(*lng >= -180.0 && *lng <= 180.0)) {
        Log::write("Location setting \"" + std::string(setting) +
                   "\": expected \"latitude,longitude\" in degrees (-90..90, -180..180) or "
                   "\"off\"; location is off");
        return nullptr;
    }
    return std::make_unique<FixedLocationProvider>(*lat, *lng);
}

// ---- LocationService ----

LocationService::LocationService(const Clock& clock, std::unique_ptr<LocationProvider> provider)
    : m_clock(clock), m_provider(std::move(provider)), m_enabledByUser(m_provider != nullptr) {}

void LocationService::start(float desiredAccuracy, float updateDistance) {
    if (m_status == LocationStatus::Initializing || m_status == LocationStatus::Running) {
        return;
    }
    if (!m_enabledByUser || m_provider == nullptr) {
        m_status = LocationStatus::Failed;
        return;
    }
    m_provider->begin(m_clock.unscaledTime(), desiredAccuracy, updateDistance);
    m_status = LocationStatus::Initializing;
}

void LocationService::stop() {
    // An open session implies a provider, since start() refuses without one. After Failed or
    // Stopped from poll(), onInput() has already called end(), so it is not called twice.
    if (m_status == LocationStatus::Initializing || m_status == LocationStatus::Running) {
        m_provider->end();
    }
    m_status = LocationStatus::Stopped;
}

void LocationService::onInput() {
    if (m_status != LocationStatus::Initializing && m_status != LocationStatus::Running) {
        return;
    }
    m_status = m_provider->poll(m_clock.unscaledTime(), m_reading);
    if (m_status == LocationStatus::Failed || m_status == LocationStatus::Stopped) {
        m_provider->end();
    }
}

}  // namespace engine
