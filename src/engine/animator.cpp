/*
 * Plays state machines on scene objects. Once a frame the system walks the registered animators,
 * and each advances its layers, fires timed events, calls state behaviours, takes transitions and
 * then writes blended curve values to the scene. buildRuntime sizes the arrays for a controller
 * and must run before bindScene, which fills them from the scene. Play requests and parameter
 * writes are stored until an evaluation acts on them. Game code called midway may disable, reset
 * or re-point the animator, so reset changes m_generation and the evaluation stops when it sees a
 * different number.
 */
#include "engine/animator.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstdio>
#include <exception>

#include "engine/log.h"
#include "engine/scene_object.h"

namespace engine {

namespace {

// Selects which behaviour hook notify calls; its switch treats any value other than the first two
// as an exit.
enum Hook { kEnter, kUpdate, kExit };

// More loops than this in one frame are not replayed event by event: a frame
// that long is a stall, and firing thousands of events would make it longer.
constexpr double kMaxLoopsPerFrame = 64.0;

// Keys for warnOnce, so that one hash can be warned about once per kind.
constexpr std::uint32_t kWarnParameter = 0x00000000u;
// These constants are XORed with a parameter, state or event hash, or with a layer number, so the
// same hash gives a different key for each kind and one list, m_warned, can hold them all.
constexpr std::uint32_t kWarnType = 0x9e3779b9u;
constexpr std::uint32_t kWarnState = 0x7f4a7c15u;
constexpr std::uint32_t kWarnLayer = 0x85ebca6bu;
// Used on its own, without a hash: a missing controller is reported once, whichever call hits it
// first.
constexpr std::uint32_t kWarnNoController = 0xc2b2ae35u;
constexpr std::uint32_t kWarnEvent = 0x27d4eb2fu;

std::string hashText(std::uint32_t hash) {
    char buf[16];
    // The text needs 11 bytes: "0x", eight digits and the terminator.
    std::snprintf(buf, sizeof buf, "0x%08x", static_cast<unsigned>(hash));
    return buf;
}

std::string quoted(std::uint32_t hash, std::string_view name) {
    // The name is empty when the caller passed just a hash; the message then shows the number,
    // since a hash cannot be turned back into text.
    return name.empty() ? "with hash " + hashText(hash) : "'" + std::string(name) + "'";
}

const char* withArticle(AnimatorParameterType t) {
    switch (t) {
        case AnimatorParameterType::Trigger:
            return "a trigger";
        case AnimatorParameterType::Bool:
            return "a bool";
        case AnimatorParameterType::Int:
            return "an int";
        case AnimatorParameterType::Float:
            return "a float";
    }
    // Reached only if the value is none of the four enumerators.
    return "?";
}

}  // namespace

// ---- registry ---------------------------------------------------------------

void AnimatorBehaviourRegistry::add(std::string name, Factory factory) {
    // Adding a name again replaces its factory, so names stay unique and the last registration
    // wins. Behaviours already created by the old factory are not touched.
    for (auto& [n, f] : m_factories) {
        if (n == name) {
            f = std::move(factory);
            return;
        }
    }
    m_factories.emplace_back(std::move(name), std::move(factory));
}

bool AnimatorBehaviourRegistry::contains(std::string_view name) const {
    // Looks at names alone: an entry with an empty factory counts as present here, although create
    // returns null for it.
    for (const auto& entry : m_factories) {
        if (entry.first == name) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<AnimatorBehaviour> AnimatorBehaviourRegistry::create(std::string_view name) const {
    for (const auto& [n, f] : m_factories) {
        if (n == name) {
            // An empty factory gives null just as an unknown name does. bindScene handles both the
            // same way: it logs the name and skips it.
            return f ? f() : nullptr;
        }
    }
    return nullptr;
}

// ---- system -----------------------------------------------------------------

AnimationSystem& AnimationSystem::of(Engine& engine) {
    if (AnimationSystem* s = engine.findService<AnimationSystem>()) {
        return *s;
    }
    // The engine walks its services by index and each lives on the heap, so
    // adding one from inside a phase is safe.
    return engine.addService<AnimationSystem>(engine);
}

void AnimationSystem::add(Animator& a) {
    // SIZE_MAX in m_systemSlot means "not registered". The slot is the animator's own index in
    // m_animators, which lets remove find it without a search.
    assert(a.m_systemSlot == SIZE_MAX);
    a.m_systemSlot = m_animators.size();
    m_animators.push_back(&a);
}

void AnimationSystem::remove(Animator& a) {
    assert(a.m_systemSlot < m_animators.size() && m_animators[a.m_systemSlot] == &a);
    // The entry is nulled rather than erased because remove may be called from a callback while
    // onAnimate walks the vector; erasing would shift later animators and make the walk skip one.
    m_animators[a.m_systemSlot] = nullptr;
    a.m_systemSlot = SIZE_MAX;
    ++m_holes;
    if (!m_walking) {
        compact();
    }
}

void AnimationSystem::compact() {
    std::size_t out = 0;
    // Closes the holes in place and keeps the order. The write position never passes the read
    // position, so no entry is overwritten before it is read: {A, null, B} becomes {A, B} and B's
    // slot goes from 2 to 1.
    for (Animator* a : m_animators) {
        if (a != nullptr) {
            a->m_systemSlot = out;
            m_animators[out++] = a;
        }
    }
    m_animators.resize(out);
    m_holes = 0;
}

void AnimationSystem::onAnimate() {
    float dt = m_engine.clock().deltaTime();
    m_walking = true;
    // Animators enabled during the walk are appended and wait for the next frame.
    std::size_t count = m_animators.size();
    // Goes by index, not iterator, because a callback may enable an animator and the resulting
    // push_back can reallocate the vector. The entry is read afresh each step, so one removed
    // earlier in this walk is seen as null.
    for (std::size_t i = 0; i < count; ++i) {
        if (Animator* a = m_animators[i]) {
            a->evaluate(dt);
        }
    }
    m_walking = false;
    // Holes made during the walk are closed here, once nothing depends on the positions any more.
    if (m_holes > 0) {
        compact();
    }
}

// ---- animator: setup --------------------------------------------------------

Animator::Animator(ControllerPtr controller) : m_controller(std::move(controller)) {
    buildRuntime();
    reset();
}

// A copy shares the controller and takes the speed, but not the parameters, playing states or
// behaviours. It starts from the controller's defaults and gets behaviour instances of its own
// when bindScene first runs on it.
Animator::Animator(const Animator& other)
    : Component(other), m_controller(other.m_controller), m_speed(other.m_speed) {
    buildRuntime();
    reset();
}

Animator::~Animator() = default;

std::string Animator::describe() const {
    std::string s = "Animator on '";
    // Warnings can be written after a callback has destroyed this component, so the object is
    // asked for its name only while the component is not destroyed.
    s += destroyed() ? std::string("?") : object().name();
    s += "'";
    if (m_controller) {
        s += " (controller '" + m_controller->name() + "')";
    }
    return s;
}

// Returns true only when the message was written. The keys are kept until setController clears
// them, so a call that fails every frame logs one line per controller.
bool Animator::warnOnce(std::uint32_t key, const std::string& message) const {
    if (std::find(m_warned.begin(), m_warned.end(), key) != m_warned.end()) {
        return false;
    }
    m_warned.push_back(key);
    Log::write(describe() + ": " + message);
    return true;
}

void Animator::setController(ControllerPtr controller) {
    // Setting the same controller again does nothing: playback goes on and the parameters keep
    // their values.
    if (controller == m_controller) {
        return;
    }
    for (auto& b : m_behaviours) {
        // During an evaluation the caller may be a hook of one of these very behaviours, and
        // destroying it would pull the object out from under its running method. Moving the
        // unique_ptr leaves the object where it is; evaluate frees the retired ones when it next
        // starts.
        if (m_evaluating) {
            m_retired.push_back(std::move(b));
        }
    }
    m_behaviours.clear();
    m_behavioursMade = false;
    m_controller = std::move(controller);
    m_warned.clear();
    // The order matters: bindScene indexes arrays that buildRuntime sizes, and reset fills the new
    // parameters and layers. Before awake the binding is left out, and awake does it later.
    buildRuntime();
    if (m_awake) {
        bindScene();
    }
    reset();
}

// Sizes every per-controller array; nothing here needs the scene.
void Animator::buildRuntime() {
    m_params.clear();
    m_layers.clear();
    m_stateBase.clear();
    m_stateBehaviours.clear();
    m_stateCurves.clear();
    m_curveBindings.clear();
    m_nodes.clear();
    m_bindings.clear();
    m_targets.clear();
    if (!m_controller) {
        return;
    }
    m_params.resize(m_controller->parameters().size(), ParamValue{false});
    m_layers.resize(m_controller->layers().size());
    std::size_t flat = 0;
    for (const auto& layer : m_controller->layers()) {
        // Gives the states of all layers one flat numbering. With layers of 3 and 2 states the
        // bases are 0 and 3, so state 1 of layer 1 has the flat index 4.
        m_stateBase.push_back(flat);
        flat += layer.states.size();
    }
    // The empty range {0, 0} makes notify return at once for a state whose behaviours have not
    // been made.
    m_stateBehaviours.assign(flat, {0, 0});
    m_stateCurves.assign(flat, 0);
}

// Creates the behaviours (once per controller) and resolves curve targets.
void Animator::bindScene() {
    if (!m_controller) {
        return;
    }
    const auto& layers = m_controller->layers();
    // Guards against a second set of instances: rebind runs this method again for the same
    // controller, and the existing behaviours, with whatever they have stored, must stay.
    if (!m_behavioursMade) {
        m_behavioursMade = true;
        AnimatorBehaviourRegistry& registry = AnimationSystem::of(engine()).behaviours();
        for (std::size_t l = 0; l < layers.size(); ++l) {
            for (std::size_t s = 0; s < layers[l].states.size(); ++s) {
                std::size_t begin = m_behaviours.size();
                for (const std::string& name : layers[l].states[s].behaviours) {
                    if (auto b = registry.create(name)) {
                        m_behaviours.push_back(std::move(b));
                    } else {
                        Log::write(describe() + ": state '" + layers[l].states[s].name +
                                   "' names behaviour '" + name +
                                   "', which is not registered; skipped");
                    }
                }
                // Each state owns a half-open range of m_behaviours. A skipped name adds nothing,
                // so a state with three names of which one is unknown gets a range of two.
                m_stateBehaviours[m_stateBase[l] + s] = {begin, m_behaviours.size()};
            }
        }
    }

    // The scene side is rebuilt from nothing on each call, so a rebind picks up children and
    // components that were added or moved since the last one.
    m_nodes.clear();
    m_bindings.clear();
    m_targets.clear();
    m_curveBindings.clear();
    for (std::size_t l = 0; l < layers.size(); ++l) {
        for (std::size_t s = 0; s < layers[l].states.size(); ++s) {
            const AnimatorStateDef& state = layers[l].states[s];
            // applyCurves finds the binding of curve c at this start index plus c, so
            // m_curveBindings needs exactly one entry per curve, in definition order.
            m_stateCurves[m_stateBase[l] + s] = m_curveBindings.size();
            for (const AnimationCurveDef& curve : state.curves) {
                // Pushed before any of the exits below, so a skipped curve still holds its place;
                // -1 tells applyCurves to pass over it.
                m_curveBindings.push_back(-1);
                // The node, looked up once per path.
                int node = -1;
                for (std::size_t n = 0; n < m_nodes.size(); ++n) {
                    if (m_nodes[n].path == curve.path) {
                        node = static_cast<int>(n);
                    }
                }
                if (node < 0) {
                    SceneObject* o = &object();
                    std::string_view rest = curve.path;
                    // Walks down one path segment at a time: "arm/hand" looks for "arm" under this
                    // object and then "hand" under that. An empty path never enters the loop and
                    // means the animator's own object.
                    while (o != nullptr && !rest.empty()) {
                        std::size_t cut = rest.find('/');
                        o = o->findChild(rest.substr(0, cut));
                        rest = cut == std::string_view::npos ? std::string_view{}
                                                             : rest.substr(cut + 1);
                    }
                    if (o == nullptr) {
                        Log::write(describe() + ": state '" + state.name + "' animates path '" +
                                   curve.path + "', which is not found; the curve is skipped");
                    }
                    node = static_cast<int>(m_nodes.size());
                    // A path that was not found is stored as well, with a null object, so later
                    // curves on the same path match this node and the message is logged once per
                    // bind.
                    m_nodes.push_back(Node{.object = o, .path = curve.path});
                }
                if (!m_nodes[static_cast<std::size_t>(node)].object) {
                    continue;
                }
                // The binding, shared by every state that animates the same thing.
                int found = -1;
                for (std::size_t b = 0; b < m_bindings.size(); ++b) {
                    const Binding& bd = m_bindings[b];
                    // floatName is set just for the two properties delivered through components;
                    // for transform properties the node and the property alone decide the match.
                    // One shared binding is what lets layers and cross-fades blend into the same
                    // value.
                    if (bd.node == node && bd.property == curve.property &&
                        (bd.floatName == nullptr || *bd.floatName == curve.floatName)) {
                        found = static_cast<int>(b);
                    }
                }
                if (found < 0) {
                    Binding bd;
                    bd.node = node;
                    bd.property = curve.property;
                    bool hooked = curve.property == AnimatedProperty::ComponentFloat ||
                                  curve.property == AnimatedProperty::GroupAlpha;
                    if (hooked) {
                        // Points into the controller's own curve definition. It stays valid
                        // because m_controller keeps the definitions alive, and a change of
                        // controller clears the bindings.
                        bd.floatName = &curve.floatName;
                        bd.targetsBegin = m_targets.size();
                        SceneObject& o = *m_nodes[static_cast<std::size_t>(node)].object;
                        for (std::size_t c = 0; c < o.componentCount(); ++c) {
                            Component* comp = o.componentAt(c);
                            // Any component may implement the interface, so each is asked in turn.
                            // The component is stored beside the interface pointer so that
                            // applyCurves can test it before calling through that pointer.
                            if (auto* p = dynamic_cast<AnimatedProperties*>(comp)) {
                                m_targets.push_back({comp, p});
                            }
                        }
                        bd.targetsEnd = m_targets.size();
                        if (bd.targetsBegin == bd.targetsEnd) {
                            Log::write(describe() + ": state '" + state.name +
                                       "' animates a property of '" + o.name() +
                                       "', which has no component with AnimatedProperties; "
                                       "the curve is skipped");
                            // No binding is stored, so the curve keeps its -1. The target range is
                            // empty, so nothing has to be taken back from m_targets.
                            continue;
                        }
                    }
                    found = static_cast<int>(m_bindings.size());
                    m_bindings.push_back(bd);
                }
                m_curveBindings.back() = found;
            }
        }
    }
}

// Writes the pose the default states have at time 0 to the animator's own object, without touching
// any playback state. Curves aimed at child paths are ignored, and a later layer overwrites an
// earlier one.
void Animator::poseAtStart() {
    if (!m_controller) {
        return;
    }
    SceneObject& o = object();
    // Starting from the present values keeps the axes that no curve animates.
    Vec3 position = o.localPosition();
    Vec3 scale = o.localScale();
    Vec3 euler = o.localEulerAngles();
    bool turned = false;
    for (const AnimatorLayerDef& layer : m_controller->layers()) {
        if (layer.defaultState < 0 ||
            static_cast<std::size_t>(layer.defaultState) >= layer.states.size()) {
            continue;
        }
        for (const AnimationCurveDef& curve :
             layer.states[static_cast<std::size_t>(layer.defaultState)].curves) {
            if (!curve.path.empty()) {
                continue;
            }
            const float v = curve.evaluate(0.0f);
            const auto p = static_cast<int>(curve.property);
            if (curve.property >= AnimatedProperty::PositionX &&
                curve.property <= AnimatedProperty::PositionZ) {
                // The subtraction turns the enumerator into an axis index from 0 to 2, so X, Y and
                // Z of each group must stay next to each other, in that order, in
                // AnimatedProperty.
                position[p - static_cast<int>(AnimatedProperty::PositionX)] = v;
            } else if (curve.property >= AnimatedProperty::EulerX &&
                       curve.property <= AnimatedProperty::EulerZ) {
                euler[p - static_cast<int>(AnimatedProperty::EulerX)] = v;
                turned = true;
            } else if (curve.property >= AnimatedProperty::ScaleX &&
                       curve.property <= AnimatedProperty::ScaleZ) {
                scale[p - static_cast<int>(AnimatedProperty::ScaleX)] = v;
            }
        }
    }
    o.setLocalPosition(position);
    o.setLocalScale(scale);
    // Rotation is written only if a curve set an angle; otherwise a round trip through Euler
    // angles could alter it for nothing.
    if (turned) {
        o.setLocalEulerAngles(euler);
    }
}

void Animator::reset() {
    // Raised even without a controller: a hook that sets a null controller has just emptied
    // m_layers, and the evaluation that called it must notice and stop.
    ++m_generation;
    if (!m_controller) {
        return;
    }
    const auto& params = m_controller->parameters();
    for (std::size_t i = 0; i < params.size(); ++i) {
        switch (params[i].type) {
            case AnimatorParameterType::Trigger:
            case AnimatorParameterType::Bool:
                // A parameter uses just the member of ParamValue that fits its type.
                // parameterIndex keeps to this by rejecting calls of another type.
                m_params[i].b = params[i].defaultBool;
                break;
            case AnimatorParameterType::Int:
                m_params[i].i = params[i].defaultInt;
                break;
            case AnimatorParameterType::Float:
                m_params[i].f = params[i].defaultFloat;
                break;
        }
    }
    const auto& layers = m_controller->layers();
    for (std::size_t l = 0; l < layers.size(); ++l) {
        // Replacing the whole run drops any fade or pending request. The default state is entered,
        // with its onStateEnter, by the next evaluation and not here.
        LayerRun run;
        run.current.state = layers[l].defaultState;
        run.weight = layers[l].weight;
        m_layers[l] = run;
    }
    for (Node& n : m_nodes) {
        // Forgets the angles last written, so the next rotation curve starts from the object's
        // actual rotation.
        n.hasLast = false;
    }
}

void Animator::rebind() {
    if (m_awake) {
        bindScene();
    }
    reset();
}

void Animator::awake() {
    m_awake = true;
    bindScene();
}

void Animator::onEnable() {
    // Enabling starts over: parameters return to their defaults, and a play request made while
    // disabled is lost. It also changes the generation, so an animator switched off and on inside
    // its own callback does not continue the interrupted evaluation.
    reset();
    m_system = &AnimationSystem::of(engine());
    m_system->add(*this);
}

void Animator::onDisable() {
    // The slot test keeps remove from being called for an animator that is not on the list, which
    // its assertion forbids.
    if (m_system != nullptr && m_systemSlot != SIZE_MAX) {
        m_system->remove(*this);
    }
}

// ---- parameters ---------------------------------------------------------------

int Animator::parameterIndex(std::uint32_t hash, std::string_view name, AnimatorParameterType type,
                             const char* call, bool orTrigger) const {
    if (!m_controller) {
        warnOnce(kWarnNoController, std::string(call) + " without a controller; ignored");
        return -1;
    }
    int i = m_controller->findParameter(hash);
    if (i < 0) {
        warnOnce(kWarnParameter ^ hash,
                 std::string(call) + ": no parameter " + quoted(hash, name) + "; ignored");
        return -1;
    }
    AnimatorParameterType actual = m_controller->parameters()[static_cast<std::size_t>(i)].type;
    bool ok = actual == type || (orTrigger && actual == AnimatorParameterType::Trigger);
    if (!ok) {
        warnOnce(kWarnType ^ hash, std::string(call) + ": parameter " + quoted(hash, name) +
                                       " is " + withArticle(actual) + ", not " + withArticle(type) +
                                       "; ignored");
        return -1;
    }
    return i;
}

bool Animator::hasParameter(std::uint32_t hash) const {
    return m_controller && m_controller->findParameter(hash) >= 0;
}

void Animator::setTriggerValue(std::uint32_t hash, std::string_view name, bool value) {
    int i = parameterIndex(hash, name, AnimatorParameterType::Trigger,
                           value ? "setTrigger" : "resetTrigger");
    if (i >= 0) {
        // A trigger is a bool that stays set until a transition that tests it with If is taken,
        // until it is reset by hand, or until reset restores the default.
        m_params[static_cast<std::size_t>(i)].b = value;
    }
}

void Animator::setBoolValue(std::uint32_t hash, std::string_view name, bool value) {
    int i = parameterIndex(hash, name, AnimatorParameterType::Bool, "setBool");
    if (i >= 0) {
        m_params[static_cast<std::size_t>(i)].b = value;
    }
}

bool Animator::getBoolValue(std::uint32_t hash, std::string_view name) const {
    int i = parameterIndex(hash, name, AnimatorParameterType::Bool, "getBool", true);
    return i >= 0 && m_params[static_cast<std::size_t>(i)].b;
}

void Animator::setIntValue(std::uint32_t hash, std::string_view name, int value) {
    int i = parameterIndex(hash, name, AnimatorParameterType::Int, "setInteger");
    if (i >= 0) {
        m_params[static_cast<std::size_t>(i)].i = value;
    }
}

int Animator::getIntValue(std::uint32_t hash, std::string_view name) const {
    int i = parameterIndex(hash, name, AnimatorParameterType::Int, "getInteger");
    return i >= 0 ? m_params[static_cast<std::size_t>(i)].i : 0;
}

void Animator::setFloatValue(std::uint32_t hash, std::string_view name, float value) {
    int i = parameterIndex(hash, name, AnimatorParameterType::Float, "setFloat");
    if (i >= 0) {
        m_params[static_cast<std::size_t>(i)].f = value;
    }
}

float Animator::getFloatValue(std::uint32_t hash, std::string_view name) const {
    int i = parameterIndex(hash, name, AnimatorParameterType::Float, "getFloat");
    return i >= 0 ? m_params[static_cast<std::size_t>(i)].f : 0.0f;
}

// ---- playback requests and queries ---------------------------------------------

void Animator::request(std::uint32_t stateHash, std::string_view name, int layer, float time,
                       bool fade, float duration, bool fixed) {
    if (!m_controller) {
        warnOnce(kWarnNoController, "play or cross-fade without a controller; ignored");
        return;
    }
    int state = -1;
    if (layer < 0) {
        // A negative layer means "search": the first layer that has the state wins. The loop stops
        // as soon as one is found, leaving layer at its index.
        for (int l = 0; l < layerCount() && state < 0; ++l) {
            state = m_controller->findState(l, stateHash);
            layer = l;
        }
    } else if (layer >= layerCount()) {
        warnOnce(kWarnLayer ^ static_cast<std::uint32_t>(layer),
                 "no layer " + std::to_string(layer) + "; play or cross-fade ignored");
        return;
    } else {
        state = m_controller->findState(layer, stateHash);
    }
    if (state < 0) {
        warnOnce(kWarnState ^ stateHash,
                 "no state " + quoted(stateHash, name) + "; play or cross-fade ignored");
        return;
    }
    if (!std::isfinite(time) || time < 0.0f) {
        time = 0.0f;
    }
    LayerRun& run = m_layers[static_cast<std::size_t>(layer)];
    run.hasRequest = true;
    // A bad duration fades over nothing, which is a play().
    run.request = Request{.state = state,
                          .time = time,
                          .fade = fade,
                          .duration = duration > 0.0f && std::isfinite(duration) ? duration : 0.0f,
                          .fixed = fixed};
}

const AnimatorStateDef& Animator::stateDef(std::size_t layer, int state) const {
    assert(state >= 0);
    return m_controller->layers()[layer].states[static_cast<std::size_t>(state)];
}

AnimatorStateInfo Animator::info(std::size_t layer, const Slot& s) const {
    AnimatorStateInfo i;
    if (s.state < 0) {
        return i;
    }
    const AnimatorStateDef& def = stateDef(layer, s.state);
    i.valid = true;
    i.nameHash = def.hash;
    i.normalizedTime = static_cast<float>(s.time);
    i.length = def.length;
    i.speed = def.speed;
    i.loop = def.loop;
    i.layer = static_cast<int>(layer);
    return i;
}

AnimatorStateInfo Animator::currentStateInfo(int layer) const {
    if (layer < 0 || layer >= layerCount()) {
        return {};
    }
    return info(static_cast<std::size_t>(layer), m_layers[static_cast<std::size_t>(layer)].current);
}

AnimatorStateInfo Animator::nextStateInfo(int layer) const {
    if (!isInTransition(layer)) {
        return {};
    }
    return info(static_cast<std::size_t>(layer), m_layers[static_cast<std::size_t>(layer)].next);
}

bool Animator::isInTransition(int layer) const {
    return layer >= 0 && layer < layerCount() && m_layers[static_cast<std::size_t>(layer)].fading;
}

float Animator::layerWeight(int layer) const {
    return layer >= 0 && layer < layerCount() ? m_layers[static_cast<std::size_t>(layer)].weight
                                              : 0.0f;
}

void Animator::setLayerWeight(int layer, float weight) {
    if (layer < 0 || layer >= layerCount()) {
        warnOnce(kWarnLayer ^ static_cast<std::uint32_t>(layer),
                 "no layer " + std::to_string(layer) + "; weight ignored");
        return;
    }
    m_layers[static_cast<std::size_t>(layer)].weight = clamp01(weight);
}

// ---- evaluation ----------------------------------------------------------------

bool Animator::running(std::uint32_t generation) const {
    // The generation is needed besides the enabled flag because a callback may reset the animator,
    // or disable and re-enable it, and leave it enabled with all its layers replaced.
    return !destroyed() && isActiveAndEnabled() && m_generation == generation;
}

void Animator::evaluate(float dt) {
    if (!m_controller) {
        return;
    }
    m_retired.clear();  // no callback is running now
    // Holds the controller (and so every definition in use) even if a callback
    // replaces it.
    ControllerPtr keep = m_controller;
    std::uint32_t generation = m_generation;
    m_evaluating = true;
    bool ok = true;
    float scaled = dt * m_speed;
    // ok is tested first, so m_layers is not consulted again once a callback has stopped the
    // evaluation. In that case the curves are not applied this frame either.
    for (std::size_t l = 0; ok && l < m_layers.size(); ++l) {
        ok = evaluateLayer(l, scaled, generation);
    }
    if (ok) {
        applyCurves(generation);
    }
    m_evaluating = false;
}

// Calls one hook on each behaviour of the slot's state, in definition order. Returns false if the
// evaluation must stop, and the caller must then leave at once without touching its layer again.
bool Animator::notify(int hook, std::size_t layer, const Slot& s, std::uint32_t generation) {
    auto [begin, end] = m_stateBehaviours[flatState(layer, s.state)];
    if (begin == end) {
        return true;
    }
    // Copied before the first hook runs; the slot is not read after that, since a hook may replace
    // it.
    AnimatorStateInfo i = info(layer, s);
    for (std::size_t b = begin; b < end; ++b) {
        AnimatorBehaviour& behaviour = *m_behaviours[b];
        const char* name = hook == kEnter    ? "onStateEnter"
                           : hook == kUpdate ? "onStateUpdate"
                                             : "onStateExit";
        // An exception is reported and the remaining behaviours still get their call, so one
        // failing script does not stop the animator.
        try {
            switch (hook) {
                case kEnter:
                    behaviour.onStateEnter(*this, i);
                    break;
                case kUpdate:
                    behaviour.onStateUpdate(*this, i);
                    break;
                default:
                    behaviour.onStateExit(*this, i);
                    break;
            }
        } catch (const std::exception& e) {
            reportBehaviourFailure(behaviour, name, e.what());
        } catch (...) {
            reportBehaviourFailure(behaviour, name, "unknown exception");
        }
        // Checked after each hook because the next index into m_behaviours is only good while the
        // controller is unchanged.
        if (!running(generation)) {
            return false;
        }
    }
    return true;
}

void Animator::reportBehaviourFailure(const AnimatorBehaviour& b, const char* hook,
                                      const char* detail) const noexcept {
    try {
        // typeid on the reference yields the concrete behaviour class, so the report names the
        // script, as in "Type.onStateEnter". Building that string can throw, and this runs inside
        // a catch handler.
        reportFailure((typeName(typeid(b)) + "." + hook).c_str(), detail);
    } catch (...) {
        // Out of memory while reporting: nothing more can be said.
    }
}

void Animator::advance(Slot& s, const AnimatorStateDef& state, float dt) const {
    if (state.length > 0.0f) {
        // Time is counted in state lengths, not seconds: 0.5 s at speed 2 in a state 4 s long adds
        // 0.25. It keeps growing past 1, also for states that do not loop.
        s.time += static_cast<double>(dt) * state.speed / state.length;
    } else if (dt > 0.0f && state.speed > 0.0f) {
        // Without a length there is nothing to divide by. Jumping to 1 satisfies an exit time of 1
        // at the first step that moves time forward; max keeps a later start offset.
        s.time = std::max(s.time, 1.0);  // an empty state ends at once
    }
}

bool Animator::fireEvents(std::size_t layer, Slot& s, std::uint32_t generation) {
    // The window runs from the previous time to the present one and excludes its start, so an
    // event on the border of two frames fires once. A state just entered includes the start, or an
    // event at time 0 would be missed.
    double lo = s.prev;
    double hi = s.time;
    bool inclusive = s.startInclusive;
    // Kept for exitTimeReached, which runs later in the frame, when prev has already moved on. All
    // bookkeeping is done before the first message, as the slot may be gone after it.
    s.windowLo = lo;
    s.windowHi = hi;
    s.windowInclusive = inclusive;
    s.prev = hi;
    s.startInclusive = false;
    const AnimatorStateDef& state = stateDef(layer, s.state);
    // Nothing fires while time runs backwards, but the window has still been moved.
    if (state.events.empty() || hi < lo) {
        return true;
    }
    double firstPass = 0.0;
    double lastPass = 0.0;
    if (state.loop) {
        firstPass = std::floor(lo);
        lastPass = std::min(std::floor(hi), firstPass + kMaxLoopsPerFrame);
        if (state.length <= 0.0f) {
            lastPass = firstPass;
        }
    }
    // Passes are the outer loop so that events come in playing order. Looping from 0.9 to 2.1 with
    // events at 0 and 0.5 fires at 1.0, 1.5 and 2.0; 0.5 lies before the window and 2.5 after it.
    for (double pass = firstPass; pass <= lastPass; pass += 1.0) {
        for (std::size_t e = 0; e < state.events.size(); ++e) {
            const AnimationEventDef& ev = state.events[e];
            double at = pass + ev.time;
            if (at > hi || at < lo || (at == lo && !inclusive)) {
                continue;
            }
            if (!object().sendMessage(ev.function, ev.arg)) {
                warnOnce(
                    kWarnEvent ^ nameHash(ev.function),
                    "event '" + ev.function + "' of state '" + state.name + "' found no receiver");
            }
            if (!running(generation)) {
                return false;
            }
        }
    }
    return true;
}

bool Animator::evaluateLayer(std::size_t l, float dt, std::uint32_t generation) {
    // Callbacks below may reset or replace everything; every one is followed by
    // a check of `generation` before `run` is touched again.
    LayerRun& run = m_layers[l];
    // fresh marks a state entered during this evaluation; it gets onStateEnter now and its first
    // onStateUpdate in the next frame.
    run.current.fresh = false;
    run.next.fresh = false;
    if (!run.current.entered) {
        run.current.entered = true;
        run.current.fresh = true;
        if (!notify(kEnter, l, run.current, generation)) {
            return false;
        }
    }

    if (run.hasRequest) {
        // Cleared, and the request copied, before it is carried out: a hook called on the way may
        // make a new request, which must survive for the next evaluation.
        run.hasRequest = false;
        Request r = run.request;
        if (!applyRequest(l, r, generation)) {
            return false;
        }
        // The frame's time belongs to what played before the request. With a step of 0 the new
        // state shows exactly its start time in this frame, and a new fade starts at 0.
        dt = 0.0f;
    }
    advance(run.current, stateDef(l, run.current.state), dt);
    if (!fireEvents(l, run.current, generation)) {
        return false;
    }
    if (run.fading) {
        advance(run.next, stateDef(l, run.next.state), dt);
        if (!fireEvents(l, run.next, generation)) {
            return false;
        }
        run.fadeElapsed += dt;
        // The target becomes current with its time and window intact, and gets no second
        // onStateEnter since it had one when the fade began. With a duration of 0.25 s and steps
        // of 0.1 s the fade ends in the third frame.
        if (run.fadeElapsed >= run.fadeDuration) {
            // Copied because the next line overwrites the slot, while onStateExit still needs its
            // final time.
            Slot old = run.current;
            run.current = run.next;
            run.next = Slot{};
            run.fading = false;
            if (!notify(kExit, l, old, generation)) {
                return false;
            }
        }
    }

    if (!run.current.fresh && !notify(kUpdate, l, run.current, generation)) {
        return false;
    }
    if (run.fading && !run.next.fresh && !notify(kUpdate, l, run.next, generation)) {
        return false;
    }
    // Transitions are not looked at during a fade, so only a request can interrupt one. When a
    // fade ended above, the new current state is already checked in this same frame.
    if (!run.fading) {
        return checkTransitions(l, generation);
    }
    return true;
}

Animator::Slot Animator::enteredSlot(int state, double time) {
    Slot s;
    s.state = state;
    s.time = time;
    // With prev equal to time the first window is a single point, and startInclusive makes an
    // event exactly at the start time fire.
    s.prev = time;
    s.startInclusive = true;
    s.entered = true;
    s.fresh = true;
    s.windowLo = s.windowHi = time;
    return s;
}

bool Animator::applyRequest(std::size_t l, const Request& r, std::uint32_t generation) {
    LayerRun& run = m_layers[l];
    bool play = !r.fade;
    if (!play && run.fading) {
        // Complete the running cross-fade first: the new one starts from its target.
        Slot old = run.current;
        run.current = run.next;
        run.next = Slot{};
        run.fading = false;
        if (!notify(kExit, l, old, generation)) {
            return false;
        }
    }
    float seconds = r.duration;
    if (!play && !r.fixed) {
        // A duration that is not fixed is a fraction of the current state's length: 0.25 of a 2 s
        // state is 0.5 s. It is worked out after the old fade was completed, so the length is that
        // of the state now being left.
        seconds = r.duration * stateDef(l, run.current.state).length;
    }
    if (play || !(seconds > 0.0f)) {
        // Playing the state that is already current only moves its time; no exit or enter hook is
        // called. A cross-fade over nothing to the same state does leave it and enter it again.
        if (!run.fading && run.current.state == r.state && play) {
            run.current.time = run.current.prev = r.time;
            run.current.startInclusive = false;
            return true;
        }
        Slot oldCurrent = run.current;
        Slot oldNext = run.next;
        bool wasFading = run.fading;
        // The layer is put in its new form before any hook runs, so a hook that asks for the
        // current state sees the new one. Exits come first, the old fade target's second, then the
        // enter.
        run.current = enteredSlot(r.state, r.time);
        run.next = Slot{};
        run.fading = false;
        if (!notify(kExit, l, oldCurrent, generation)) {
            return false;
        }
        if (wasFading && !notify(kExit, l, oldNext, generation)) {
            return false;
        }
        return notify(kEnter, l, m_layers[l].current, generation);
    }
    run.next = enteredSlot(r.state, r.time);
    run.fading = true;
    run.fadeElapsed = 0.0f;
    run.fadeDuration = seconds;
    return notify(kEnter, l, run.next, generation);
}

bool Animator::conditionsHold(const AnimatorTransitionDef& t) const {
    const auto& params = m_controller->parameters();
    // All conditions must hold, and an empty list does. A transition without conditions or exit
    // time is therefore taken at the first check.
    for (const AnimatorConditionDef& c : t.conditions) {
        const ParamValue& v = m_params[static_cast<std::size_t>(c.parameter)];
        bool isInt =
            params[static_cast<std::size_t>(c.parameter)].type == AnimatorParameterType::Int;
        bool holds = false;
        switch (c.mode) {
            case AnimatorConditionMode::If:
                holds = v.b;
                break;
            case AnimatorConditionMode::IfNot:
                holds = !v.b;
                break;
            case AnimatorConditionMode::Equals:
                // Floats are compared exactly here, so Equals suits values that were set directly
                // rather than computed.
                holds = isInt ? v.i == c.intValue : v.f == c.floatValue;
                break;
            case AnimatorConditionMode::NotEqual:
                holds = isInt ? v.i != c.intValue : v.f != c.floatValue;
                break;
            case AnimatorConditionMode::Greater:
                holds = isInt ? v.i > c.intValue : v.f > c.floatValue;
                break;
            case AnimatorConditionMode::Less:
                holds = isInt ? v.i < c.intValue : v.f < c.floatValue;
                break;
        }
        if (!holds) {
            return false;
        }
    }
    return true;
}

bool Animator::exitTimeReached(const Slot& s, const AnimatorStateDef& state, float exitTime) const {
    if (state.loop && exitTime < 1.0f) {
        // Looping: the exit time comes round once per pass.
        double pass = std::floor(s.windowHi - exitTime);
        if (pass < 0.0) {
            return false;
        }
        double at = pass + exitTime;
        return s.windowInclusive ? at >= s.windowLo : at > s.windowLo;
    }
    // Without the loop rule this stays true once reached, so a transition whose conditions come
    // true later is still taken. A looping state with an exit time of 1 or more also lands here
    // and compares total time.
    return s.time >= static_cast<double>(exitTime);
}

bool Animator::checkTransitions(std::size_t l, std::uint32_t generation) {
    const AnimatorLayerDef& layer = m_controller->layers()[l];
    const Slot& current = m_layers[l].current;
    const AnimatorStateDef& state = stateDef(l, current.state);
    // Any-state transitions come before the state's own, and within a list the first match wins,
    // so definition order is priority. At most one transition starts per layer and frame.
    for (const AnimatorTransitionDef& t : layer.anyState) {
        // Without this test an any-state transition whose condition stays true would restart its
        // own target again and again.
        if (t.target == current.state && !t.canTransitionToSelf) {
            continue;
        }
        if ((!t.hasExitTime || exitTimeReached(current, state, t.exitTime)) && conditionsHold(t)) {
            return startTransition(l, t, generation);
        }
    }
    for (const AnimatorTransitionDef& t : state.transitions) {
        if ((!t.hasExitTime || exitTimeReached(current, state, t.exitTime)) && conditionsHold(t)) {
            return startTransition(l, t, generation);
        }
    }
    return true;
}

bool Animator::startTransition(std::size_t l, const AnimatorTransitionDef& t,
                               std::uint32_t generation) {
    for (const AnimatorConditionDef& c : t.conditions) {
        // Only the triggers tested with If by the transition actually taken are used up; others
        // stay set for later. This happens before the hooks, so a trigger set again in onStateExit
        // or onStateEnter is not lost.
        if (c.mode == AnimatorConditionMode::If &&
            m_controller->parameters()[static_cast<std::size_t>(c.parameter)].type ==
                AnimatorParameterType::Trigger) {
            m_params[static_cast<std::size_t>(c.parameter)].b = false;
        }
    }
    LayerRun& run = m_layers[l];
    float seconds =
        t.normalizedDuration ? t.duration * stateDef(l, run.current.state).length : t.duration;
    // Written as a negation so that NaN counts as no fade as well. A normalized duration also ends
    // up here when the state left has no length.
    if (!(seconds > 0.0f)) {
        Slot old = run.current;
        run.current = enteredSlot(t.target, t.offset);
        if (!notify(kExit, l, old, generation)) {
            return false;
        }
        return notify(kEnter, l, m_layers[l].current, generation);
    }
    // Both states run from now on. The fade has elapsed 0, so curves they share still show the old
    // state's value this frame.
    run.next = enteredSlot(t.target, t.offset);
    run.fading = true;
    run.fadeElapsed = 0.0f;
    run.fadeDuration = seconds;
    return notify(kEnter, l, run.next, generation);
}

// ---- curves ----------------------------------------------------------------------

void Animator::applyCurves(std::uint32_t generation) {
    if (m_bindings.empty()) {
        return;
    }
    const auto& layers = m_controller->layers();
    for (std::size_t l = 0; l < m_layers.size(); ++l) {
        const LayerRun& run = m_layers[l];
        if (!(run.weight > 0.0f)) {
            continue;
        }
        float fade = run.fading && run.fadeDuration > 0.0f
                         ? clamp01(run.fadeElapsed / run.fadeDuration)
                         : 0.0f;
        const Slot* slots[2] = {&run.current, run.fading ? &run.next : nullptr};
        for (int k = 0; k < 2; ++k) {
            const Slot* s = slots[k];
            if (s == nullptr || s->state < 0) {
                continue;
            }
            const AnimatorStateDef& state = layers[l].states[static_cast<std::size_t>(s->state)];
            // Loops wrap, so 2.25 samples at 0.25; other states hold their end, so 3.0 samples at
            // 1.
            double t = state.loop && state.length > 0.0f ? s->time - std::floor(s->time)
                                                         : std::min(s->time, 1.0);
            std::size_t base = m_stateCurves[flatState(l, s->state)];
            for (std::size_t c = 0; c < state.curves.size(); ++c) {
                int b = m_curveBindings[base + c];
                if (b < 0) {
                    continue;
                }
                Binding& bd = m_bindings[static_cast<std::size_t>(b)];
                float v = state.curves[c].evaluate(static_cast<float>(t));
                // Slot 0 is the state being left and slot 1 the fade target: 0 and 10 at a fade of
                // 0.3 give 3. A property animated by only one of the two takes that value in full,
                // since there is nothing to blend with.
                if (k == 1 && bd.layerHas) {
                    bd.layerValue = lerp(bd.layerValue, v, fade);
                } else {
                    bd.layerValue = v;
                }
                bd.layerHas = true;
            }
        }
        for (Binding& bd : m_bindings) {
            if (bd.layerHas) {
                // The first layer to animate a property sets it outright, whatever its weight;
                // later ones pull the result towards their own value. A 4 with weight 0.25 over a
                // 2 gives 2.5.
                bd.value = bd.has ? lerp(bd.value, bd.layerValue, run.weight) : bd.layerValue;
                bd.has = true;
                // Cleared for the next layer, which must not take this value for the outgoing
                // state of its own fade.
                bd.layerHas = false;
            }
        }
    }

    for (Binding& bd : m_bindings) {
        if (!bd.has) {
            continue;
        }
        bd.has = false;
        Node& node = m_nodes[static_cast<std::size_t>(bd.node)];
        SceneObject* o = node.object.get();
        if (o == nullptr) {
            continue;
        }
        switch (bd.property) {
            case AnimatedProperty::PositionX:
            case AnimatedProperty::PositionY:
            case AnimatedProperty::PositionZ: {
                // Read, change one axis, write back: each axis has its own binding, so the other
                // two must keep what they have.
                Vec3 p = o->localPosition();
                p[static_cast<int>(bd.property) - static_cast<int>(AnimatedProperty::PositionX)] =
                    bd.value;
                o->setLocalPosition(p);
                break;
            }
            case AnimatedProperty::ScaleX:
            case AnimatedProperty::ScaleY:
            case AnimatedProperty::ScaleZ: {
                Vec3 sc = o->localScale();
                sc[static_cast<int>(bd.property) - static_cast<int>(AnimatedProperty::ScaleX)] =
                    bd.value;
                o->setLocalScale(sc);
                break;
            }
            case AnimatedProperty::EulerX:
            case AnimatedProperty::EulerY:
            case AnimatedProperty::EulerZ: {
                if (!node.eulerDirty) {
                    node.eulerDirty = true;
                    // Reusing the angles last written avoids the quaternion round
                    // trip, which may rewrite (say) a pitch of 120 as another
                    // triple and so disturb the axes no curve animates.
                    node.euler = node.hasLast && o->localRotation() == node.lastRotation
                                     ? node.lastEuler
                                     : o->localEulerAngles();
                }
                // Angles are gathered per node and written together after this loop. Writing after
                // each axis would read the others back through a quaternion every time.
                node.euler[static_cast<int>(bd.property) -
                           static_cast<int>(AnimatedProperty::EulerX)] = bd.value;
                break;
            }
            case AnimatedProperty::GroupAlpha:
            case AnimatedProperty::ComponentFloat:
                for (std::size_t i = bd.targetsBegin; i < bd.targetsEnd; ++i) {
                    if (!m_targets[i].component) {
                        continue;
                    }
                    if (bd.property == AnimatedProperty::GroupAlpha) {
                        m_targets[i].properties->setAnimatedGroupAlpha(bd.value);
                    } else {
                        m_targets[i].properties->setAnimatedFloat(*bd.floatName, bd.value);
                    }
                    // The setters run component code, which may disable this animator or rebind
                    // it; a rebind rebuilds the vectors being walked here.
                    if (!running(generation)) {
                        return;
                    }
                }
                break;
        }
    }
    for (Node& node : m_nodes) {
        if (node.eulerDirty) {
            node.eulerDirty = false;
            if (SceneObject* o = node.object.get()) {
                o->setLocalEulerAngles(node.euler);
                node.lastEuler = node.euler;
                // Read back after the write, so next frame's equality test compares with what the
                // object really holds. If something else has turned the object since, the test
                // fails and its actual angles are used.
                node.lastRotation = o->localRotation();
                node.hasLast = true;
            }
        }
    }
}

}  // namespace engine
