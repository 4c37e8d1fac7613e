#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/animation_controller.h"
#include "engine/component.h"
#include "engine/engine.h"
#include "engine/name_hash.h"

namespace engine {

class Animator;

// What a layer plays: a state of the controller and how far it has got.
struct AnimatorStateInfo {
    bool valid = false;  // false for "no state" (nextStateInfo outside a cross-fade)
    std::uint32_t nameHash = 0;
    // Grows past 1: a non-looping state keeps counting after its end, a looping
    // one counts loops (2.25 = a quarter into the third pass).
    float normalizedTime = 0.0f;
    float length = 0.0f;  // seconds at speed 1
    float speed = 1.0f;
    bool loop = false;
    int layer = 0;

    bool isName(std::string_view name) const { return valid && nameHash == engine::nameHash(name); }
};

// Game logic attached to a state by name in the controller file. Each Animator
// gets its own instances, created when it gets its controller (and recreated
// when the controller is replaced); they live as long as that.
//
// For a state S on one layer, in one frame's evaluation:
//   onStateEnter(S)   when S starts: at the first evaluation after a reset
//                     (default state), when play() reaches S, or when a
//                     transition to S starts, cross-fades included
//   onStateUpdate(S)  every evaluation in which S plays (also while it fades
//                     in or out), except the one in which S was entered
//   onStateExit(S)    when S stops: an instant transition or play() calls it
//                     before entering the new state; a cross-fade calls it when
//                     the fade ends, so the target's enter comes first
// Resets (rebind(), enabling again, setController()) abandon the playing states
// without onStateExit, as game engines do when an object is deactivated.
// A callback may change parameters, play, destroy or disable the Animator or
// its object; evaluation of that Animator stops for the frame when it is
// disabled, destroyed, reset or given another controller.
class AnimatorBehaviour {
  public:
    virtual ~AnimatorBehaviour() = default;
    virtual void onStateEnter(Animator&, const AnimatorStateInfo&) {}
    virtual void onStateUpdate(Animator&, const AnimatorStateInfo&) {}
    virtual void onStateExit(Animator&, const AnimatorStateInfo&) {}
};

// Factories of state behaviours by the names controller files use. One per
// AnimationSystem; register them before the Animators that need them wake.
class AnimatorBehaviourRegistry {
  public:
    using Factory = std::function<std::unique_ptr<AnimatorBehaviour>()>;

    // Replaces a factory of the same name.
    void add(std::string name, Factory factory);
    template <class T>
    void add(std::string name) {
        add(std::move(name), [] { return std::make_unique<T>(); });
    }
    bool contains(std::string_view name) const;
    // nullptr for an unknown name.
    std::unique_ptr<AnimatorBehaviour> create(std::string_view name) const;

  private:
    std::vector<std::pair<std::string, Factory>> m_factories;
};

// Implemented by components whose fields clips may animate: a curve with
// property "float" calls setAnimatedFloat, one with "groupAlpha" calls
// setAnimatedGroupAlpha (UI groups). Return whether the name or hook applies.
// Curves find these components on their node when the Animator binds (awake,
// setController, rebind); components added later need a rebind().
class AnimatedProperties {
  public:
    virtual ~AnimatedProperties() = default;
    virtual bool setAnimatedFloat(std::string_view, float) { return false; }
    virtual bool setAnimatedGroupAlpha(float) { return false; }
};

// Evaluates every live Animator once per frame, in the engine's animation
// phase, by the clock's scaled delta time, in the order they were enabled.
// Animators enabled during the walk start in the next frame; those disabled
// or destroyed during it are skipped from then on.
class AnimationSystem final : public EngineService {
  public:
    explicit AnimationSystem(Engine& engine) : m_engine(engine) {}
    // The engine's system, added on first use (Animators do this when enabled).
    static AnimationSystem& of(Engine& engine);

    AnimatorBehaviourRegistry& behaviours() { return m_behaviours; }
    std::size_t animatorCount() const { return m_animators.size() - m_holes; }

    void onAnimate() override;

  private:
    friend class Animator;
    void add(Animator& a);
    void remove(Animator& a);
    void compact();

