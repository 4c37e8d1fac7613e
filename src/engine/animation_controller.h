#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/component.h"
#include "engine/data_file.h"
#include "engine/math.h"
#include "engine/name_hash.h"

namespace engine {

// An animation state machine as data: parameters, layers of states, the
// transitions between them, and the clips the states play (events and
// keyframed curves). Loaded from JSON, immutable afterwards and shared by every
// Animator that plays it (std::shared_ptr<const AnimationController>).
//
// File format (every key not marked required is optional):
//   {
//     "name": "Hands",                        default: the file's stem
//     "parameters": [
//       {"name": "Leave", "type": "trigger"},
//       {"name": "Walk", "type": "bool", "default": false},
//       {"name": "Emotion", "type": "int", "default": 0},
//       {"name": "Blend", "type": "float", "default": 0.5}
//     ],
//     "layers": [                             required, at least one
//       {
//         "name": "Base", "weight": 1,        weight in [0, 1], default 1
//         "defaultState": "Idle",             required
//         "states": [
//           {
//             "name": "Idle",                 required
//             "length": 1.5, "loop": true, "speed": 1,   seconds; defaults 1, false, 1
//             "behaviours": ["Director"],     factory names (AnimatorBehaviourRegistry)
//             "events": [{"time": 0.5, "function": "Hide", "arg": 3}],
//             "curves": [{"path": "Hands/Left", "property": "localPosition.x",
//                         "keys": [[0, 0], [1, 2]]}],
//             "transitions": [<transition>]
//           }
//         ],
//         "anyState": [<transition>]          checked before the current state's own
//       }
//     ]
//   }
//   <transition>:
//     {"to": "Walk",                          required
//      "conditions": [{"parameter": "Walk", "mode": "if"},
//                     {"parameter": "Emotion", "mode": "equals", "value": 2}],
//      "exitTime": 0.9,                       normalised; absent: no exit time
//      "duration": 0.25,                      cross-fade in seconds, default 0 (instant)
//      "normalizedDuration": 0.1,             or as a fraction of the source state's length
//      "offset": 0,                           normalised start time in the target
//      "canTransitionToSelf": false}          any-state transitions only
//
// Condition modes: "if" and "ifNot" for bools and triggers, "equals",
// "notEqual", "greater" and "less" for ints and floats. A transition needs a
// condition or an exit time. Event and key times are normalised times of the
// clip, in [0, 1]. An event's optional "arg" is passed to the named operation:
// a JSON integer as int, another number as float, a bool or a string.
// Curve properties: "localPosition.x|y|z", "localEulerAngles.x|y|z" (degrees),
// "localScale.x|y|z", "groupAlpha", and {"property": "float", "name": "m_x"}
// for a float a component exposes through AnimatedProperties. Keys are
// [time, value] pairs in ascending time, interpolated linearly and held
// constant beyond the first and last key. A curve "path" names the node by
// child names from the animator's object ("" or absent: the object itself).
//
// A state of length 0 ends at once: its normalised time is 1 after its first
// advance, looping or not. Speeds and lengths may not be negative.
//
// Names of states within a layer and of parameters must be unique, and so must
// their nameHash values.

enum class AnimatorParameterType : std::uint8_t { Trigger, Bool, Int, Float };

enum class AnimatorConditionMode : std::uint8_t { If, IfNot, Equals, NotEqual, Greater, Less };

enum class AnimatedProperty : std::uint8_t {
    PositionX,
    PositionY,
    PositionZ,
    EulerX,
    EulerY,
    EulerZ,
    ScaleX,
    ScaleY,
    ScaleZ,
    GroupAlpha,
    ComponentFloat,
};

struct AnimatorParameterDef {
    std::string name;
    std::uint32_t hash = 0;
    AnimatorParameterType type = AnimatorParameterType::Trigger;
    // Only the field of the parameter's type is used.
    bool defaultBool = false;
    int defaultInt = 0;
    float defaultFloat = 0.0f;
};

struct AnimatorConditionDef {
    int parameter = 0;  // index into AnimationController::parameters()
    AnimatorConditionMode mode = AnimatorConditionMode::If;
    int intValue = 0;
    float floatValue = 0.0f;
};

struct AnimatorTransitionDef {
    int target = 0;  // state index within the layer
    std::vector<AnimatorConditionDef> conditions;
    bool hasExitTime = false;
    float exitTime = 0.0f;
    float duration = 0.0f;
    bool normalizedDuration = false;
    float offset = 0.0f;
    bool canTransitionToSelf = false;
};

struct AnimationEventDef {
    float time = 0.0f;  // normalised
    std::string function;
    OperationArg arg;
};

struct AnimationCurveDef {
    std::string path;
    AnimatedProperty property = AnimatedProperty::PositionX;
    std::string floatName;   // for ComponentFloat
    std::vector<Vec2> keys;  // (normalised time, value), ascending time, at least one

    float evaluate(float normalizedTime) const;
};

struct AnimatorStateDef {
    std::string name;
    std::uint32_t hash = 0;
    float length = 1.0f;  // seconds at speed 1
    float speed = 1.0f;
    bool loop = false;
    std::vector<std::string> behaviours;
    std::vector<AnimationEventDef> events;  // sorted by time, authored order kept for ties
    std::vector<AnimationCurveDef> curves;
    std::vector<AnimatorTransitionDef> transitions;
};

struct AnimatorLayerDef {
    std::string name;
    float weight = 1.0f;
    int defaultState = 0;
    std::vector<AnimatorStateDef> states;
    std::vector<AnimatorTransitionDef> anyState;
};

class AnimationController;

// A loaded controller, or the reason it was refused (which file, which layer,
// state or transition, what was wrong).
using AnimationControllerLoad = Loaded<AnimationController>;

class AnimationController {
  public:
    // Never throw: a refused file gives an empty controller and the error, which
    // is also written to the log. `sourceName` names the text in messages.
    static AnimationControllerLoad loadFile(const std::filesystem::path& path);
    static AnimationControllerLoad parse(std::string_view json, std::string_view sourceName);

    const std::string& name() const { return m_name; }
    const std::string& source() const { return m_source; }
    const std::vector<AnimatorParameterDef>& parameters() const { return m_parameters; }
    const std::vector<AnimatorLayerDef>& layers() const { return m_layers; }

    // -1 when there is none.
    int findParameter(std::uint32_t hash) const;
    int findState(int layer, std::uint32_t hash) const;

  private:
    friend class AnimationControllerParser;
    AnimationController() = default;

    std::string m_name;
    std::string m_source;
    std::vector<AnimatorParameterDef> m_parameters;
    std::vector<AnimatorLayerDef> m_layers;
};

}  // namespace engine
