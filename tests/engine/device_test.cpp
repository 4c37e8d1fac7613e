/*
 * Tests the services that touch the world outside the engine: opening web addresses, reachability
 * and location. Replaceable parts keep them repeatable: a launcher function stands between Device
 * and the desktop, and a scripted provider feeds LocationService. Both services make progress when
 * the engine steps, whether that means collecting finished child processes or moving a location
 * script along. One test does start a real process and so has to watch the wall clock. The final
 * test checks that stepping these services while idle allocates nothing.
 */
#include "engine/device.h"

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "engine/http.h"
#include "engine/log.h"
#include "support/alloc_counter.h"

namespace engine {
namespace {

using namespace std::chrono_literals;

// ---------------------------------------------------------------------------
// Opening web addresses

class OpenUrlTest : public ::testing::Test {
  protected:
    // A null launcher makes Device spawn the opener program instead. Tests that call this twice go
    // on with the newest reference only.
    Device& deviceWith(Device::Launcher launcher, std::string opener = "xdg-open") {
        return engine.addService<Device>(
            Device::Settings{.launcher = std::move(launcher), .openerProgram = std::move(opener)});
    }
    Device::Launcher recorder() {
        return [this](const std::string& url) {
            opened.push_back(url);
            return true;
        };
    }

    LogCapture log;
    Engine engine;
    std::vector<std::string> opened;
};

TEST_F(OpenUrlTest, OnlyWebAddressesReachTheLauncher) {
    Device& device = deviceWith(recorder());
    // The scheme is matched without regard to case, and the launcher must receive each address
    // unchanged, as the comparison below shows.
    const std::string accepted[] = {
        "https://example.com/path?q=1&r=%20",
        "http://example.com",
        "HTTPS://Example.com/",
    };
    for (const std::string& url : accepted) {
        EXPECT_TRUE(device.openUrl(url)) << url;
    }
    EXPECT_EQ(opened, std::vector<std::string>(std::begin(accepted), std::end(accepted)));

    // Covers other schemes, missing schemes or hosts, and spaces or control characters inside an
    // otherwise good address. The explicit length 25 keeps the embedded zero byte: 20 characters,
    // the zero, then ".exe"; without it the string would end at the slash and be a valid address.
    const std::string refused[] = {
        "file:///etc/passwd",
        "javascript:alert(1)",
        "mailto:someone@example.com",
        "ftp://example.com/",
        "/relative/path",
        "example.com",
        "https://",
        "https://example.com/\nSet-Cookie: x",
        "https://example.com/a b",
        "https://example.com/\x7f",
        std::string("https://example.com/\0.exe", 25),
        "",
    };
    for (const std::string& url : refused) {
        // Cleared for each address, so an earlier refusal cannot satisfy the check.
        log.clear();
        EXPECT_FALSE(device.openUrl(url)) << url;
        EXPECT_TRUE(log.contains("refused")) << url;
    }
    // Still the accepted count, so no refused address got as far as the launcher.
    EXPECT_EQ(opened.size(), std::size(accepted));
}

TEST_F(OpenUrlTest, LauncherDecidesTheOutcome) {
    Device& device = deviceWith([](const std::string&) { return false; });
    EXPECT_FALSE(device.openUrl("https://example.com"));

    Device& headless = deviceWith(Device::loggingLauncher());
    EXPECT_TRUE(headless.openUrl("https://example.com/page"));
    EXPECT_TRUE(log.contains("would open https://example.com/page"));
}

TEST_F(OpenUrlTest, SystemOpenerIsSpawnedAndReapedWithoutWaiting) {
    // The program "true" ignores its arguments and exits at once, so a real child is started
    // without opening anything.
    Device& device = deviceWith(nullptr, "true");
    ASSERT_TRUE(device.openUrl("https://example.com"));
    // The child is still counted even if it has already exited, because it is only collected
    // during a step.
    EXPECT_EQ(device.pendingChildren(), 1u);
    // The child runs in real time, so the limit uses the steady clock instead of engine frames;
    // the loop normally ends far sooner.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    while (device.pendingChildren() > 0 && std::chrono::steady_clock::now() < deadline) {
        engine.step();
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_EQ(device.pendingChildren(), 0u);

    Device& missing = deviceWith(nullptr, "no-such-opener-program");
    // A program that cannot be started is reported by the call itself, and no child is left to
    // collect.
    EXPECT_FALSE(missing.openUrl("https://example.com"));
    EXPECT_TRUE(log.contains("no-such-opener-program"));
    EXPECT_EQ(missing.pendingChildren(), 0u);
}

TEST(Reachability, DefaultsToLocalNetworkAndCanBeForced) {
    EXPECT_EQ(Device().reachability(), Reachability::LocalNetwork);
    Device offline(Device::Settings{.reachability = Reachability::None});
    EXPECT_EQ(offline.reachability(), Reachability::None);
    offline.setReachability(Reachability::Carrier);
    EXPECT_EQ(offline.reachability(), Reachability::Carrier);
}

// ---------------------------------------------------------------------------
// Location

using Step = ScriptedLocationProvider::Step;

class LocationTest : public ::testing::Test {
  protected:
    // Keeps a raw pointer for inspecting the provider before its ownership moves into the service.
    LocationService& serviceWith(std::vector<Step> steps) {
        auto p = std::make_unique<ScriptedLocationProvider>(std::move(steps));
        provider = p.get();
        return engine.addService<LocationService>(engine.clock(), std::move(p));
    }