    Engine& m_engine;
    AnimatorBehaviourRegistry m_behaviours;
    std::vector<Animator*> m_animators;  // null where one left during a walk
    std::size_t m_holes = 0;
    bool m_walking = false;
};

// Runs an AnimationController on its object: parameters, one state (or a
// cross-fade of two) per layer, behaviours, events and curves.
//
// Each evaluation does, per layer in order:
//   1. onStateEnter of the default state after a reset;
//   2. a pending play()/crossFade() request, which replaces this frame's
//      advance of the layer's time; otherwise time advances by
//      dt * animator speed * state speed / length, for the fading-in state too;
//      events whose time was passed fire in time order, for both states of a
//      cross-fade (every loop of a looping state, even when one frame jumps
//      over several, up to 64 loops a frame), and a finished cross-fade exits
//      its source state;
//   3. onStateUpdate of the playing states;
//   4. unless a cross-fade runs (no interruptions), the transitions: "any
//      state" ones first, then the current state's, each in file order; the
//      first whose conditions hold (and whose exit time was reached) fires and
//      consumes the triggers its conditions test. Triggers set meanwhile wait.
// and then the curves of all layers are written (see AnimatedProperties).
//
// play() and crossFade() take effect at the next evaluation, which is this
// frame's when called before the animation phase; until then the state info
// shows the old state. Parameters change at once. Enabling the Animator
// (again) restarts it from the default states with default parameters.
//
// Curve blending: a cross-fade blends a property linearly when both states
// animate it, otherwise the one that does wins; a layer of weight w blends
// w of its value over the layers below when they animate the property, and
// writes its value unblended when they do not (weight 0 writes nothing).
class Animator : public Component {
  public:
    using ControllerPtr = std::shared_ptr<const AnimationController>;

    Animator() = default;
    explicit Animator(ControllerPtr controller);
    // A clone gets the controller and speed; it starts afresh.
    Animator(const Animator& other);
    ~Animator() override;

    const ControllerPtr& controller() const { return m_controller; }
    // Another controller resets the Animator to it and recreates its
    // behaviours; the same one does nothing; null stops it.
    void setController(ControllerPtr controller);

    // ---- parameters ----
    // An unknown name or a parameter of another type is logged once per
    // Animator and the call does nothing (getters return false, 0 or 0.0).
    // getBool also reads a trigger that is waiting.
    void setTrigger(std::string_view name) { setTriggerValue(nameHash(name), name, true); }
    void setTrigger(std::uint32_t hash) { setTriggerValue(hash, {}, true); }
    void resetTrigger(std::string_view name) { setTriggerValue(nameHash(name), name, false); }
    void resetTrigger(std::uint32_t hash) { setTriggerValue(hash, {}, false); }
    void setBool(std::string_view name, bool value) { setBoolValue(nameHash(name), name, value); }
    void setBool(std::uint32_t hash, bool value) { setBoolValue(hash, {}, value); }
    bool getBool(std::string_view name) const { return getBoolValue(nameHash(name), name); }
    bool getBool(std::uint32_t hash) const { return getBoolValue(hash, {}); }
    void setInteger(std::string_view name, int value) { setIntValue(nameHash(name), name, value); }
    void setInteger(std::uint32_t hash, int value) { setIntValue(hash, {}, value); }
    int getInteger(std::string_view name) const { return getIntValue(nameHash(name), name); }
    int getInteger(std::uint32_t hash) const { return getIntValue(hash, {}); }
    void setFloat(std::string_view name, float value) {
        setFloatValue(nameHash(name), name, value);
    }
    void setFloat(std::uint32_t hash, float value) { setFloatValue(hash, {}, value); }
    float getFloat(std::string_view name) const { return getFloatValue(nameHash(name), name); }
    float getFloat(std::uint32_t hash) const { return getFloatValue(hash, {}); }
    bool hasParameter(std::uint32_t hash) const;

