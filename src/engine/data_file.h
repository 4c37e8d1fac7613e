#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json_fwd.hpp>

namespace engine {

// The shipped data files are a few kilobytes each. The cap stops a wrong path
// (/dev/zero, a video, a log) from taking all memory before a parser could
// refuse it.
inline constexpr std::size_t kMaxDataFileBytes = std::size_t{1} << 20;

// A data file's whole text, or why it could not be had: the message names the
// path and, for a file over the cap, the cap.
struct TextFile {
    std::string text;
    std::string error;
    explicit operator bool() const { return error.empty(); }
};
TextFile readTextFile(const std::filesystem::path& path, std::size_t maxBytes = kMaxDataFileBytes);

// Parses JSON text into `out`. Returns "<sourceName>: not valid JSON: ..." or
// an empty string; never throws, whatever the text holds.
std::string parseJson(std::string_view text, std::string_view sourceName, nlohmann::json& out);

// Something built from data and shared read-only, or why it was refused (the
// message names the file, the field and the problem).
template <class T>
struct Loaded {
    std::shared_ptr<const T> value;
    std::string error;
    explicit operator bool() const { return value != nullptr; }

    static Loaded failure(std::string why) { return Loaded{nullptr, std::move(why)}; }
};

// Reads a data file and hands its text to `parse(text, sourceName)`, which
// returns the Loaded<T>.
template <class T, class Parse>
Loaded<T> loadDataFile(const std::filesystem::path& path, Parse&& parse) {
    TextFile file = readTextFile(path);
    if (!file) {
        return Loaded<T>::failure(std::move(file.error));
    }
    return std::forward<Parse>(parse)(file.text, path.string());
}

}  // namespace engine
