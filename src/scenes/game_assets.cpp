/*
 * Reads the game's data folder into one GameAssets and stops at the first problem. loadGameAssets
 * takes the levels, palettes, controllers, localisation and tuning in that order, and a failure
 * hands back only its message, not the part already loaded. Tuning is split in two: parseTuning
 * reads the file, and parseTuningText checks plain text, so it works without a file. In both, an
 * empty string means success. Music and sounds are not filled here.
 */
#include "scenes/game_assets.h"

#include <cmath>
#include <filesystem>

#include <nlohmann/json.hpp>

namespace casting::app {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// The controllers every scene needs, by file stem under animation/.
constexpr const char* kControllers[] = {"hands", "director",        "actor",   "camera",
                                        "fade",  "fade_background", "tutorial"};

}  // namespace

// Fields are written as they pass, so after an error `out` may hold some of the new values.
// Dialogue keys are appended, so `out` must come in with an empty list.
std::string parseTuningText(const std::string& text, const std::string& path, Tuning& out) {
    json j;
    if (std::string e = engine::parseJson(text, path, j); !e.empty()) {
        return e;
    }
    if (!j.is_object()) {
        return path + ": must be a JSON object";
    }
    // The range is open below and closed above: for touchThreshold 0 is refused and 0.5 accepted.
    // A missing key is no error and leaves the field's default.
    auto number = [&](const char* key, float lo, float hi, float& field) -> std::string {
        const auto it = j.find(key);
        if (it == j.end()) {
            return {};
        }
        if (!it->is_number() || !std::isfinite(it->get<double>()) || it->get<double>() <= lo ||
            it->get<double>() > hi) {
            return path + ": " + key + ": must be a number above " + std::to_string(lo) +
                   " and at most " + std::to_string(hi);
        }
        field = it->get<float>();
        return {};
    };
    if (auto e = number("touchThreshold", 0.0f, 0.5f, out.touchThreshold); !e.empty()) {
        return e;
    }
    if (auto e = number("timeToExitActor", 0.0f, 60.0f, out.timeToExitActor); !e.empty()) {
        return e;
    }
    if (const auto it = j.find("trailGradient"); it != j.end()) {
        if (!it->is_array() || it->empty()) {
            return path + ": trailGradient: must be a list of {time, color} keys";
        }
        std::vector<engine::GradientColorKey> colors;
        std::vector<engine::GradientAlphaKey> alphas;
        for (std::size_t i = 0; i < it->size(); ++i) {
            const json& k = (*it)[i];
            const std::string at = path + ": trailGradient[" + std::to_string(i) + "]";
            if (!k.is_object() || !k.contains("time") || !k["time"].is_number() ||
                !k.contains("color") || !k["color"].is_array() || k["color"].size() != 4) {
                return at + ": must be {\"time\": t, \"color\": [r, g, b, a]}";
            }
            const float t = k["time"].get<float>();
            float c[4];
            for (std::size_t n = 0; n < 4; ++n) {
                if (!k["color"][n].is_number()) {
                    return at + ".color: must hold four numbers";
                }
                // Read as a double: 1e300 would become an infinite float.
                const double channel = k["color"][n].get<double>();
                // Written as a negated range because NaN fails every comparison and so is refused
                // too.
                if (!(channel >= 0.0 && channel <= 1.0)) {
                    return at + ".color: every channel must be in 0 .. 1";
                }
                c[n] = static_cast<float>(channel);
            }
            if (!(t >= 0.0f && t <= 1.0f)) {
                return at + ".time: must be in 0 .. 1";
            }
            // One file key becomes two gradient keys at the same time: [1, 0.5, 0, 0.25] at 0.5
            // gives an opaque colour (1, 0.5, 0) and an alpha of 0.25.
            colors.push_back({engine::Color{c[0], c[1], c[2], 1.0f}, t});
            alphas.push_back({c[3], t});
        }
        // Reached only when every key has passed, so a bad one leaves the previous gradient whole.
        out.trailGradient.setKeys(std::move(colors), std::move(alphas));
    }
    // The one required entry. More than six keys are accepted and kept in file order, which is the
    // order buildManagers translates them in.
    if (const auto it = j.find("dialogueKeys"); it != j.end()) {
        if (!it->is_array() || it->size() < 6) {
            return path + ": dialogueKeys: needs six keys (three accept lines, three reject lines)";
        }
        for (const json& k : *it) {
            if (!k.is_string()) {
                return path + ": dialogueKeys: every key must be a text";
            }
            out.dialogueKeys.push_back(k.get<std::string>());
        }
    } else {
        return path + ": dialogueKeys: is missing";
    }
    // Optional: a value that is not text is passed over without an error.
    if (const auto it = j.find("attributionAppId"); it != j.end() && it->is_string()) {
        out.attributionAppId = it->get<std::string>();
    }
    return {};
}

