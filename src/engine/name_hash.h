#pragma once

#include <cstdint>
#include <string_view>

namespace engine {

// The engine's one hash of names (animation states, parameters...): 32-bit
// FNV-1a over the name's bytes as given, case-sensitive, no terminator.
// Offset basis 2166136261, prime 16777619. nameHash("") is the offset basis.
// It is stable across runs and platforms, so hashes may be stored in data.
constexpr std::uint32_t nameHash(std::string_view name) {
    std::uint32_t h = 2166136261u;
    for (char c : name) {
        h ^= static_cast<std::uint8_t>(c);
        h *= 16777619u;
    }
    return h;
}

}  // namespace engine
