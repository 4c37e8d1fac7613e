/*
 * Opens a store read-only and prints its entries as text lines, one per key. A refused store ends
 * the command before anything is listed. Troubles are collected by the store while the entries are
 * read, so they are reported after the listing and then decide the exit status.
 */
#include "cli/progress.h"

#include <charconv>
#include <cmath>

namespace casting::app {
namespace {

// The backslash is escaped as well, so that a real tab and the two characters "\t" in a value stay
// distinct in the output.
std::string escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\\':
                out += "\\\\";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string text(const engine::StoreValue& v) {
    if (const auto* i = std::get_if<std::int32_t>(&v)) {
        return std::to_string(*i);
    }
    if (const auto* f = std::get_if<float>(&v)) {
        char buf[32];
        // Without a precision, to_chars writes the shortest text that reads back as the same
        // float, in any locale: 0.1f prints as 0.1.
        const auto r = std::to_chars(buf, buf + sizeof buf, *f);
        return std::string(buf, r.ptr);
    }
    // std::get throws for any other type, so the numbers must be handled first.
    return escaped(std::get<std::string>(v));
}

}  // namespace

std::string formatProgress(const engine::KeyValueStore& store) {
    std::string out;
    for (const std::string& key : store.keys()) {
        // A key whose value cannot be had is left out, and the listing goes on.
        if (const auto v = store.value(key)) {
            out += escaped(key) + "\t" + text(*v) + "\n";
        }
    }
    return out;
}

int runProgressCommand(const std::filesystem::path& path, std::FILE* out, std::FILE* err) {
    engine::SqliteStore store(engine::SqliteStore::Settings{.path = path, .readOnly = true});
    if (!store.refusal().empty()) {
        std::fprintf(err, "casting progress: %s\n", store.refusal().c_str());
        return 2;
    }
    std::fputs(formatProgress(store).c_str(), out);
    // Whatever went wrong while reading, each cause once.
    for (const engine::StoreTrouble& trouble : store.troubles()) {
        std::fprintf(err, "casting progress: %s\n", trouble.line.c_str());
    }
    return store.troubles().empty() ? 0 : 1;
}

}  // namespace casting::app
