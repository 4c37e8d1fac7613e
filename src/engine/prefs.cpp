/*
 * Returns the engine's key-value store, adding a memory-only one and logging that when none is
 * registered yet.
 */
#include "engine/prefs.h"

#include "engine/log.h"

namespace engine {

KeyValueStore& Prefs::of(Engine& engine) {
    if (auto* p = engine.findService<Prefs>()) {
        return p->store();
    }
    Log::write("No store was set up; progress is kept in memory only");
    return engine.addService<Prefs>(std::make_unique<MemoryStore>()).store();
}

}  // namespace engine
