#include "runner/diagnostics.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

#include <fcntl.h>
#include <unistd.h>

namespace casting::app {

DiagnosticsSink::DiagnosticsSink(std::FILE* out, Lines lines) : m_out(out), m_lines(lines) {
    engine::Log::addSink(this);
}

DiagnosticsSink::~DiagnosticsSink() {
    engine::Log::removeSink(this);
}

void DiagnosticsSink::write(std::string_view line) {
    if (m_out == nullptr || (m_lines == Lines::Problems && isTraceLine(line))) {
        return;
    }
    std::string shown(line);
    for (char& c : shown) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) {
            c = '?';
        }
    }
    shown.push_back('\n');
    std::fputs(shown.c_str(), m_out);
    std::fflush(m_out);
}

bool isTraceLine(std::string_view line) {
    // The scene loader, the swipe decision, the audition loop, the haptics
    // stand-in and the country search, each on its normal path; and the
    // analytics stand-in without a developer key, which is how a desktop
    // build runs unless its packager sets one.
    static constexpr std::string_view kExact[] = {
        "Start Loading",
        "Enable scene",
        "Set new Scene as main",
        "Unload Splash",
        "Haptic: heavy impact",
        "AttributionSdk: the developer key setting is empty; not initialised"};
    static constexpr std::string_view kPrefixes[] = {
        "Loading ", "ENTRA ",           "currentActor: ", "selectedActors: ",
        "Level: ",  "Location found: ", "lng: ",          "CountryCode from IP: "};
    for (std::string_view exact : kExact) {
        if (line == exact) {
            return true;
        }
    }
    for (std::string_view prefix : kPrefixes) {
        if (line.starts_with(prefix)) {
            return true;
        }
    }
    return false;
}

std::string outputFolderProblem(const std::string& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    if (ec) {
        return "cannot create the folder '" + dir + "': " + ec.message();
    }
    if (!fs::is_directory(dir, ec)) {
        return "'" + dir + "' is not a folder";
    }
    // Permissions do not tell (root ignores them; a read-only mount does
    // not show in them): try a file of our own, created exclusively.
    std::string probe = (fs::path(dir) / ".casting-write-test-XXXXXX").string();
    const int fd = ::mkstemp(probe.data());
    if (fd < 0) {
        return "cannot write in the folder '" + dir + "': " + std::strerror(errno);
    }
    ::close(fd);
    ::unlink(probe.c_str());
    return "";
}

}  // namespace casting::app
