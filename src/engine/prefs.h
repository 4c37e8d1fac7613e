#pragma once

#include <memory>

#include "engine/engine.h"
#include "engine/store.h"

namespace engine {

// The device's key-value store as an engine service, so that components reach
// the one store their engine was given.
class Prefs : public EngineService {
  public:
    explicit Prefs(std::unique_ptr<KeyValueStore> store) : m_store(std::move(store)) {}
    KeyValueStore& store() { return *m_store; }

    // The engine's store. An engine that was given none gets an in-memory one
    // (and a log line), so that progress is never written to a stray file.
    static KeyValueStore& of(Engine& engine);

  private:
    std::unique_ptr<KeyValueStore> m_store;
};

}  // namespace engine
