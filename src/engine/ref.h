#pragma once

#include <memory>
#include <type_traits>

namespace engine {

// Something that non-owning references may point at. Its liveness token is
// dropped the moment it is destroyed, so every Ref to it reads as empty from
// then on, even though its memory may be released later at a safe point.
class Trackable {
  public:
    Trackable() : m_token(std::make_shared<char>(0)) {}
    // A copy is a new thing: references to the original must not see it.
    Trackable(const Trackable&) : m_token(std::make_shared<char>(0)) {}
    Trackable& operator=(const Trackable&) { return *this; }
    ~Trackable() = default;

    const std::shared_ptr<char>& lifeToken() const { return m_token; }
    bool alive() const { return m_token != nullptr; }

  protected:
    void expire() { m_token.reset(); }

  private:
    std::shared_ptr<char> m_token;
};

// A non-owning reference to a scene object, a component or another Trackable.
// It cannot dangle: once the target is destroyed, get() returns nullptr.
// Copying is cheap (a weak count) and never allocates.
template <class T>
class Ref {
  public:
    Ref() = default;
    Ref(std::nullptr_t) {}            // NOLINT(google-explicit-constructor): reads like a pointer
    Ref(T* target) : m_ptr(target) {  // NOLINT(google-explicit-constructor)
        if (target != nullptr) {
            m_alive = target->lifeToken();
            if (m_alive.expired()) {
                m_ptr = nullptr;
            }
        }
    }
    template <class U>
    requires std::is_convertible_v<U*, T*> Ref(
        const Ref<U>& other)  // NOLINT(google-explicit-constructor)
        : Ref(other.get()) {}

    T* get() const { return m_alive.expired() ? nullptr : m_ptr; }
    T* operator->() const { return get(); }
    T& operator*() const { return *get(); }
    explicit operator bool() const { return get() != nullptr; }

    // Two refs are equal when they name the same live target (or both are empty).
    friend bool operator==(const Ref& a, const Ref& b) { return a.get() == b.get(); }
    friend bool operator==(const Ref& a, const T* b) { return a.get() == b; }

    void reset() {
        m_ptr = nullptr;
        m_alive.reset();
    }

  private:
    T* m_ptr = nullptr;
    std::weak_ptr<char> m_alive;
};

}  // namespace engine
