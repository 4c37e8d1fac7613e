// Animation controllers: refused with a message, or a state machine whose
// indices all hold and which an Animator can play with any parameter values.
#include "engine/animation_controller.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/animator.h"
#include "engine/engine.h"
#include "engine/scene.h"
#include "engine/scene_object.h"
#include "fuzz_check.h"

namespace {

using engine::AnimationController;

constexpr int kFrames = 8;

// An empty list has no valid index: with size 0 even index 0 is refused.
bool inRange(int index, std::size_t size) {
    return index >= 0 && static_cast<std::size_t>(index) < size;
}

// Targets are looked up among the states of the layer passed in, so a transition, from a state or
// from anyState, stays inside its own layer. Parameters belong to the whole controller, hence the
// third argument.
void checkTransition(const engine::AnimatorTransitionDef& t, const engine::AnimatorLayerDef& layer,
                     const AnimationController& c) {
    FUZZ_CHECK(inRange(t.target, layer.states.size()));
    // With neither an exit time nor a condition, nothing would say when the transition is to fire.
    FUZZ_CHECK(t.hasExitTime || !t.conditions.empty());
    // The comparison alone refuses NaN but lets infinity through, so isfinite is needed as well.
    FUZZ_CHECK(std::isfinite(t.duration) && t.duration >= 0.0f);
    FUZZ_CHECK(std::isfinite(t.offset) && t.offset >= 0.0f);
    for (const auto& condition : t.conditions) {
        FUZZ_CHECK(inRange(condition.parameter, c.parameters().size()));
    }
}

void checkStructure(const AnimationController& c) {
    FUZZ_CHECK(!c.layers().empty());
    for (const auto& layer : c.layers()) {
        // This also proves that the layer has at least one state, as no index is in range of an
        // empty list.
        FUZZ_CHECK(inRange(layer.defaultState, layer.states.size()));
        FUZZ_CHECK(layer.weight >= 0.0f && layer.weight <= 1.0f);
        for (const auto& state : layer.states) {
            FUZZ_CHECK(std::isfinite(state.length) && state.length >= 0.0f);
            FUZZ_CHECK(std::isfinite(state.speed) && state.speed >= 0.0f);
            for (std::size_t i = 0; i < state.events.size(); ++i) {
                FUZZ_CHECK(state.events[i].time >= 0.0f && state.events[i].time <= 1.0f);
                // Events may share a time but not go backwards. The first has no predecessor, and
                // i == 0 stops the read of events[i - 1].
                FUZZ_CHECK(i == 0 || state.events[i - 1].time <= state.events[i].time);
            }
            for (const auto& curve : state.curves) {
                FUZZ_CHECK(!curve.keys.empty());
                for (std::size_t k = 1; k < curve.keys.size(); ++k) {
                    FUZZ_CHECK(curve.keys[k - 1].x <= curve.keys[k].x);
                }
            }
            for (const auto& t : state.transitions) {
                checkTransition(t, layer, c);
            }
        }
        for (const auto& t : layer.anyState) {
            checkTransition(t, layer, c);
        }
    }
}

// Gives the curves something to move: the children their paths name.
void buildPath(engine::Scene& scene, engine::SceneObject& root, std::string_view path) {
    engine::SceneObject* at = &root;
    // At most three levels are made: a/b/c/d gives a, b and c, and d is dropped. A trailing slash
    // leaves an empty rest and ends the loop.
    for (int depth = 0; !path.empty() && depth < 3; ++depth) {
        const std::size_t slash = path.find('/');
        const std::string name(path.substr(0, slash));
        engine::SceneObject* next = at->findChild(name);
        // Children already there are reused, so arm/hand and arm/elbow hang from one arm.
        at = next != nullptr ? next : &scene.createObject(name, at);
        path = slash == std::string_view::npos ? std::string_view{} : path.substr(slash + 1);
    }
}

// Plays the controller while the parameters change every frame, driven by
// the input's own bytes so that transitions fire.
void play(const std::shared_ptr<const AnimationController>& c, const std::uint8_t* data,
          std::size_t size) {
    engine::Engine eng;
    engine::Scene& scene = eng.createScene("fuzz");
    engine::SceneObject& object = scene.createObject("Animated");
    for (const auto& layer : c->layers()) {
        for (const auto& state : layer.states) {
            for (const auto& curve : state.curves) {
                buildPath(scene, object, curve.path);
            }
        }
    }
    auto& animator = object.addComponent<engine::Animator>(c);
    // Runs on across frames: with two parameters and three bytes, the first frame reads bytes 0
    // and 1, the second bytes 2 and 0.
    std::size_t byte = 0;
    for (int frame = 0; frame < kFrames; ++frame) {
        for (const auto& p : c->parameters()) {
            // Empty input would make the modulo divide by zero, so the byte is then 0.
            const std::uint8_t b = size > 0 ? data[byte++ % size] : 0;
            switch (p.type) {
                case engine::AnimatorParameterType::Trigger:
                    if ((b & 1) != 0) {
                        animator.setTrigger(p.hash);
                    }
                    break;
                case engine::AnimatorParameterType::Bool:
                    animator.setBool(p.hash, (b & 1) != 0);
                    break;
                case engine::AnimatorParameterType::Int:
                    // Gives -1 to 6: a byte of 200 becomes -1, one of 15 becomes 6.
                    animator.setInteger(p.hash, static_cast<int>(b % 8) - 1);
                    break;
                case engine::AnimatorParameterType::Float:
                    // Steps of 1/64 from -1 to just under 3: byte 0 gives -1, 64 gives 0, 255
                    // about 2.98.
                    animator.setFloat(p.hash, static_cast<float>(b) / 64.0f - 1.0f);
                    break;
            }
        }
        eng.step();
        for (int layer = 0; layer < animator.layerCount(); ++layer) {
            const auto info = animator.currentStateInfo(layer);
            FUZZ_CHECK(std::isfinite(info.normalizedTime));
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text = fuzz::text(data, size);
    const engine::AnimationControllerLoad load = AnimationController::parse(text, "fuzz.json");
    if (!load) {
        FUZZ_CHECK(load.error.starts_with("fuzz.json: "));
        return 0;
    }
    // The structure is checked first, so a bad index is reported here and not by a failure
    // somewhere inside the animator.
    checkStructure(*load.value);
    play(load.value, data, size);
    return 0;
}
