#pragma once

#include <string>
#include <vector>

#include "engine/engine.h"

namespace engine::test {

// Records every lifecycle call as "<object>.<hook>" into a shared journal.
class Probe : public Component {
  public:
    explicit Probe(std::vector<std::string>* journal = nullptr) : m_journal(journal) {}

    void awake() override { note("awake"); }
    void onEnable() override { note("enable"); }
    void start() override { note("start"); }
    void update() override {
        ++updates;
        note("update");
    }
    void lateUpdate() override { note("late"); }
    void onDisable() override { note("disable"); }
    void onDestroy() override { note("destroy"); }

    int updates = 0;

  private:
    void note(const char* hook) {
        if (m_journal != nullptr) {
            m_journal->push_back(object().name() + "." + hook);
        }
    }
    std::vector<std::string>* m_journal;
};

// Counts live instances: a task that holds one in its frame proves by the
// count that the frame was released.
struct Counted {
    static inline int live = 0;
    Counted() { ++live; }
    Counted(const Counted&) { ++live; }
    ~Counted() { --live; }
};

// A component with nothing of its own, to run tasks on.
class Runner : public Component {};

}  // namespace engine::test
