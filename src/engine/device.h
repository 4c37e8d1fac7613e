#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "engine/clock.h"
#include "engine/engine.h"

namespace engine {

enum class Reachability : std::uint8_t { None, Carrier, LocalNetwork };

// What the device offers beside the scene: opening a web address in the
// system's browser and the kind of network it is on.
class Device final : public EngineService {
  public:
    // Opens an address that has passed the checks; returns whether it started.
    using Launcher = std::function<bool(const std::string& url)>;

    struct Settings {
        // Desktops are on a local network; tests set None to play offline.
        Reachability reachability = Reachability::LocalNetwork;
        // Empty: run openerProgram with the address as its only argument.
        Launcher launcher{};
        std::string openerProgram = "xdg-open";
    };

    Device() : Device(Settings{}) {}
    explicit Device(Settings settings);
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;
    ~Device() override;

    // Accepts absolute http and https addresses with a host only; anything else
    // (file:, javascript:, relative paths, control characters) is logged and
    // refused. Returns whether the launcher accepted it.
    bool openUrl(std::string_view url);

    Reachability reachability() const { return m_settings.reachability; }
    void setReachability(Reachability r) { m_settings.reachability = r; }

    // For headless runs: a launcher that only logs the address.
    static Launcher loggingLauncher();
    // Opener processes started and not yet reaped.
    std::size_t pendingChildren() const { return m_children.size(); }

    // Reaps finished opener processes without waiting for running ones.
    void onFrameEnd() override;

  private:
    bool spawnOpener(const std::string& url);
    void reapChildren();

    Settings m_settings;
    std::vector<pid_t> m_children;
};

enum class LocationStatus : std::uint8_t { Stopped, Initializing, Running, Failed };

struct LocationReading {
    double latitude = 0.0;            // degrees, north positive
    double longitude = 0.0;           // degrees, east positive
    double altitude = 0.0;            // metres
    float horizontalAccuracy = 0.0f;  // metres
    // Engine unscaled time of the fix: the engine keeps no wall clock.
    double timestamp = 0.0;
};

// Where readings come from. A session is begin(), then one poll() per frame
// until the service stops it with end().
class LocationProvider {
  public:
    virtual ~LocationProvider() = default;
    virtual void begin(double now, float desiredAccuracy, float updateDistance) = 0;
    // Returns the status to report and may overwrite `reading` with a new fix.
    virtual LocationStatus poll(double now, LocationReading& reading) = 0;
    virtual void end() {}
};

// For tests: status changes and readings on a script, counted from begin().
// Until the first step the status is Initializing.
class ScriptedLocationProvider final : public LocationProvider {
  public:
    struct Step {
        // The step applies once both have elapsed since begin().
        int afterFrames = 0;
        float afterSeconds = 0.0f;
        LocationStatus status = LocationStatus::Running;
        std::optional<LocationReading> reading{};
    };

    explicit ScriptedLocationProvider(std::vector<Step> steps) : m_steps(std::move(steps)) {}

    void begin(double now, float desiredAccuracy, float updateDistance) override;
    LocationStatus poll(double now, LocationReading& reading) override;
    void end() override { m_begun = false; }

    // What the last begin() asked for, and how many sessions there were.
    float desiredAccuracy() const { return m_desiredAccuracy; }
    float updateDistance() const { return m_updateDistance; }
    int sessions() const { return m_sessions; }

  private:
    std::vector<Step> m_steps;
    std::size_t m_next = 0;
    double m_startTime = 0.0;
    int m_frames = 0;
    LocationStatus m_status = LocationStatus::Initializing;
    bool m_begun = false;
    float m_desiredAccuracy = 0.0f;
    float m_updateDistance = 0.0f;
    int m_sessions = 0;
};

// A fixed place, running from the first poll of a session.
class FixedLocationProvider final : public LocationProvider {
  public:
    FixedLocationProvider(double latitude, double longitude)
        : m_latitude(latitude), m_longitude(longitude) {}

    void begin(double, float, float) override { m_fixed = false; }
    LocationStatus poll(double now, LocationReading& reading) override;

  private:
    double m_latitude;
    double m_longitude;
    bool m_fixed = false;
};

// The desktop's provider from a setting: "lat,lng" in degrees (blanks allowed
// around either number) gives a FixedLocationProvider; "off" or empty gives
// none. Anything else is logged and gives none.
std::unique_ptr<LocationProvider> locationProviderFromSetting(std::string_view setting);

// The device's location service. start() moves it to Initializing at once;
// from then on the provider decides, polled once a frame in onInput() so that
// tasks waiting on the status see the change in the same frame.
class LocationService final : public EngineService {
  public:
    // The clock must outlive the service (the engine's own clock does).
    LocationService(const Clock& clock, std::unique_ptr<LocationProvider> provider);
    // Without a provider the user is taken to have location off.
    bool enabledByUser() const { return m_enabledByUser; }
    void setEnabledByUser(bool enabled) { m_enabledByUser = enabled; }

    // Ignored while a session is initializing or running. Without the user's
    // permission or a provider the status becomes Failed at once.
    void start(float desiredAccuracy = 10.0f, float updateDistance = 10.0f);
    // Keeps the last reading.
    void stop();
    LocationStatus status() const { return m_status; }
    const LocationReading& lastReading() const { return m_reading; }

    void onInput() override;

  private:
    const Clock& m_clock;
    std::unique_ptr<LocationProvider> m_provider;
    LocationReading m_reading;
    LocationStatus m_status = LocationStatus::Stopped;
    bool m_enabledByUser;
};

}  // namespace engine
