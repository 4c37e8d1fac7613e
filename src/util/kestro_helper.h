#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"
#include "engine/scene_object.h"
#include "engine/task.h"

namespace casting {

// How "n0" numbers are written: thousands grouped, no decimals.
struct NumberCulture {
    std::string groupSeparator = ",";
    std::string negativeSign = "-";
};

// Static helpers: vector setters, timed tweens (each returns a task for the
// caller to start on one of its components), colour helpers, activation and
// number formatting. Tweens hold non-owning references; a tween whose node is
// destroyed ends at its next step.
class kestroHelper {
  public:
    kestroHelper() = delete;

    using Vec3 = engine::Vec3;
    using Color = engine::Color;
    using NodeRef = engine::Ref<engine::SceneObject>;

    static Vec3 SetX(Vec3 v, float x) { return {x, v.y, v.z}; }
    static Vec3 SetY(Vec3 v, float y) { return {v.x, y, v.z}; }
    static Vec3 SetXY(Vec3 v, float x, float y) { return {x, y, v.z}; }
    static Vec3 SetZ(Vec3 v, float z) { return {v.x, v.y, z}; }
    static Vec3 SetXYZ(Vec3, float x, float y, float z) { return {x, y, z}; }
    static Vec3 SetYZ(Vec3 v, float y, float z) { return {v.x, y, z}; }
    static Vec3 SetXZ(Vec3 v, float x, float z) { return {x, v.y, z}; }
    static Vec3 AddX(Vec3 v, float x) { return {v.x + x, v.y, v.z}; }
    static Vec3 AddXY(Vec3 v, float x, float y) { return {v.x + x, v.y + y, v.z}; }
    static Vec3 AddZ(Vec3 v, float z) { return {v.x, v.y, v.z + z}; }

    // Moves the world (or local) position to `position` over `timeToMove`
    // seconds; lands exactly on it, and ends one frame after landing. A
    // negative duration counts as 0.
    static engine::Task MoveToPosition(NodeRef transform, Vec3 position, float timeToMove);
    static engine::Task MoveToLocalPosition(NodeRef transform, Vec3 position, float timeToMove);
    // Turns the local Y Euler angle to `angle` the short way round.
    static engine::Task LerpYRotation(NodeRef transform, float angle, float timeToMove);
    // Travels from reference _from to _to, `_timeToMove` seconds a segment,
    // taking each reference's rotation. An empty reference list ends at once.
    static engine::Task IETransition(NodeRef _transform, std::vector<NodeRef> positionReferences,
                                     int _from, int _to, float _timeToMove);
    // The same, looking at _target instead of taking the references' rotations.
    static engine::Task IETransition(NodeRef _transform, std::vector<NodeRef> positionReferences,
                                     NodeRef _target, int _from, int _to, float _timeToMove);
    // Swings around _pivot for three quarters of the time, then glides to _target.
    static engine::Task IETransition(NodeRef _transform, NodeRef _target, NodeRef _pivot,
                                     float _timeToMove);
    // Fades a colour value from a to b; each step's colour goes to `onStep`.
    static engine::Task FadeColor(Color a, Color b, float timeToMove,
                                  std::function<void(Color)> onStep = {});
    // Fades a label's colour (anything with color() and setColor()).
    template <class Label>
    static engine::Task FadeColor(engine::Ref<Label> a, Color b, float timeToMove);

    static Color SetAlpha(Color color, float alphaValue) {
        return {color.r, color.g, color.b, alphaValue};
    }
    // Red, green and blue each within the margin (inclusive); alpha ignored;
    // a NaN difference makes the colours differ.
    static bool AlmostEqual(Color color, Color other, float errorMargin);
    // Activates obj's immediate parent, then obj; ancestors above are untouched.
    static void ActivateInHierarchy(engine::SceneObject& obj);

    static std::string NumberToString(std::int32_t value);
    static std::string NumberAsMoney(std::int32_t value);
    // The culture "n0" follows; en-US unless set.
    static void SetCulture(NumberCulture culture);
    static const NumberCulture& Culture();

  private:
    static engine::Task move(NodeRef transform, Vec3 position, float timeToMove, bool local);
    static engine::Task fadeValue(std::function<Color()> read, std::function<void(Color)> write,
                                  Color b, float timeToMove, std::function<bool()> alive);
};

template <class Label>
engine::Task kestroHelper::FadeColor(engine::Ref<Label> a, Color b, float timeToMove) {
    return fadeValue([a] { return a ? a->color() : Color{}; },
                     [a](Color c) {
                         if (a) {
                             a->setColor(c);
                         }
                     },
                     b, timeToMove, [a] { return static_cast<bool>(a); });
}

// Every `from` in `text` replaced by `to`, left to right; a replacement is
// never searched again, and an empty `from` changes nothing.
std::string replaceAll(std::string text, std::string_view from, std::string_view to);

}  // namespace casting