    // ---- playback ----
    // layer -1: the first layer that has the state. An unknown state or layer is
    // logged once and ignored. Playing the state that already plays (outside a
    // cross-fade) only moves its time: no exit, no enter, no events on the jump.
    void play(std::string_view state, int layer = -1, float normalizedTime = 0.0f) {
        request(nameHash(state), state, layer, normalizedTime, false, 0.0f, false);
    }
    void play(std::uint32_t stateHash, int layer = -1, float normalizedTime = 0.0f) {
        request(stateHash, {}, layer, normalizedTime, false, 0.0f, false);
    }
    // Cross-fades from what plays now (a running cross-fade is completed first)
    // over a fraction of the current state's length, or over seconds; the
    // target starts at normalizedOffset. A duration of 0 acts as play().
    void crossFade(std::string_view state, float normalizedDuration, int layer = -1,
                   float normalizedOffset = 0.0f) {
        request(nameHash(state), state, layer, normalizedOffset, true, normalizedDuration, false);
    }
    void crossFade(std::uint32_t stateHash, float normalizedDuration, int layer = -1,
                   float normalizedOffset = 0.0f) {
        request(stateHash, {}, layer, normalizedOffset, true, normalizedDuration, false);
    }
    void crossFadeInFixedTime(std::string_view state, float seconds, int layer = -1,
                              float normalizedOffset = 0.0f) {
        request(nameHash(state), state, layer, normalizedOffset, true, seconds, true);
    }
    void crossFadeInFixedTime(std::uint32_t stateHash, float seconds, int layer = -1,
                              float normalizedOffset = 0.0f) {
        request(stateHash, {}, layer, normalizedOffset, true, seconds, true);
    }

    // During a cross-fade the current state is the one faded from and the next
    // state the one faded to. Invalid info for a layer out of range.
    AnimatorStateInfo currentStateInfo(int layer) const;
    AnimatorStateInfo nextStateInfo(int layer) const;
    bool isInTransition(int layer) const;

    int layerCount() const { return static_cast<int>(m_layers.size()); }
    float layerWeight(int layer) const;
    void setLayerWeight(int layer, float weight);  // clamped to [0, 1]
    // Multiplies every layer's delta time; negative values count as 0.
    float speed() const { return m_speed; }
    void setSpeed(float speed) { m_speed = speed > 0.0f ? speed : 0.0f; }

    // Back to the default states, parameter values and layer weights, with the
    // curve targets looked up again (children added or renamed since are found).
    void rebind();
    // Puts its own object where the layers' default states start it (their
    // curves on it at time 0: position, rotation, scale), which the first
    // frame after it is enabled does too: a hidden object then stands, while
    // still hidden, where it will show. Nothing else is run or changed.
    void poseAtStart();

    // ---- behaviours ----
    template <class T>
    T* getBehaviour() const {
        for (const auto& b : m_behaviours) {
            if (T* t = dynamic_cast<T*>(b.get())) {
                return t;
            }
        }
        return nullptr;
    }
    std::size_t behaviourCount() const { return m_behaviours.size(); }

    void awake() override;
    void onEnable() override;
    void onDisable() override;

  private:
    friend class AnimationSystem;

    struct Slot {
        int state = -1;
        double time = 0.0;  // normalised
        double prev = 0.0;  // start of the window of time not yet looked at by events
        bool startInclusive = true;
        bool entered = false;  // onStateEnter delivered
        bool fresh = false;    // entered during this evaluation
        // The window of this evaluation, for exit times.
        double windowLo = 0.0;
        double windowHi = 0.0;
        bool windowInclusive = true;
    };
    struct Request {
        int state = -1;
        float time = 0.0f;
        bool fade = false;
        float duration = 0.0f;
        bool fixed = false;
    };
    struct LayerRun {
        Slot current;
        Slot next;
        bool fading = false;
        float fadeElapsed = 0.0f;
        float fadeDuration = 0.0f;
        float weight = 1.0f;
        bool hasRequest = false;
        Request request;
    };
    union ParamValue {
        bool b;
        int i;
        float f;
    };
    struct Node {
        Ref<SceneObject> object;
        std::string path;
        Vec3 euler{0.0f};
        Vec3 lastEuler{0.0f};
        Quat lastRotation{1.0f, 0.0f, 0.0f, 0.0f};
        bool hasLast = false;
        bool eulerDirty = false;
    };
    struct PropertyTarget {
        Ref<Component> component;
        AnimatedProperties* properties = nullptr;
    };
    struct Binding {
        int node = 0;
        AnimatedProperty property = AnimatedProperty::PositionX;
        const std::string* floatName = nullptr;
        std::size_t targetsBegin = 0;
        std::size_t targetsEnd = 0;
        float value = 0.0f;
        float layerValue = 0.0f;
        bool has = false;
        bool layerHas = false;
    };

