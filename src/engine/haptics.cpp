/*
 * Turns a heavy impact into a counter step and a log line.
 */
#include "engine/haptics.h"

#include "engine/log.h"

namespace engine {

void Haptics::heavyImpact() {
    ++m_heavyImpacts;
    Log::write("Haptic: heavy impact");
}

}  // namespace engine
