#include "engine/data_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <nlohmann/json.hpp>

namespace engine {

TextFile readTextFile(const std::filesystem::path& path, std::size_t maxBytes) {
    TextFile out;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        out.error = path.string() + ": cannot be read (" + std::strerror(errno) + ")";
        return out;
    }
    // Read by chunks rather than trusting the size: a device or a pipe has none.
    char chunk[16384];
    bool tooLarge = false;
    while (true) {
        const std::size_t n = std::fread(chunk, 1, sizeof chunk, file);
        if (out.text.size() + n > maxBytes) {
            tooLarge = true;
            break;
        }
        out.text.append(chunk, n);
        if (n < sizeof chunk) {
            break;
        }
    }
    const bool failed = std::ferror(file) != 0;
    const int readErrno = errno;
    std::fclose(file);
    if (tooLarge) {
        out.text.clear();
        out.error = path.string() + ": larger than the limit of " + std::to_string(maxBytes) +
                    " bytes for a data file";
    } else if (failed) {
        // A folder opens but does not read.
        out.text.clear();
        out.error = path.string() + ": cannot be read (" + std::strerror(readErrno) + ")";
    }
    return out;
}

std::string parseJson(std::string_view text, std::string_view sourceName, nlohmann::json& out) {
    try {
        out = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // Not only parse_error: a number beyond a double throws out_of_range.
        return std::string(sourceName) + ": not valid JSON: " + e.what();
    }
    return {};
}

}  // namespace engine