    Engine engine;
    ScriptedLocationProvider* provider = nullptr;
    const LocationReading london{51.5, -0.12, 11.0, 5.0f, 42.0};
};

TEST_F(LocationTest, ScriptedStatusFollowsFramesThenSeconds) {
    // Both delays count from start(), not from the step before. The first step applies on frame 3,
    // the second on frame 150; counted from the first it would be frame 153.
    LocationService& location = serviceWith({
        {.afterFrames = 3, .status = LocationStatus::Initializing, .reading = london},
        {.afterSeconds = 2.5f, .status = LocationStatus::Running},
    });
    EXPECT_EQ(location.status(), LocationStatus::Stopped);
    location.start(25.0f, 3.0f);
    // The service reports Initializing as soon as it is started, before the script's first step
    // has applied.
    EXPECT_EQ(location.status(), LocationStatus::Initializing);
    EXPECT_EQ(provider->desiredAccuracy(), 25.0f);
    EXPECT_EQ(provider->updateDistance(), 3.0f);

    engine.stepFrames(2);
    EXPECT_EQ(location.lastReading().latitude, 0.0);
    engine.step();
    EXPECT_EQ(location.lastReading().latitude, 51.5);
    EXPECT_EQ(location.lastReading().timestamp, 42.0);

    // 2.5 s of frames at 1/60 s ends on frame 150.
    engine.stepFrames(146);
    EXPECT_EQ(location.status(), LocationStatus::Initializing);
    engine.step();
    EXPECT_EQ(location.status(), LocationStatus::Running);

    location.start();  // already running: no second session
    EXPECT_EQ(provider->sessions(), 1);
    location.stop();
    EXPECT_EQ(location.status(), LocationStatus::Stopped);
    engine.step();
    EXPECT_EQ(location.status(), LocationStatus::Stopped);
    // Stopping ends the session but keeps the last reading.
    EXPECT_EQ(location.lastReading().longitude, -0.12);
}

TEST_F(LocationTest, FailureEndsTheSessionAndARestartBeginsAnew) {
    LocationService& location = serviceWith({{.afterFrames = 2, .status = LocationStatus::Failed}});
    location.start();
    engine.stepFrames(2);
    EXPECT_EQ(location.status(), LocationStatus::Failed);
    // A failure stays in place on later frames until start() is called again.
    engine.stepFrames(3);
    EXPECT_EQ(location.status(), LocationStatus::Failed);

    location.start();
    // Starting after a failure opens a second session, unlike starting while running, which opens
    // none.
    EXPECT_EQ(provider->sessions(), 2);
    EXPECT_EQ(location.status(), LocationStatus::Initializing);
    engine.step();
    EXPECT_EQ(location.status(), LocationStatus::Initializing);  // frames count afresh
    engine.step();
    EXPECT_EQ(location.status(), LocationStatus::Failed);
}

TEST_F(LocationTest, DisabledOrMissingProviderFailsAtOnce) {
    LocationService& location = serviceWith({{.status = LocationStatus::Running}});
    EXPECT_TRUE(location.enabledByUser());
    location.setEnabledByUser(false);
    location.start();
    EXPECT_EQ(location.status(), LocationStatus::Failed);
    // With location switched off by the user, the service fails without ever starting the
    // provider.
    EXPECT_EQ(provider->sessions(), 0);

    // A null provider is allowed: it reads as not enabled, and starting it ends in Failed.
    LocationService& none = engine.addService<LocationService>(engine.clock(), nullptr);
    EXPECT_FALSE(none.enabledByUser());
    none.start();
    engine.step();
    EXPECT_EQ(none.status(), LocationStatus::Failed);
}

TEST(LocationSetting, FixedPlaceOrOff) {
    struct Case {
        const char* setting;
        bool provider;
        bool logged;
    };
    // The limits are inclusive, as "90,-180" shows, and spaces around the numbers are accepted.
    // "off" and the empty setting give no provider silently, while malformed or out-of-range text
    // gives none and logs why.
    const Case cases[] = {
        {"51.5,-0.12", true, false}, {" -33.9 , 151.2 ", true, false},
        {"90,-180", true, false},    {"off", false, false},
        {"", false, false},          {"91,0", false, true},
        {"0,181", false, true},      {"1;2", false, true},
        {"1,2,3", false, true},      {"north,east", false, true},
        {"nan,0", false, true},      {",5", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.setting);
        LogCapture log;
        EXPECT_EQ(locationProviderFromSetting(c.setting) != nullptr, c.provider);
        EXPECT_EQ(!log.lines().empty(), c.logged);
    }

    Engine engine;
    // Lets the clock move off zero first, so the timestamp check at the end can tell the clock's
    // time from a default of 0.
    engine.stepFrames(6);
    auto& location = engine.addService<LocationService>(
        engine.clock(), locationProviderFromSetting("-33.9, 151.2"));
    location.start();
    engine.step();
    EXPECT_EQ(location.status(), LocationStatus::Running);
    EXPECT_EQ(location.lastReading().latitude, -33.9);
    EXPECT_EQ(location.lastReading().longitude, 151.2);
    EXPECT_DOUBLE_EQ(location.lastReading().timestamp, engine.clock().unscaledTime());
}

// ---------------------------------------------------------------------------

TEST(DeviceServices, IdleFramesAllocateNothing) {
    Engine engine;
    engine.addService<HttpService>();
    Device& device =
        engine.addService<Device>(Device::Settings{.launcher = Device::loggingLauncher()});
    auto& location =
        engine.addService<LocationService>(engine.clock(), locationProviderFromSetting("1,2"));
    location.start();
    device.openUrl("https://example.com");
    engine.stepFrames(3);
    // Counting starts after the setup, the opened address and three frames, so it covers the 100
    // idle steps alone.
    test::AllocCounter::start();
    engine.stepFrames(100);
    EXPECT_EQ(test::AllocCounter::stop(), 0u);
    EXPECT_EQ(location.status(), LocationStatus::Running);
}

}  // namespace
}  // namespace engine
