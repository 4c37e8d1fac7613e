#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <type_traits>
#include <vector>

#include "engine/engine.h"
#include "engine/math.h"
#include "engine/ref.h"

namespace engine {

class SceneObject;
class TouchInput;

enum class TouchPhase : std::uint8_t { Start, Held, End };

// A touch as the platform (or an injector) reports it. Positions are pixels
// from the bottom-left corner of the screen (see Screen in engine/camera.h);
// time is seconds on the engine's unscaled clock.
struct RawTouch {
    enum class Kind : std::uint8_t { Down, Move, Up };
    Kind kind = Kind::Down;
    int finger = 0;
    Vec2 position{0.0f};
    double time = 0.0;
};

// One touch event as handlers receive it.
struct TouchEvent {
    TouchPhase phase = TouchPhase::Start;
    int fingerId = 0;
    Vec2 position{0.0f};       // pixels from the bottom-left
    Vec2 startPosition{0.0f};  // where this touch started
    Vec2 delta{0.0f};          // since the previous event of this touch; zero at start
    double time = 0.0;         // unscaled seconds: the platform's stamp, or the frame's for held
    double startTime = 0.0;
    // Both are decided when the event is made: the over-UI hook at position,
    // and the nearest pick shape under position seen through the main camera.
    bool overUi = false;
    Ref<SceneObject> pickedObject;

    // The world point under position at `depth` units in front of the main
    // camera, as Camera::screenToWorldPoint gives it. Without a main camera
    // (or for an event not made by a TouchInput) it is (x, y, depth) in
    // pixels, and the first such call logs. A copy kept by a handler may call
    // this for as long as the engine lives.
    Vec3 worldPoint(float depth) const;

  private:
    friend class TouchInput;
    const TouchInput* m_input = nullptr;
};

class TouchSignal;

// Keeps a function handler subscribed to one signal for as long as it lives
// (or until reset()). Outliving the signal is harmless.
class [[nodiscard]] TouchSubscription {
  public:
    TouchSubscription() = default;
    TouchSubscription(TouchSubscription&& other) noexcept;
    TouchSubscription& operator=(TouchSubscription&& other) noexcept;
    TouchSubscription(const TouchSubscription&) = delete;
    TouchSubscription& operator=(const TouchSubscription&) = delete;
    ~TouchSubscription() { reset(); }

    // Unsubscribes; harmless when already done or when the signal is gone.
    void reset();
    bool active() const;

  private:
    friend class TouchSignal;
    TouchSubscription(TouchSignal& signal, std::uint64_t id);
    Ref<TouchSignal> m_signal;
    std::uint64_t m_id = 0;
};

// The handlers of one kind of touch event, called in subscription order.
//
// A handler is either a (target, member function) pair, where the target is a
// component or any other Trackable, or a function kept by a TouchSubscription.
// A pair is identified by both halves: subscribing it again is a no-op and
// unsubscribing one that is not there is harmless. A target that has been
// destroyed is never called; its entry is dropped. Targets are called whether
// or not they are enabled: components unsubscribe in onDisable if they want to.
//
// During delivery of an event, handlers may subscribe and unsubscribe anyone,
// themselves included: a handler added gets its first event next time, a
// handler removed gets nothing more, not even the rest of this delivery.
class TouchSignal : public Trackable {
  public:
    using Function = std::function<void(const TouchEvent&)>;

    TouchSignal() = default;
    TouchSignal(const TouchSignal&) = delete;
    TouchSignal& operator=(const TouchSignal&) = delete;

    // Returns false when the pair was already subscribed, or the target is
    // destroyed (logged).
    template <class T, class C>
    requires std::is_base_of_v<C, T> && std::is_base_of_v<Trackable, C>
    bool subscribe(T& target, void (C::*method)(const TouchEvent&)) {
        return add(static_cast<Trackable*>(&target), static_cast<Method>(method));
    }
    // Returns whether the pair was subscribed.
    template <class T, class C>
    requires std::is_base_of_v<C, T> && std::is_base_of_v<Trackable, C>
    bool unsubscribe(T& target, void (C::*method)(const TouchEvent&)) {
        return remove(static_cast<Trackable*>(&target), static_cast<Method>(method));
    }
    template <class T, class C>
    requires std::is_base_of_v<C, T> && std::is_base_of_v<Trackable, C>
    bool subscribed(const T& target, void (C::*method)(const TouchEvent&)) const {
        return find(static_cast<const Trackable*>(&target), static_cast<Method>(method)) != nullptr;
    }

    // An empty function subscribes nothing and returns an inactive subscription.
    TouchSubscription subscribe(Function fn);

    // Handlers that would be called by the next event.
    std::size_t handlerCount() const;

  private:
    friend class TouchInput;
    friend class TouchSubscription;
    using Method = void (Trackable::*)(const TouchEvent&);

    struct Entry {
        Trackable* target = nullptr;
        Method method = nullptr;
        std::weak_ptr<char> alive;
        std::uint64_t id = 0;  // non-zero for function handlers
        // Boxed so that a function keeps its address while a handler that it
        // runs subscribes others and the list grows.
        std::unique_ptr<Function> function;
        bool removed = false;
    };

