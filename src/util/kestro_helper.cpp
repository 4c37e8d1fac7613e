/*
 * Implements timed tweens as tasks, plus colour comparison, activation, number formatting and text
 * replacement. The public tweens mostly forward to a shared loop: one for moves, one for paths
 * along references, one for colours. A loop takes its starting value, writes a blend for the
 * elapsed time, waits a frame and checks that its node still exists before touching it again.
 * Number formatting reads a single culture object shared by the whole program.
 */
#include "util/kestro_helper.h"

#include <algorithm>
#include <cmath>

namespace casting {

using engine::FrameDelta;
using engine::NextFrame;
using engine::Task;

namespace {

// A duration of 0 or less arrives in the first step.
float fraction(float elapsed, float duration) {
    return duration > 0.0f ? elapsed / duration : 1.0f;
}

NumberCulture& culture() {
    // Created on first use, so it is ready even for a caller that runs during static
    // initialisation.
    static NumberCulture c;
    return c;
}

}  // namespace

Task kestroHelper::MoveToPosition(NodeRef transform, Vec3 position, float timeToMove) {
    return move(std::move(transform), position, timeToMove, false);
}

Task kestroHelper::MoveToLocalPosition(NodeRef transform, Vec3 position, float timeToMove) {
    return move(std::move(transform), position, timeToMove, true);
}

Task kestroHelper::move(NodeRef transform, Vec3 position, float timeToMove, bool local) {
    if (!transform) {
        co_return;
    }
    // These lambdas capture by reference, which holds because the parameters and locals live in
    // the task's own frame across each wait.
    auto get = [&] { return local ? transform->localPosition() : transform->position(); };
    auto set = [&](Vec3 p) {
        if (local) {
            transform->setLocalPosition(p);
        } else {
            transform->setPosition(p);
        }
    };
    // Read once, so the blend runs from a fixed start and the motion is linear in time.
    const Vec3 currentPos = get();
    float t = 0.0f;
    for (;;) {
        // Checked at the top of each pass because the node may have been destroyed during the
        // frame just waited.
        if (!transform) {
            co_return;
        }
        // Arrival is judged by where the node is, not by the clock. A node that already stands at
        // the goal is snapped to it and the task ends without waiting a frame.
        if (engine::approximately(get(), position)) {
            set(position);
            co_return;
        }
        t += co_await FrameDelta{};
        set(engine::lerp(currentPos, position, fraction(t, timeToMove)));
        co_await NextFrame{};
    }
}

Task kestroHelper::LerpYRotation(NodeRef transform, float angle, float timeToMove) {
    if (!transform) {
        co_return;
    }
    const float currentPos = transform->localEulerAngles().y;
    float t = 0.0f;
    for (;;) {
        t += co_await FrameDelta{};
        // X and Z are read afresh each step, so turns made around those axes by other code during
        // the tween are kept; only Y is overwritten.
        const Vec3 e = transform->localEulerAngles();
        transform->setLocalEulerAngles(
            {e.x, engine::lerpAngle(currentPos, angle, fraction(t, timeToMove)), e.z});
        co_await NextFrame{};
        // Tested after the step, so at least one step is made: a duration of 0 sets the final
        // angle and ends a frame later.
        if (!transform || t >= timeToMove) {
            co_return;
        }
    }
}

namespace {

// The path transitions share everything but how the node is turned.
Task path(kestroHelper::NodeRef node, std::vector<kestroHelper::NodeRef> refs,
          kestroHelper::NodeRef target, bool lookAt, int from, int to, float timeToMove) {
    // The list is taken by value, so it stays valid for as long as the task runs, whatever the
    // caller does with its own.
    const int n = static_cast<int>(refs.size());
    if (n == 0 || !node) {
        co_return;
    }
    // Indexes are clamped, so the reference after the last is the last itself. With three
    // references, a segment starting at 2 runs from 2 to 2 and holds the node still.
    auto at = [&](int i) -> engine::SceneObject* { return refs[std::clamp(i, 0, n - 1)].get(); };
    int currentPos = std::clamp(from, 0, n);
    engine::SceneObject* a = at(currentPos);
    engine::SceneObject* b = at(currentPos + 1);
    // A reference that is unset or destroyed ends the journey; the node stays where it was last
    // put.
    if (a == nullptr || b == nullptr) {
        co_return;
    }
    // Each segment's ends are sampled when it begins, so a reference that moves later does not
    // bend the segment in progress.
    engine::Vec3 startPos = a->position(), endPos = b->position();
    engine::Quat startRot = a->rotation(), endRot = b->rotation();
    float timer = 0.0f;
    bool first = true;
    for (;;) {
        if (!node) {
            co_return;
        }
        // On the first pass this block is skipped. With a duration of 0 the check further down
        // then ends the task at once, and the node is left where it was.
        if (!first && timer >= timeToMove && currentPos < to) {
            // A segment ends on its reference exactly; the left-over time is dropped.
            node->setPosition(endPos);
            if (!lookAt) {
                node->setRotation(endRot);
            }
            timer = 0.0f;
            ++currentPos;
            a = at(currentPos);
            b = at(currentPos + 1);
            if (a == nullptr || b == nullptr) {
                co_return;
            }
            startPos = a->position();
            endPos = b->position();
            startRot = a->rotation();
            endRot = b->rotation();
        }
        first = false;
        // Going from 0 to 2 covers segments 0-1 and 1-2; then the index equals the goal and the
        // task ends. When the start is not below the goal, the node does not move at all.
        if (!(timer < timeToMove && currentPos < to)) {
            co_return;
        }
        // The check above guarantees a duration greater than 0 here, and a fraction below 1.
        const float f = timer / timeToMove;
        node->setPosition(engine::lerp(startPos, endPos, f));
        if (lookAt) {
            if (target) {
                node->lookAt(*target);
            }
        } else {
            node->setRotation(engine::lerpRotation(startRot, endRot, f));
        }
        // Time is added after placing the node, so the first step puts it exactly on the starting
        // reference.
        timer += co_await FrameDelta{};
        co_await NextFrame{};
    }
}

}  // namespace

Task kestroHelper::IETransition(NodeRef _transform, std::vector<NodeRef> positionReferences,
                                int _from, int _to, float _timeToMove) {
    return path(std::move(_transform), std::move(positionReferences), {}, false, _from, _to,
                std::max(_timeToMove, 0.0f));
}

Task kestroHelper::IETransition(NodeRef _transform, std::vector<NodeRef> positionReferences,
                                NodeRef _target, int _from, int _to, float _timeToMove) {
    return path(std::move(_transform), std::move(positionReferences), std::move(_target), true,
                _from, _to, std::max(_timeToMove, 0.0f));
}

Task kestroHelper::IETransition(NodeRef _transform, NodeRef _target, NodeRef _pivot,
                                float _timeToMove) {
    if (!_transform || !_target || !_pivot) {
        co_return;
    }
    // A total of 2 seconds gives a swing of 1.5 and a glide of 0.5. With 0 neither loop runs, so
    // neither fraction divides by zero.
    const float total = std::max(_timeToMove, 0.0f);
    float timer = 0.0f;
    engine::Quat rotEnd = _pivot->rotation();
    engine::Quat rotStart(1.0f, 0.0f, 0.0f, 0.0f);
    const engine::Quat identity(1.0f, 0.0f, 0.0f, 0.0f);
    // As a child of the pivot, the node is carried along an arc when the pivot turns; its own
    // transform is not written during the swing.
    _transform->setParent(_pivot.get(), true);
    // Stopped during the swing, the task would leave the node a child of the
    // pivot for good, to be destroyed with whatever owns the pivot (the main
    // camera under a demonstration's stage). It lets go where it stands.
    struct LetGo {
        NodeRef node;
        NodeRef pivot;
        // Runs however the task ends. After the normal release below, or if other code has given
        // the node a new parent, the parent is no longer the pivot and nothing is changed.
        ~LetGo() {
            if (node && pivot && node->parent() == pivot.get()) {
                node->setParent(nullptr, true);
            }
        }
    } letGo{_transform, _pivot};
    const float swing = 0.75f * total;
    while (timer < swing) {
        if (!_transform || !_pivot) {
            co_return;
        }
        // The pivot turns from the rotation it had at the start towards no rotation, and is not
        // turned back afterwards.
        _pivot->setRotation(engine::lerpRotation(rotEnd, identity, timer / swing));
        timer += co_await FrameDelta{};
        co_await NextFrame{};
    }
    if (!_transform || !_target) {
        co_return;
    }
    // Detached before its pose is read, so the glide starts from where the swing left the node and
    // the pivot no longer affects it.
    _transform->setParent(nullptr, true);
    timer = 0.0f;
    const Vec3 startPos = _transform->position();
    // The target's pose is read once; the glide does not follow a target that moves meanwhile.
    const Vec3 endPos = _target->position();
    rotStart = _transform->rotation();
    rotEnd = _target->rotation();
    const float glide = 0.25f * total;
    while (timer < glide) {
        if (!_transform) {
            co_return;
        }
        _transform->setPosition(engine::lerp(startPos, endPos, timer / glide));
        _transform->setRotation(engine::lerpRotation(rotStart, rotEnd, timer / glide));
        timer += co_await FrameDelta{};
        co_await NextFrame{};
    }
}

Task kestroHelper::FadeColor(Color a, Color b, float timeToMove,
                             std::function<void(Color)> onStep) {
    // The value is shared by both callbacks because they outlive this call. No node is involved,
    // so the alive test is constant and the fade runs its full time.
    auto value = std::make_shared<Color>(a);
    return fadeValue([value] { return *value; },
                     [value, onStep = std::move(onStep)](Color c) {
                         *value = c;
                         if (onStep) {
                             onStep(c);
                         }
                     },
                     b, timeToMove, [] { return true; });
}

Task kestroHelper::fadeValue(std::function<Color()> read, std::function<void(Color)> write, Color b,
                             float timeToMove, std::function<bool()> alive) {
    if (!alive()) {
        co_return;
    }
    // Blending from this fixed colour makes the fade linear: halfway through the time the colour
    // is halfway to b.
    const Color currentColor = read();
    float t = 0.0f;
    for (;;) {
        const float dt = co_await FrameDelta{};
        t = timeToMove > 0.0f ? t + dt / timeToMove : 1.0f;
        write(engine::lerp(currentColor, b, t));
        co_await NextFrame{};
        // The owner is tested after the wait and before the next write, since it may be destroyed
        // in between.
        if (!alive() || t >= 1.0f) {
            co_return;
        }
    }
}

bool kestroHelper::AlmostEqual(Color color, Color other, float errorMargin) {
    return std::fabs(color.r - other.r) <= errorMargin &&
           std::fabs(color.g - other.g) <= errorMargin &&
           std::fabs(color.b - other.b) <= errorMargin;
}

void kestroHelper::ActivateInHierarchy(engine::SceneObject& obj) {
    if (obj.activeInHierarchy()) {
        return;
    }
    if (engine::SceneObject* parent = obj.parent()) {
        parent->setActive(true);
    }
    obj.setActive(true);
}

std::string kestroHelper::NumberToString(std::int32_t value) {
    const NumberCulture& c = culture();
    // Widened first so that the most negative int has a magnitude.
    std::int64_t v = value;
    const bool negative = v < 0;
    const std::string digits = std::to_string(negative ? -v : v);
    std::string out;
    // The first group takes the digits left over from groups of three: 1234567 gives 1, then 234
    // and 567. When nothing is left over it takes three, so 123456 does not begin with a
    // separator.
    const std::size_t lead = digits.size() % 3 == 0 ? 3 : digits.size() % 3;
    out.append(digits, 0, lead);
    for (std::size_t i = lead; i < digits.size(); i += 3) {
        out += c.groupSeparator;
        out.append(digits, i, 3);
    }
    return negative ? c.negativeSign + out : out;
}

std::string kestroHelper::NumberAsMoney(std::int32_t value) {
    // The dollar sign comes before the minus: with the default culture, -1500 becomes "$-1,500".
    return "$" + NumberToString(value);
}

void kestroHelper::SetCulture(NumberCulture c) {
    culture() = std::move(c);
}

const NumberCulture& kestroHelper::Culture() {
    // This is a reference to the shared object, so a later SetCulture shows through it.
    return culture();
}

std::string replaceAll(std::string text, std::string_view from, std::string_view to) {
    // An empty pattern matches at every position, and the loop below would not end.
    if (from.empty()) {
        return text;
    }
    std::size_t at = 0;
    while ((at = text.find(from, at)) != std::string::npos) {
        text.replace(at, from.size(), to);
        // Continues after the inserted text. Replacing "a" by "aa" in "aba" gives "aabaa";
        // searching the insertion again would never finish.
        at += to.size();
    }
    return text;
}

}  // namespace casting
