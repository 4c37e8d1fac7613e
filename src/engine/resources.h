#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

#include "engine/engine.h"
#include "engine/texture.h"

namespace engine {

// Assets shipped beside the program, looked up by names relative to one root
// folder. Names come from data, so every lookup is confined to the root.
class Resources final : public EngineService {
  public:
    struct Settings {
        std::filesystem::path root = "resources";
        // Larger images are refused before any pixel memory is reserved.
        std::size_t maxPixels = std::size_t{8192} * 8192;
    };

    Resources() : Resources(Settings{}) {}
    explicit Resources(Settings settings) : m_settings(std::move(settings)) {}

    // The file a name stands for, or nullopt (logged) when the name is empty,
    // absolute, has a ".." component, a backslash or a NUL, or leads outside
    // the root (through a symbolic link, say). The file need not exist.
    std::optional<std::filesystem::path> resolve(std::string_view relativeName) const;

    // Loads a PNG into a texture named after `relativeName`, RGB24 for opaque
    // images and RGBA32 for those with transparency, row 0 at the bottom. A
    // name without an extension that names no file is tried with ".png", so
    // "flags/GB" finds flags/GB.png. nullptr (logged with the file and the
    // reason) for a refused name or a missing, unreadable or corrupt file.
    std::shared_ptr<Texture> loadTexture(std::string_view relativeName) const;

    const Settings& settings() const { return m_settings; }

  private:
    Settings m_settings;
};

}  // namespace engine
