/*
 * Turns a JSON text into an AnimationController and answers lookups on the finished data. Both
 * entry points end in a parser made for that one call, which fills a private controller and hands
 * it out only if the whole document was accepted. It reads parameters first, then the states of
 * each layer, then the transitions, because transitions are stored as indices into those lists.
 * Reading helpers return false on the first problem after recording a message, and that false
 * travels straight back up to be logged. After loading, states and parameters are found by name
 * hash and curves are sampled by time.
 */
#include "engine/animation_controller.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <nlohmann/json.hpp>

#include "engine/log.h"

namespace engine {

using Json = nlohmann::json;

// Relies on keys being in ascending time, which the parser enforces. With keys (0, 0) and (1, 2),
// t = 0.25 gives 0.5.
float AnimationCurveDef::evaluate(float t) const {
    if (keys.empty()) {
        return 0.0f;
    }
    // Clamping at both ends also leaves the search below with a key on each side of t.
    if (t <= keys.front().x) {
        return keys.front().y;
    }
    if (t >= keys.back().x) {
        return keys.back().y;
    }
    // Finds the first key later than t, so b lies after t and a at or before it. Where two keys
    // share a time the later one wins: with (0, 0), (0.5, 1), (0.5, 3), (1, 3), t = 0.5 makes a
    // the key with value 3, while a t just below 0.5 still approaches 1. That is how a curve can
    // jump.
    auto hi = std::upper_bound(keys.begin(), keys.end(), t,
                               [](float v, const Vec2& k) { return v < k.x; });
    const Vec2& b = *hi;
    const Vec2& a = *(hi - 1);
    float span = b.x - a.x;
    return span > 0.0f ? lerp(a.y, b.y, (t - a.x) / span) : b.y;
}

// Linear search. The first match is the only one, since the parser refuses two parameters with
// equal hashes.
int AnimationController::findParameter(std::uint32_t hash) const {
    for (std::size_t i = 0; i < m_parameters.size(); ++i) {
        if (m_parameters[i].hash == hash) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Hashes are unique only within a layer, so the layer has to be given. An index outside the layer
// list gives the same -1 as an unknown hash.
int AnimationController::findState(int layer, std::uint32_t hash) const {
    if (layer < 0 || static_cast<std::size_t>(layer) >= m_layers.size()) {
        return -1;
    }
    const auto& states = m_layers[static_cast<std::size_t>(layer)].states;
    for (std::size_t i = 0; i < states.size(); ++i) {
        if (states[i].hash == hash) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

// Reads one controller document. Stops at the first problem and keeps a message
// that says where it is: the source, then the layer, state and transition.
class AnimationControllerParser {
  public:
    explicit AnimationControllerParser(std::string_view source) : m_source(source) {}

    AnimationControllerLoad run(std::string_view text) {
        // The last argument turns exceptions off: malformed text comes back as a discarded value,
        // which is tested before anything else.
        Json doc = Json::parse(text.begin(), text.end(), nullptr, false);
        if (doc.is_discarded()) {
            fail("not valid JSON");
        } else if (!doc.is_object()) {
            fail("the document must be a JSON object");
        } else {
            // The constructor is private and open to this class as a friend. std::make_shared
            // would call it from outside that friendship, hence the plain new.
            auto c = std::shared_ptr<AnimationController>(new AnimationController());
            c->m_source = m_source;
            // Set before reading so that a "name" in the document replaces it. A source of
            // "data/hands.json" gives "hands".
            c->m_name = std::filesystem::path(m_source).stem().string();
            // On failure the partly filled controller is dropped here, so callers get a complete
            // one or none.
            if (readController(doc, *c)) {
                return {std::move(c), {}};
            }
        }
        Log::write("AnimationController: " + m_error);
        return {nullptr, m_error};
    }

  private:
    // Returns false so that a caller can report and leave in one statement. The prefix is whatever
    // m_where holds at that moment, so it must be set before a check that may fail. A result reads
    // like "hands.json: layer 'Base' state 'Idle': negative speed".
    bool fail(const std::string& problem) {
        m_error = m_source;
        if (!m_where.empty()) {
            m_error += ": " + m_where;
        }
        m_error += ": " + problem;
        return false;
    }

    // Optional typed fields: absent leaves `out` as it is.
    bool readString(const Json& obj, const char* key, std::string& out, bool required = false) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            // With `required`, absence is an error; an empty string still passes, so callers that
            // need text test for it themselves.
            return required ? fail(std::string("missing \"") + key + "\"") : true;
        }
        if (!it->is_string()) {
            return fail(std::string("\"") + key + "\" must be a string");
        }
        out = it->get<std::string>();
        return true;
    }
    // Checks type and finiteness only. Limits such as "not negative" belong to the caller.
    bool readNumber(const Json& obj, const char* key, float& out) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            return true;
        }
        if (!it->is_number()) {
            return fail(std::string("\"") + key + "\" must be a number");
        }
        out = it->get<float>();
        // A JSON number can be valid as a double and still be too large for a float, such as
        // 1e300.
        if (!std::isfinite(out)) {
            return fail(std::string("\"") + key + "\" must be finite");
        }
        return true;
    }
    bool readBool(const Json& obj, const char* key, bool& out) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            return true;
        }
        if (!it->is_boolean()) {
            return fail(std::string("\"") + key + "\" must be true or false");
        }
        out = it->get<bool>();
        return true;
    }
    // A null result has two meanings: the key is absent and `ok` is untouched, or it is not an
    // array and `ok` is now false. `ok` is never set to true here, so the caller must start it as
    // true and test it afterwards.
    const Json* readArray(const Json& obj, const char* key, bool& ok) {
        auto it = obj.find(key);
        if (it == obj.end()) {
            return nullptr;
        }
        if (!it->is_array()) {
            ok = fail(std::string("\"") + key + "\" must be an array");
            return nullptr;
        }
        // Points into the document itself, which run keeps alive until reading is over.
        return &*it;
    }

    // The order matters: conditions look their parameter up in c.m_parameters, so that list must
    // be complete before any transition is read.
    bool readController(const Json& doc, AnimationController& c) {
        if (!readString(doc, "name", c.m_name)) {
            return false;
        }
        bool ok = true;
        if (const Json* params = readArray(doc, "parameters", ok)) {
            for (const Json& p : *params) {
                if (!readParameter(p, c)) {
                    return false;
                }
            }
        }
        if (!ok) {
            return false;
        }
        const Json* layers = readArray(doc, "layers", ok);
        if (!ok) {
            return false;
        }
        if (layers == nullptr || layers->empty()) {
            return fail("needs at least one layer in \"layers\"");
        }
        // States first, in every layer, so that transitions can name any of them.
        for (std::size_t i = 0; i < layers->size(); ++i) {
            if (!readLayerStates((*layers)[i], i, c)) {
                return false;
            }
        }
        for (std::size_t i = 0; i < layers->size(); ++i) {
            // readLayerStates appends one layer for each JSON entry it accepts, so index i means
            // the same layer in both lists. The layer list no longer grows in this pass, which
            // keeps the reference valid.
            if (!readLayerTransitions((*layers)[i], c.m_layers[i], c)) {
                return false;
            }
        }
        m_where.clear();
        return true;
    }

    bool readParameter(const Json& p, AnimationController& c) {
        m_where = "parameter";
        if (!p.is_object()) {
            return fail("must be an object");
        }
        AnimatorParameterDef def;
        if (!readString(p, "name", def.name, true)) {
            return false;
        }
        // From here on messages can name the parameter, even the one for an empty name.
        m_where = "parameter '" + def.name + "'";
        if (def.name.empty()) {
            return fail("the name is empty");
        }
        std::string type;
        if (!readString(p, "type", type, true)) {
            return false;
        }
        auto dflt = p.find("default");
        bool hasDefault = dflt != p.end();
        if (type == "trigger") {
            def.type = AnimatorParameterType::Trigger;
            if (hasDefault) {
                // Even a default of false is refused for a trigger.
                return fail("a trigger has no default");
            }
        } else if (type == "bool") {
            def.type = AnimatorParameterType::Bool;
            if (hasDefault && !dflt->is_boolean()) {
                return fail("wrong type: the default of a bool must be true or false");
            }
            def.defaultBool = hasDefault && dflt->get<bool>();
        } else if (type == "int") {
            def.type = AnimatorParameterType::Int;
            // The JSON spelling decides: 3 is an integer and 3.0 is not. A float parameter accepts
            // both.
            if (hasDefault && !dflt->is_number_integer()) {
                return fail("wrong type: the default of an int must be an integer");
            }
            def.defaultInt = hasDefault ? dflt->get<int>() : 0;
        } else if (type == "float") {
            def.type = AnimatorParameterType::Float;
            if (hasDefault && !dflt->is_number()) {
                return fail("wrong type: the default of a float must be a number");
            }
            def.defaultFloat = hasDefault ? dflt->get<float>() : 0.0f;
        } else {
            return fail("unknown type \"" + type + "\" (trigger, bool, int or float)");
        }
        def.hash = nameHash(def.name);
        // Lookups go by hash alone, so a second parameter with the same hash could never be found.
        // Names are compared first because equal names also have equal hashes and deserve the
        // plainer message.
        for (const auto& other : c.m_parameters) {
            if (other.name == def.name) {
                return fail("duplicate parameter name");
            }
            if (other.hash == def.hash) {
                return fail("its name hash equals that of parameter '" + other.name + "'");
            }
        }
        c.m_parameters.push_back(std::move(def));
        return true;
    }

    bool readLayerStates(const Json& l, std::size_t index, AnimationController& c) {
        m_where = "layer " + std::to_string(index);
        if (!l.is_object()) {
            return fail("must be an object");
        }
        AnimatorLayerDef layer;
        // The fallback name takes part in the duplicate check too: an unnamed layer at index 1
        // clashes with an earlier one explicitly called "Layer 1".
        layer.name = "Layer " + std::to_string(index);
        if (!readString(l, "name", layer.name)) {
            return false;
        }
        m_where = "layer '" + layer.name + "'";
        for (const auto& other : c.m_layers) {
            if (other.name == layer.name) {
                return fail("duplicate layer name");
            }
        }
        if (!readNumber(l, "weight", layer.weight)) {
            return false;
        }
        if (layer.weight < 0.0f || layer.weight > 1.0f) {
            return fail("\"weight\" must be in [0, 1]");
        }
        bool ok = true;
        const Json* states = readArray(l, "states", ok);
        if (!ok) {
            return false;
        }
        if (states == nullptr || states->empty()) {
            return fail("has no states");
        }
        for (const Json& s : *states) {
            if (!readState(s, layer)) {
                return false;
            }
            // readState leaves m_where on the state it read. Put it back so that the checks on the
            // default state name the layer alone.
            m_where = "layer '" + layer.name + "'";
        }
        std::string defaultName;
        if (!readString(l, "defaultState", defaultName, true)) {
            // fail builds its message anew, so this one replaces the message readString has just
            // left.
            return fail("missing default state (\"defaultState\")");
        }
        // Possible only now that layer.states is filled, so the default may be any state of the
        // layer, whatever its position.
        int d = stateIndex(layer, defaultName);
        if (d < 0) {
            return fail("default state '" + defaultName + "' is not a state of this layer");
        }
        layer.defaultState = d;
        c.m_layers.push_back(std::move(layer));
        return true;
    }

    // Resolves names from the document, for default states and transition targets. It compares the
    // names themselves, not their hashes, and gives -1 for an unknown one, which both callers turn
    // into an error.
    static int stateIndex(const AnimatorLayerDef& layer, const std::string& name) {
        for (std::size_t i = 0; i < layer.states.size(); ++i) {
            if (layer.states[i].name == name) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }

    // Reads everything about a state except its transitions: their targets may be states further
    // down the list, so readLayerTransitions adds them later. The state joins the layer only when
    // all the rest has been accepted.
    bool readState(const Json& s, AnimatorLayerDef& layer) {
        if (!s.is_object()) {
            return fail("a state must be an object");
        }
        AnimatorStateDef state;
        if (!readString(s, "name", state.name, true)) {
            return false;
        }
        m_where = "layer '" + layer.name + "' state '" + state.name + "'";
        if (state.name.empty()) {
            return fail("the name is empty");
        }
        state.hash = nameHash(state.name);
        // Only this layer is searched, so two layers may each have a state called "Idle".
        for (const auto& other : layer.states) {
            if (other.name == state.name) {
                return fail("duplicate state name");
            }
            if (other.hash == state.hash) {
                return fail("its name hash equals that of state '" + other.name + "'");
            }
        }
        if (!readNumber(s, "length", state.length) || !readNumber(s, "speed", state.speed) ||
            !readBool(s, "loop", state.loop)) {
            return false;
        }
        // Zero is let through for both length and speed; only negative values are refused.
        if (state.length < 0.0f) {
            return fail("negative length");
        }
        if (state.speed < 0.0f) {
            return fail("negative speed");
        }
        bool ok = true;
        if (const Json* list = readArray(s, "behaviours", ok)) {
            for (const Json& b : *list) {
                if (!b.is_string() || b.get<std::string>().empty()) {
                    return fail("\"behaviours\" must list factory names");
                }
                state.behaviours.push_back(b.get<std::string>());
            }
        }
        // Once `ok` is false the remaining lists are skipped, so the message kept is that of the
        // first bad one. The test of `ok` after the lists then ends the read.
        if (const Json* list = ok ? readArray(s, "events", ok) : nullptr) {
            for (const Json& e : *list) {
                if (!readEvent(e, state)) {
                    return false;
                }
            }
            // Insertion by time keeps the authored order of ties. (Not
            // std::stable_sort: its buffer comes from nothrow operator new,
            // which the allocation-counting test builds do not replace.)
            auto& ev = state.events;
            for (auto it = ev.begin(); it != ev.end(); ++it) {
                // Everything before `it` is already sorted. upper_bound gives the first event with
                // a later time, so an equal one goes behind those already there. For times 0.5,
                // 0.2, 0.5 the 0.2 moves to the front and the last 0.5 stays where it is.
                auto to = std::upper_bound(
                    ev.begin(), it, it->time,
                    [](float t, const AnimationEventDef& e) { return t < e.time; });
                // Moves the event at `it` to `to` and shifts those between one place right. When
                // the two are equal nothing changes, and the size never does, so the iterators
                // stay valid.
                std::rotate(to, it, it + 1);
            }
        }
        if (const Json* list = ok ? readArray(s, "curves", ok) : nullptr) {
            for (const Json& cv : *list) {
                if (!readCurve(cv, state)) {
                    return false;
                }
            }
        }
        if (!ok) {
            return false;
        }
        layer.states.push_back(std::move(state));
        return true;
    }

    bool readEvent(const Json& e, AnimatorStateDef& state) {
        if (!e.is_object()) {
            return fail("an event must be an object");
        }
        AnimationEventDef ev;
        if (!readString(e, "function", ev.function, true)) {
            return false;
        }
        if (ev.function.empty()) {
            return fail("an event has an empty \"function\"");
        }
        auto t = e.find("time");
        if (t == e.end() || !t->is_number()) {
            return fail("event '" + ev.function + "' needs a numeric \"time\"");
        }
        ev.time = t->get<float>();
        // Written as a negated range so that a NaN, which fails every comparison, would be refused
        // as well.
        if (!(ev.time >= 0.0f && ev.time <= 1.0f)) {
            return fail("event '" + ev.function + "' time must be in [0, 1]");
        }
        // The integer test must come before the general number test, which is also true for
        // integers. So 3 is stored as an int and 3.0 as a float. A null, an array or an object is
        // refused; without the key ev.arg keeps its initial value.
        if (auto a = e.find("arg"); a != e.end()) {
            if (a->is_boolean()) {
                ev.arg = a->get<bool>();
            } else if (a->is_number_integer()) {
                ev.arg = a->get<int>();
            } else if (a->is_number()) {
                ev.arg = a->get<float>();
            } else if (a->is_string()) {
                ev.arg = a->get<std::string>();
            } else {
                return fail("event '" + ev.function +
                            "' \"arg\" must be a bool, a number or a string");
            }
        }
        state.events.push_back(std::move(ev));
        return true;
    }

    // The whole name must match, including case. An unknown name gives nullopt, which readCurve
    // reports.
    static std::optional<AnimatedProperty> propertyByName(std::string_view n) {
        static constexpr std::pair<std::string_view, AnimatedProperty> kNames[] = {
            {"localPosition.x", AnimatedProperty::PositionX},
            {"localPosition.y", AnimatedProperty::PositionY},
            {"localPosition.z", AnimatedProperty::PositionZ},
            {"localEulerAngles.x", AnimatedProperty::EulerX},
            {"localEulerAngles.y", AnimatedProperty::EulerY},
            {"localEulerAngles.z", AnimatedProperty::EulerZ},
            {"localScale.x", AnimatedProperty::ScaleX},
            {"localScale.y", AnimatedProperty::ScaleY},
            {"localScale.z", AnimatedProperty::ScaleZ},
            {"groupAlpha", AnimatedProperty::GroupAlpha},
            {"float", AnimatedProperty::ComponentFloat},
        };
        for (const auto& [name, prop] : kNames) {
            if (name == n) {
                return prop;
            }
        }
        return std::nullopt;
    }

    bool readCurve(const Json& cv, AnimatorStateDef& state) {
        if (!cv.is_object()) {
            return fail("a curve must be an object");
        }
        AnimationCurveDef curve;
        std::string prop;
        if (!readString(cv, "path", curve.path) || !readString(cv, "property", prop, true)) {
            return false;
        }
        // Extra context for messages, since m_where still names only the state. For a component
        // float the name is added once it is known, as several such curves can share a path.
        std::string what = "curve '" + curve.path + "' " + prop;
        auto p = propertyByName(prop);
        if (!p) {
            return fail(what + ": unknown property");
        }
        curve.property = *p;
        // "float" alone does not say which value to drive, so "name" is required for it. For other
        // properties a "name" is not read.
        if (curve.property == AnimatedProperty::ComponentFloat) {
            if (!readString(cv, "name", curve.floatName, true)) {
                return false;
            }
            what += " '" + curve.floatName + "'";
        }
        auto keys = cv.find("keys");
        if (keys == cv.end() || !keys->is_array() || keys->empty()) {
            return fail(what + ": needs a non-empty \"keys\" array");
        }
        for (const Json& k : *keys) {
            if (!k.is_array() || k.size() != 2 || !k[0].is_number() || !k[1].is_number()) {
                return fail(what + ": a key must be [time, value]");
            }
            Vec2 key(k[0].get<float>(), k[1].get<float>());
            if (!(key.x >= 0.0f && key.x <= 1.0f) || !std::isfinite(key.y)) {
                return fail(what + ": key time must be in [0, 1] and the value finite");
            }
            // Only a step backwards is refused. Equal times are allowed and make the curve jump,
            // as evaluate picks the later key.
            if (!curve.keys.empty() && key.x < curve.keys.back().x) {
                return fail(what + ": keys must be in ascending time");
            }
            curve.keys.push_back(key);
        }
        state.curves.push_back(std::move(curve));
        return true;
    }

    // Second pass over a layer. It needs the states already stored, and adds to them the
    // transitions of each state and those from any state.
    bool readLayerTransitions(const Json& l, AnimatorLayerDef& layer,
                              const AnimationController& c) {
        // The iterator needs no test: readLayerStates has already accepted this same object, which
        // takes a non-empty "states" array.
        const Json& states = *l.find("states");
        // readState appended one state for each JSON entry in order, so the same i addresses both
        // lists.
        for (std::size_t i = 0; i < layer.states.size(); ++i) {
            AnimatorStateDef& state = layer.states[i];
            // Kept in its own variable because readTransition overwrites m_where, and each
            // transition's position is built from this unchanged prefix.
            std::string where = "layer '" + layer.name + "' state '" + state.name + "'";
            m_where = where;
            bool ok = true;
            if (const Json* list = readArray(states[i], "transitions", ok)) {
                for (const Json& t : *list) {
                    AnimatorTransitionDef def;
                    if (!readTransition(t, where, layer, c, false, def)) {
                        return false;
                    }
                    state.transitions.push_back(std::move(def));
                }
            }
            if (!ok) {
                return false;
            }
        }
        std::string where = "layer '" + layer.name + "' any state";
        m_where = where;
        bool ok = true;
        if (const Json* list = readArray(l, "anyState", ok)) {
            for (const Json& t : *list) {
                AnimatorTransitionDef def;
                if (!readTransition(t, where, layer, c, true, def)) {
                    return false;
                }
                layer.anyState.push_back(std::move(def));
            }
        }
        return ok;
    }

    // Fills `def` from one transition, with the target looked up only among the states of `layer`.
    // `anyState` affects a single rule, the one on "canTransitionToSelf".
    bool readTransition(const Json& t, const std::string& where, const AnimatorLayerDef& layer,
                        const AnimationController& c, bool anyState, AnimatorTransitionDef& def) {
        m_where = where + " transition";
        if (!t.is_object()) {
            return fail("must be an object");
        }
        std::string to;
        if (!readString(t, "to", to, true)) {
            return false;
        }
        m_where = where + " transition to '" + to + "'";
        def.target = stateIndex(layer, to);
        if (def.target < 0) {
            return fail("unknown state '" + to + "'");
        }
        // Presence is recorded apart from the value, because an exit time of 0 is not the same as
        // having none. Values above 1 are accepted.
        if (t.contains("exitTime")) {
            def.hasExitTime = true;
            if (!readNumber(t, "exitTime", def.exitTime)) {
                return false;
            }
            if (def.exitTime < 0.0f) {
                return fail("negative \"exitTime\"");
            }
        }
        if (t.contains("duration") && t.contains("normalizedDuration")) {
            return fail("give \"duration\" or \"normalizedDuration\", not both");
        }
        if (t.contains("normalizedDuration")) {
            // Both spellings store their number in def.duration, and this flag is the only record
            // of its unit.
            def.normalizedDuration = true;
            if (!readNumber(t, "normalizedDuration", def.duration)) {
                return false;
            }
        } else if (!readNumber(t, "duration", def.duration)) {
            return false;
        }
        if (def.duration < 0.0f) {
            return fail("negative duration");
        }
        if (!readNumber(t, "offset", def.offset)) {
            return false;
        }
        if (def.offset < 0.0f) {
            return fail("negative \"offset\"");
        }
        // The key itself is refused on a state's own transition, even when its value is false.
        if (t.contains("canTransitionToSelf") && !anyState) {
            return fail("\"canTransitionToSelf\" applies to any-state transitions only");
        }
        if (!readBool(t, "canTransitionToSelf", def.canTransitionToSelf)) {
            return false;
        }
        bool ok = true;
        if (const Json* list = readArray(t, "conditions", ok)) {
            for (const Json& cond : *list) {
                if (!readCondition(cond, c, def)) {
                    return false;
                }
            }
        }
        if (!ok) {
            return false;
        }
        // With neither, nothing would say when to leave the state. An "exitTime" of 0 is enough to
        // satisfy this.
        if (def.conditions.empty() && !def.hasExitTime) {
            return fail("needs a condition or an exit time");
        }
        return true;
    }

    // Stores the parameter as an index, which stays right because the parameter list is complete
    // and no longer changes. The parameter's type then decides which modes are allowed and which
    // value field is filled.
    bool readCondition(const Json& cond, const AnimationController& c, AnimatorTransitionDef& def) {
        if (!cond.is_object()) {
            return fail("a condition must be an object");
        }
        std::string param;
        std::string mode;
        if (!readString(cond, "parameter", param, true) || !readString(cond, "mode", mode, true)) {
            return false;
        }
        int index = -1;
        // Runs on after a match, which is harmless as parameter names are unique.
        for (std::size_t i = 0; i < c.m_parameters.size(); ++i) {
            if (c.m_parameters[i].name == param) {
                index = static_cast<int>(i);
            }
        }
        if (index < 0) {
            return fail("unknown parameter '" + param + "' in a condition");
        }
        AnimatorConditionDef cd;
        cd.parameter = index;
        AnimatorParameterType type = c.m_parameters[static_cast<std::size_t>(index)].type;
        bool flag = type == AnimatorParameterType::Bool || type == AnimatorParameterType::Trigger;
        std::string what = "condition on '" + param + "'";
        // These modes test the flag itself, so a "value" given with them is not read.
        if (mode == "if" || mode == "ifNot") {
            if (!flag) {
                return fail(what + ": wrong type: \"" + mode +
                            "\" needs a bool or trigger parameter");
            }
            cd.mode = mode == "if" ? AnimatorConditionMode::If : AnimatorConditionMode::IfNot;
        } else if (mode == "equals" || mode == "notEqual" || mode == "greater" || mode == "less") {
            if (flag) {
                return fail(what + ": wrong type: \"" + mode +
                            "\" needs an int or float parameter");
            }
            cd.mode = mode == "equals"     ? AnimatorConditionMode::Equals
                      : mode == "notEqual" ? AnimatorConditionMode::NotEqual
                      : mode == "greater"  ? AnimatorConditionMode::Greater
                                           : AnimatorConditionMode::Less;
            auto v = cond.find("value");
            if (v == cond.end() || !v->is_number()) {
                return fail(what + ": needs a numeric \"value\"");
            }
            // An int parameter takes 2 but not 2.0 here, while a float parameter takes either.
            // Only the field matching the type is set; the other stays 0.
            if (type == AnimatorParameterType::Int) {
                if (!v->is_number_integer()) {
                    return fail(what + ": wrong type: the value of an int must be an integer");
                }
                cd.intValue = v->get<int>();
            } else {
                cd.floatValue = v->get<float>();
            }
        } else {
            return fail(what + ": unknown mode \"" + mode + "\"");
        }
        def.conditions.push_back(cd);
        return true;
    }

    std::string m_source;
    // Position used by fail, overwritten as reading moves on. It starts empty, so a message such
    // as "not valid JSON" follows the source name directly.
    std::string m_where;
    std::string m_error;
};

// A new parser for each call, so no position or message carries over from an earlier document.
AnimationControllerLoad AnimationController::parse(std::string_view json,
                                                   std::string_view sourceName) {
    return AnimationControllerParser(sourceName).run(json);
}

// A file that cannot be read never reaches the parser, so that failure is logged here; problems in
// the content are logged by run. The path becomes the source name, and its stem the default
// controller name.
AnimationControllerLoad AnimationController::loadFile(const std::filesystem::path& path) {
    TextFile file = readTextFile(path);
    if (!file) {
        // Must come before the return, which moves the message out of `file`.
        Log::write("AnimationController: " + file.error);
        return AnimationControllerLoad::failure(std::move(file.error));
    }
    return parse(file.text, path.string());
}

}  // namespace engine