    void setTriggerValue(std::uint32_t hash, std::string_view name, bool value);
    void setBoolValue(std::uint32_t hash, std::string_view name, bool value);
    bool getBoolValue(std::uint32_t hash, std::string_view name) const;
    void setIntValue(std::uint32_t hash, std::string_view name, int value);
    int getIntValue(std::uint32_t hash, std::string_view name) const;
    void setFloatValue(std::uint32_t hash, std::string_view name, float value);
    float getFloatValue(std::uint32_t hash, std::string_view name) const;
    int parameterIndex(std::uint32_t hash, std::string_view name, AnimatorParameterType type,
                       const char* call, bool orTrigger = false) const;
    void request(std::uint32_t stateHash, std::string_view name, int layer, float time, bool fade,
                 float duration, bool fixed);
    static Slot enteredSlot(int state, double time);

    bool warnOnce(std::uint32_t key, const std::string& message) const;
    std::string describe() const;

    void buildRuntime();
    void bindScene();
    void reset();

    void evaluate(float dt);
    bool evaluateLayer(std::size_t layer, float dt, std::uint32_t generation);
    bool applyRequest(std::size_t layer, const Request& r, std::uint32_t generation);
    bool checkTransitions(std::size_t layer, std::uint32_t generation);
    bool startTransition(std::size_t layer, const AnimatorTransitionDef& t,
                         std::uint32_t generation);
    bool conditionsHold(const AnimatorTransitionDef& t) const;
    bool exitTimeReached(const Slot& s, const AnimatorStateDef& state, float exitTime) const;
    void advance(Slot& s, const AnimatorStateDef& state, float dt) const;
    bool fireEvents(std::size_t layer, Slot& s, std::uint32_t generation);
    bool notify(int hook, std::size_t layer, const Slot& s, std::uint32_t generation);
    void reportBehaviourFailure(const AnimatorBehaviour& b, const char* hook,
                                const char* detail) const noexcept;
    bool running(std::uint32_t generation) const;
    void applyCurves(std::uint32_t generation);
    AnimatorStateInfo info(std::size_t layer, const Slot& s) const;
    const AnimatorStateDef& stateDef(std::size_t layer, int state) const;
    std::size_t flatState(std::size_t layer, int state) const {
        return m_stateBase[layer] + static_cast<std::size_t>(state);
    }

    ControllerPtr m_controller;
    float m_speed = 1.0f;
    std::vector<ParamValue> m_params;
    std::vector<LayerRun> m_layers;
    std::vector<std::size_t> m_stateBase;  // per layer: first flat state index
    // Per flat state: its behaviours in m_behaviours and its curves' bindings.
    std::vector<std::pair<std::size_t, std::size_t>> m_stateBehaviours;
    std::vector<std::size_t> m_stateCurves;  // first entry in m_curveBindings
    std::vector<int> m_curveBindings;        // binding index, -1 when unbound
    std::vector<std::unique_ptr<AnimatorBehaviour>> m_behaviours;
    // Behaviours of a controller replaced during evaluation: one of them may be
    // running, so they are freed at the next evaluation.
    std::vector<std::unique_ptr<AnimatorBehaviour>> m_retired;
    std::vector<Node> m_nodes;
    std::vector<Binding> m_bindings;
    std::vector<PropertyTarget> m_targets;
    mutable std::vector<std::uint32_t> m_warned;
    AnimationSystem* m_system = nullptr;
    std::size_t m_systemSlot = SIZE_MAX;
    std::uint32_t m_generation = 0;  // bumped by every reset and controller change
    bool m_awake = false;
    bool m_behavioursMade = false;
    bool m_evaluating = false;
};

}  // namespace engine