    bool add(Trackable* target, Method method);
    bool remove(const Trackable* target, Method method);
    void removeId(std::uint64_t id);
    bool hasId(std::uint64_t id) const;
    const Entry* find(const Trackable* target, Method method) const;
    void markRemoved(Entry& e);
    void emit(const TouchEvent& event);

    std::vector<Entry> m_entries;
    std::uint64_t m_nextId = 1;
    int m_delivering = 0;
    bool m_dirty = false;
};

// Touch input: turns raw touches into touch-start, touch-held and touch-end
// events, one finger at a time.
//
// Raw touches are queued by the platform or an injector at any time and turned
// into events in onInput() of the next frame, in the order they came, on the
// main thread. A frame delivers:
//   - start when a finger goes down (a second finger while one is down is
//     ignored, and so are its moves and lifts);
//   - end when the finger lifts, at the lift position;
//   - held once, after the queued touches, in every frame in which the finger
//     is still down and did not go down in this same frame. So held first
//     fires in the frame after start, and never in the frame of end; moves
//     between two events are merged into the next one.
//
// setEnabled(false) drops input: queued and scheduled touches are discarded,
// touches that arrive while disabled are discarded, and a touch in progress is
// forgotten without an end event. The event being delivered still reaches all
// its handlers, but nothing after it does. After re-enabling, only a new press
// makes events: a finger that stayed down stays ignored until it lifts.
class TouchInput : public EngineService {
  public:
    explicit TouchInput(Engine& engine);
    TouchInput(const TouchInput&) = delete;
    TouchInput& operator=(const TouchInput&) = delete;

    // The engine's touch input, added on first use.
    static TouchInput& of(Engine& engine);

    TouchSignal touchStart;
    TouchSignal touchHeld;
    TouchSignal touchEnd;

    bool enabled() const { return m_enabled; }
    void setEnabled(bool enabled);

    // Decides whether a screen point lies over a UI element that catches
    // touches. Without a test nothing is over UI.
    void setOverUiTest(std::function<bool(Vec2)> test) { m_overUi = std::move(test); }
    bool isOverUi(Vec2 screen) const { return m_overUi && m_overUi(screen); }

    // The platform's entry point. A touch with a non-finite position is
    // dropped and logged.
    void queue(const RawTouch& touch);

    // Whether a tracked finger is down (as of the events delivered so far).
    bool touching() const { return m_touch.down; }

    // See TouchEvent::worldPoint.
    Vec3 worldPoint(Vec2 screen, float depth) const;

    void onInput() override;

  private:
    friend class TouchInjector;

    struct Scheduled {
        std::uint64_t frame;
        RawTouch touch;
    };
    struct Tracked {
        bool down = false;
        int finger = 0;
        Vec2 start{0.0f};
        Vec2 current{0.0f};
        Vec2 reported{0.0f};  // position of the last event delivered
        double startTime = 0.0;
    };

    // Queues a touch for the frame numbered `frame` (or the next one if that
    // has passed); the time is stamped when it is due.
    void schedule(std::uint64_t frame, RawTouch touch);
    std::uint64_t lastScheduledFrame() const {
        return m_scheduled.empty() ? 0 : m_scheduled.back().frame;
    }
    bool hasScheduled() const { return !m_scheduled.empty(); }
    void apply(const RawTouch& touch);
    TouchEvent makeEvent(TouchPhase phase, Vec2 position, double time) const;

    Engine& m_engine;
    std::function<bool(Vec2)> m_overUi;
    static constexpr std::size_t kReservedTouches = 32;
    std::vector<RawTouch> m_pending;
    std::vector<RawTouch> m_processing;
    std::vector<Scheduled> m_scheduled;  // in frame order
    Tracked m_touch;
    bool m_enabled = true;
    bool m_startedThisFrame = false;
    mutable bool m_warnedNoCamera = false;
};

// Feeds synthetic touches of one finger to the engine's touch input: for
// tests, headless bots and keyboard controls. Every call may be made between
// frames or from inside one; the touches are delivered from the next frame on.
class TouchInjector {
  public:
    explicit TouchInjector(Engine& engine, int finger = 0);

    void press(Vec2 position);
    void move(Vec2 position);
    void release(Vec2 position);

    // A complete drag: the finger goes down at `from` in the next frame, moves
    // in equal steps, reaching `to` `frames` frames later (at least 1), and
    // lifts there in that frame. It delivers start, frames - 1 held events and
    // end. A swipe asked for while an earlier one still plays follows it.
    void swipe(Vec2 from, Vec2 to, int frames);
    // Whether a swipe still has steps to play.
    bool busy() const { return m_input.hasScheduled(); }

  private:
    RawTouch make(RawTouch::Kind kind, Vec2 position) const;

    Engine& m_engine;
    TouchInput& m_input;
    int m_finger;
};

}  // namespace engine
