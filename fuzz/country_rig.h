#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <thread>

#include "country/country_data.h"
#include "country/country_detection.h"
#include "engine/engine.h"
#include "engine/http.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "fuzz_check.h"
#include "support/loopback_server.h"

namespace fuzz {

// One engine and one loopback server for the whole fuzzing run; each input
// gets a fresh detection object in a scene of its own, so nothing of one
// search leaks into the next.
struct CountryRig {
    CountryRig() : http(eng.addService<engine::HttpService>(settings())) {}

    static engine::HttpService::Settings settings() {
        // As in play, the game clock and not the transport ends a search.
        return {.connectTimeoutSeconds = 30.0f,
                .timeoutSeconds = 60.0f,
                .allowHttp = true,
                .maxBodyBytes = std::size_t{1} << 20};
    }

    // Lets every reply the server sent arrive before the next frame, so each
    // search takes the same frames however fast the machine is.
    void settle() {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (http.activeCount() > 0 && std::chrono::steady_clock::now() < deadline) {
            http.onInput();
            std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
    }

    // Runs one whole search; the detection's fields are checked before its
    // scene goes.
    template <class Configure, class Check>
    void search(Configure configure, Check check) {
        engine::Scene& scene = eng.createScene("country");
        engine::SceneObject& o = scene.createObject("country");
        o.addComponent<casting::CountryData>();
        auto& detection = o.addComponent<casting::CountryDetection>();
        configure(detection);
        const engine::TaskHandle task = detection.startTask(detection.Locate());
        // Far beyond the longest search: 20 s for the location, 8 s per request.
        for (int frame = 0; task.running() && frame < 60 * 60; ++frame) {
            settle();
            eng.step();
        }
        FUZZ_CHECK(!task.running());
        FUZZ_CHECK(detection.done);
        // Whatever a service sent, only a two-letter code is kept.
        FUZZ_CHECK(casting::isCountryCodeText(detection.countryCode));
        FUZZ_CHECK(detection.success == (detection.countryCode != "XX"));
        check(detection);
        eng.unloadScene(scene);
    }

    test::LoopbackServer server;
    engine::Engine eng;
    engine::HttpService& http;
};

}  // namespace fuzz