namespace {

std::string parseTuning(const std::string& path, Tuning& out) {
    const engine::TextFile file = engine::readTextFile(path);
    return file ? parseTuningText(file.text, path, out) : file.error;
}

}  // namespace

// Gives null for a name that was not loaded.
std::shared_ptr<const engine::AnimationController> GameAssets::controller(
    const std::string& name) const {
    const auto it = controllers.find(name);
    return it != controllers.end() ? it->second : nullptr;
}

AssetsLoad loadGameAssets(const std::string& dataDir, const std::string& levelsFile) {
    auto assets = std::make_shared<GameAssets>();
    assets->dataDir = dataDir;
    const fs::path dir(dataDir);

    // A given levelsFile is used as it stands, not joined to dataDir.
    const std::string levelsPath = levelsFile.empty() ? (dir / "levels.json").string() : levelsFile;
    LevelsLoad levels = loadLevels(levelsPath);
    if (!levels) {
        return AssetsLoad::failure(std::move(levels.error));
    }
    assets->levels = levels.value;

    CharacterSettingsLoad palettes =
        loadCharacterSettings((dir / "character_settings.json").string());
    if (!palettes) {
        return AssetsLoad::failure(std::move(palettes.error));
    }
    assets->palettes = palettes.value;

    for (const char* name : kControllers) {
        const fs::path path = dir / "animation" / (std::string(name) + ".json");
        engine::AnimationControllerLoad c = engine::AnimationController::loadFile(path);
        if (!c) {
            // A failure without a text of its own still gets a message naming the file.
            return AssetsLoad::failure(c.error.empty() ? path.string() + ": cannot be loaded"
                                                       : std::move(c.error));
        }
        assets->controllers.emplace(name, c.value);
    }

    const fs::path l10n = dir / "localization.json";
    assets->localization = engine::LocalizationTable::load(l10n);
    if (!assets->localization) {
        return AssetsLoad::failure(l10n.string() + ": cannot be loaded (see the log for why)");
    }

    // Fills the fresh GameAssets' own Tuning, so omitted values keep the struct's defaults.
    if (std::string e = parseTuning((dir / "tuning.json").string(), assets->tuning); !e.empty()) {
        return AssetsLoad::failure(std::move(e));
    }
    return {std::move(assets), {}};
}

// For /opt/game/bin/casting this tries /opt/game/bin/data, then /opt/game/share/casting/data.
std::string defaultDataDir() {
    // An installed game keeps its data beside the executable (../share/casting/data).
    std::error_code ec;
    // The link exists on Linux; where it cannot be read, `ec` is set and the source tree's folder
    // is used.
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        for (const fs::path& candidate :
             {exe.parent_path() / "data", exe.parent_path().parent_path() / "share/casting/data"}) {
            // levels.json marks a data folder, so an unrelated folder named data is passed over.
            // With `ec` a failed check counts as not found instead of throwing.
            if (fs::exists(candidate / "levels.json", ec)) {
                return candidate.string();
            }
        }
    }
    // Fixed at build time and returned without checking that it exists.
    return CASTING_SOURCE_DATA_DIR;
}

}  // namespace casting::app
