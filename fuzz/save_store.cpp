// Opening a save file made of any bytes: the store opens (on the file, a fresh
// one, read-only or in memory), reads and writes, a damaged file is kept aside
// byte for byte, never deleted, and a file that is not ours is left as it is.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <variant>

#include "engine/store.h"
#include "fuzz_check.h"

namespace {

namespace fs = std::filesystem;

fs::path workDir() {
    static const fs::path dir = [] {
        // Memory-backed where there is one: every set is synced to disk.
        std::error_code ec;
        const fs::path base =
            fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
        std::string pattern = (base / "casting-fuzz-store-XXXXXX").string();
        FUZZ_CHECK(mkdtemp(pattern.data()) != nullptr);
        return fs::path(pattern);
    }();
    return dir;
}

std::string contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path dir = workDir();
    const fs::path path = dir / "progress.db";
    const std::string bytes = fuzz::text(data, size);
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    {
        // No other process shares the file, so nothing is worth waiting for.
        engine::SqliteStore store({.path = path, .busyTimeout = std::chrono::milliseconds(0)});
        for (const std::string& key : store.keys()) {
            const auto value = store.value(key);
            FUZZ_CHECK(value.has_value() || !store.hasKey(key));
            (void)store.getInt(key, -1);
            (void)store.getString(key);
        }
        store.setInt("LastLevel", 7);
        store.setString("CountryCode", "GB");
        // On the file or, after a fallback, in memory: the session keeps them;
        // otherwise their loss was reported.
        const bool kept = store.getInt("LastLevel") == 7 && store.getString("CountryCode") == "GB";
        FUZZ_CHECK(kept || store.lostWrites() > 0);
        if (!store.refusal().empty()) {
            FUZZ_CHECK(contents(path) == bytes);
        }
    }
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("progress.db.corrupt-") && name.find("-wal") == std::string::npos &&
            name.find("-shm") == std::string::npos && name.find("-journal") == std::string::npos) {
            FUZZ_CHECK(contents(entry.path()) == bytes);
        }
    }
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(dir)) {
        fs::remove_all(entry.path(), ec);
    }
    return 0;
}
