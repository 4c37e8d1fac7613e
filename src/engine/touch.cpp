/*
 * Turns queued raw touches into start, held and end events and delivers them to subscribed
 * handlers. Touches from the platform or an injector gather in a pending list, and swipes wait in
 * a list ordered by frame. Once a frame, onInput() moves the due scheduled touches into the
 * pending list, swaps that list out and applies each touch to the single tracked finger, which
 * emits start and end; held follows last. Handlers may subscribe, unsubscribe or disable input
 * while an event is delivered, so signals flag entries and sweep them later.
 */
#include "engine/touch.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "engine/camera.h"
#include "engine/log.h"
#include "engine/pick.h"
#include "engine/scene_object.h"

namespace engine {

// ---- TouchEvent -------------------------------------------------------------

Vec3 TouchEvent::worldPoint(float depth) const {
    if (m_input == nullptr) {
        return Vec3(position, depth);
    }
    return m_input->worldPoint(position, depth);
}

// ---- TouchSubscription ------------------------------------------------------

TouchSubscription::TouchSubscription(TouchSignal& signal, std::uint64_t id)
    : m_signal(&signal), m_id(id) {}

// The source gives up both its id and its signal, so its destructor unsubscribes nothing and the
// handler has one owner.
TouchSubscription::TouchSubscription(TouchSubscription&& other) noexcept
    : m_signal(other.m_signal), m_id(std::exchange(other.m_id, 0)) {
    other.m_signal.reset();
}

TouchSubscription& TouchSubscription::operator=(TouchSubscription&& other) noexcept {
    if (this != &other) {
        // Drops the handler held so far before taking over the other one. Without the self check
        // above, this would unsubscribe the very handler being assigned.
        reset();
        m_signal = other.m_signal;
        m_id = std::exchange(other.m_id, 0);
        other.m_signal.reset();
    }
    return *this;
}

void TouchSubscription::reset() {
    if (TouchSignal* s = m_signal.get()) {
        s->removeId(m_id);
    }
    m_signal.reset();
    m_id = 0;
}

bool TouchSubscription::active() const {
    const TouchSignal* s = m_signal.get();
    return s != nullptr && s->hasId(m_id);
}

// ---- TouchSignal ------------------------------------------------------------

const TouchSignal::Entry* TouchSignal::find(const Trackable* target, Method method) const {
    for (const Entry& e : m_entries) {
        // The expiry test matters because a new object may sit at the address of a destroyed
        // target; the stale entry must not pass for a subscription of the new one.
        if (!e.removed && e.target == target && e.method == method && !e.alive.expired()) {
            return &e;
        }
    }
    return nullptr;
}

// Outside a delivery the entry is erased at once, which shifts the later ones and leaves `e`
// invalid, so callers return straight after this call.
void TouchSignal::markRemoved(Entry& e) {
    if (m_delivering > 0) {
        // The walk in emit() must keep its indices; the entry goes afterwards.
        e.removed = true;
        m_dirty = true;
        return;
    }
    const auto at = m_entries.begin() + (&e - m_entries.data());
    m_entries.erase(at);
}

bool TouchSignal::add(Trackable* target, Method method) {
    if (!target->alive()) {
        Log::write("TouchSignal::subscribe: the target is destroyed; not subscribed");
        return false;
    }
    if (find(target, method) != nullptr) {
        return false;
    }
    // The id stays 0, which marks a member-function entry; the life token lets emit() notice later
    // that the target has gone.
    Entry e;
    e.target = target;
    e.method = method;
    e.alive = target->lifeToken();
    m_entries.push_back(std::move(e));
    return true;
}

bool TouchSignal::remove(const Trackable* target, Method method) {
    for (Entry& e : m_entries) {
        if (!e.removed && e.target == target && e.method == method && !e.alive.expired()) {
            markRemoved(e);
            return true;
        }
    }
    return false;
}

TouchSubscription TouchSignal::subscribe(Function fn) {
    if (!fn) {
        return {};
    }
    Entry e;
    // Ids start at 1, so a function handler never shares the 0 of member-function entries.
    e.id = m_nextId++;
    e.function = std::make_unique<Function>(std::move(fn));
    m_entries.push_back(std::move(e));
    return TouchSubscription(*this, m_entries.back().id);
}

// Must not be given 0, which would match a member-function entry. A subscription that holds a
// signal always has a non-zero id, and loses both together.
void TouchSignal::removeId(std::uint64_t id) {
    for (Entry& e : m_entries) {
        if (!e.removed && e.id == id) {
            markRemoved(e);
            return;
        }
    }
}

bool TouchSignal::hasId(std::uint64_t id) const {
    return std::any_of(m_entries.begin(), m_entries.end(),
                       [id](const Entry& e) { return !e.removed && e.id == id; });
}

std::size_t TouchSignal::handlerCount() const {
    return static_cast<std::size_t>(
        std::count_if(m_entries.begin(), m_entries.end(), [](const Entry& e) {
            // Entries of destroyed targets can stay in the list until the next emit(), so they are
            // left out here.
            return !e.removed && (e.function != nullptr || !e.alive.expired());
        }));
}

void TouchSignal::emit(const TouchEvent& event) {
    // A depth rather than a flag, since a handler can cause another emit() on the same signal
    // before this one ends.
    ++m_delivering;
    // Handlers appended during the walk wait for the next event. Entries are
    // re-read by index after every call because the vector may grow.
    const std::size_t n = m_entries.size();
    for (std::size_t i = 0; i < n; ++i) {
        Entry& e = m_entries[i];
        if (e.removed) {
            continue;
        }
        if (e.function != nullptr) {
            // A handler that unsubscribes itself is only flagged while m_delivering is above 0, so
            // the function stays alive until its call returns.
            Function* fn = e.function.get();
            (*fn)(event);
            continue;
        }
        // Tested right before the call, so a target destroyed by an earlier handler of this same
        // event is skipped too.
        if (e.alive.expired()) {
            e.removed = true;
            m_dirty = true;
            continue;
        }
        (e.target->*e.method)(event);
    }
    --m_delivering;
    // Only the outermost delivery sweeps; erasing in a nested one would shift the entries under
    // the indices of the outer walk.
    if (m_delivering == 0 && m_dirty) {
        std::erase_if(m_entries, [](const Entry& e) { return e.removed; });
        m_dirty = false;
    }
}

// ---- TouchInput -------------------------------------------------------------

TouchInput::TouchInput(Engine& engine) : m_engine(engine) {
    // A bot or a replay schedules a gesture's few touches ahead: room for
    // them from the start keeps the first gestures from growing the lists.
    m_pending.reserve(kReservedTouches);
    m_processing.reserve(kReservedTouches);
    m_scheduled.reserve(kReservedTouches);
}

TouchInput& TouchInput::of(Engine& engine) {
    if (auto* t = engine.findService<TouchInput>()) {
        return *t;
    }
    return engine.addService<TouchInput>(engine);
}

void TouchInput::setEnabled(bool enabled) {
    m_enabled = enabled;
    if (!enabled) {
        // onInput walks m_processing by index and re-reads its size, so
        // clearing it here from inside a handler just ends that walk.
        m_pending.clear();
        m_processing.clear();
        m_scheduled.clear();
        m_touch = Tracked{};
        m_startedThisFrame = false;
    }
}

void TouchInput::queue(const RawTouch& touch) {
    if (!std::isfinite(touch.position.x) || !std::isfinite(touch.position.y)) {
        Log::write("TouchInput::queue: touch of finger " + std::to_string(touch.finger) +
                   " has a non-finite position; dropped");
        return;
    }
    // Checked for scheduled touches as well, since onInput() passes them through here: a swipe
    // asked for while disabled is dropped when it falls due, unless input is enabled by then.
    if (m_enabled) {
        m_pending.push_back(touch);
    }
}

// Appends without sorting, so callers must pass frames in non-decreasing order; onInput() stops at
// the first entry that is not yet due.
void TouchInput::schedule(std::uint64_t frame, RawTouch touch) {
    m_scheduled.push_back({frame, touch});
}

Vec3 TouchInput::worldPoint(Vec2 screen, float depth) const {
    if (const Camera* cam = Camera::main(m_engine)) {
        return cam->screenToWorldPoint(Vec3(screen, depth));
    }
    if (!m_warnedNoCamera) {
        m_warnedNoCamera = true;
        Log::write("TouchEvent::worldPoint: no main camera; returning the screen point");
    }
    return Vec3(screen, depth);
}

TouchEvent TouchInput::makeEvent(TouchPhase phase, Vec2 position, double time) const {
    TouchEvent e;
    e.phase = phase;
    e.fingerId = m_touch.finger;
    e.position = position;
    e.startPosition = m_touch.start;
    // Callers must update m_touch.reported only after this call: with 100 reported and the finger
    // now at 130, delta is 30, but updating first would make it 0.
    e.delta = position - m_touch.reported;
    e.time = time;
    e.startTime = m_touch.startTime;
    e.overUi = isOverUi(position);
    if (const Camera* cam = Camera::main(m_engine)) {
        e.pickedObject = pickObject(m_engine, *cam, position);
    }
    e.m_input = this;
    return e;
}

void TouchInput::apply(const RawTouch& touch) {
    switch (touch.kind) {
        case RawTouch::Kind::Down: {
            // The tracked finger keeps its touch. Another finger is ignored silently, and a
            // repeated press of the same finger is logged.
            if (m_touch.down) {
                if (touch.finger == m_touch.finger) {
                    Log::write("TouchInput: finger " + std::to_string(touch.finger) +
                               " pressed while already down; ignored");
                }
                return;
            }
            // Filled before makeEvent(), which reads the finger, start and reported position from
            // it; reported equals the press position, so the start event has a zero delta.
            m_touch = Tracked{.down = true,
                              .finger = touch.finger,
                              .start = touch.position,
                              .current = touch.position,
                              .reported = touch.position,
                              .startTime = touch.time};
            m_startedThisFrame = true;
            touchStart.emit(makeEvent(TouchPhase::Start, touch.position, touch.time));
            return;
        }
        case RawTouch::Kind::Move:
            // Emits nothing itself: several moves in one frame leave just the last position, which
            // the next held event reports.
            if (m_touch.down && touch.finger == m_touch.finger) {
                m_touch.current = touch.position;
            }
            return;
        case RawTouch::Kind::Up: {
            if (!m_touch.down || touch.finger != m_touch.finger) {
                return;
            }
            // Built while m_touch still holds the previously reported position. The state then
            // changes before the emit, so handlers already see touching() as false.
            const TouchEvent e = makeEvent(TouchPhase::End, touch.position, touch.time);
            m_touch.down = false;
            m_touch.current = m_touch.reported = touch.position;
            touchEnd.emit(e);
            return;
        }
    }
}

void TouchInput::onInput() {
    m_startedThisFrame = false;
    const std::uint64_t frame = m_engine.clock().frameCount();
    const double now = m_engine.clock().unscaledTime();

    std::size_t due = 0;
    // Touches whose frame has passed are taken too, all in this frame, and are stamped with the
    // current time instead of the time they were scheduled.
    while (due < m_scheduled.size() && m_scheduled[due].frame <= frame) {
        RawTouch t = m_scheduled[due].touch;
        t.time = now;
        queue(t);
        ++due;
    }
    m_scheduled.erase(m_scheduled.begin(), m_scheduled.begin() + static_cast<std::ptrdiff_t>(due));

    // Touches queued by handlers during this walk land in m_pending and wait
    // for the next frame.
    std::swap(m_pending, m_processing);
    for (std::size_t i = 0; i < m_processing.size(); ++i) {
        // A copy, because a handler run by apply() may call setEnabled(false), which clears the
        // list being walked.
        const RawTouch t = m_processing[i];
        apply(t);
    }
    // Leaves an empty list for the next swap, so that no touch is applied twice, and keeps its
    // capacity.
    m_processing.clear();

    // Handlers run above may have disabled input or the finger may have lifted, so the state is
    // read afresh here.
    if (m_enabled && m_touch.down && !m_startedThisFrame) {
        const TouchEvent e = makeEvent(TouchPhase::Held, m_touch.current, now);
        m_touch.reported = m_touch.current;
        touchHeld.emit(e);
    }
}

// ---- TouchInjector ----------------------------------------------------------

TouchInjector::TouchInjector(Engine& engine, int finger)
    : m_engine(engine), m_input(TouchInput::of(engine)), m_finger(finger) {}

// The time stamp counts for touches queued directly; scheduled ones get a new stamp when due.
RawTouch TouchInjector::make(RawTouch::Kind kind, Vec2 position) const {
    return RawTouch{.kind = kind,
                    .finger = m_finger,
                    .position = position,
                    .time = m_engine.clock().unscaledTime()};
}

void TouchInjector::press(Vec2 position) {
    m_input.queue(make(RawTouch::Kind::Down, position));
}

void TouchInjector::move(Vec2 position) {
    m_input.queue(make(RawTouch::Kind::Move, position));
}

void TouchInjector::release(Vec2 position) {
    m_input.queue(make(RawTouch::Kind::Up, position));
}

// Starts after the last scheduled frame, which keeps the schedule in order and lets swipes queue
// up. With frameCount() at 10, nothing scheduled and frames = 4, the press falls in frame 11 and
// the lift in frame 15; a second swipe would start in frame 16.
void TouchInjector::swipe(Vec2 from, Vec2 to, int frames) {
    if (frames < 1) {
        Log::write("TouchInjector::swipe: frames must be at least 1, got " +
                   std::to_string(frames) + "; using 1");
        frames = 1;
    }
    // Whether called between frames or inside one, frameCount() + 1 is the
    // next frame whose input phase has not run yet.
    const std::uint64_t first =
        std::max(m_engine.clock().frameCount() + 1, m_input.lastScheduledFrame() + 1);
    m_input.schedule(first, make(RawTouch::Kind::Down, from));
    // Stops short of `to`, which the lift reports: from x = 0 to 100 in 4 frames, the moves go to
    // 25, 50 and 75. With one frame there are no moves.
    for (int i = 1; i < frames; ++i) {
        const float f = static_cast<float>(i) / static_cast<float>(frames);
        m_input.schedule(first + static_cast<std::uint64_t>(i),
                         make(RawTouch::Kind::Move, from + (to - from) * f));
    }
    m_input.schedule(first + static_cast<std::uint64_t>(frames), make(RawTouch::Kind::Up, to));
}

}  // namespace engine
