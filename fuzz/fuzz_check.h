#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "engine/log.h"

// A property every input must keep. A failure aborts, which libFuzzer reports
// as a crash and saves the input, like a sanitizer finding.
#define FUZZ_CHECK(condition) \
    ((condition) ? static_cast<void>(0) : ::fuzz::checkFailed(#condition, __FILE__, __LINE__))

namespace fuzz {

[[noreturn]] inline void checkFailed(const char* what, const char* file, int line) {
    std::fprintf(stderr, "%s:%d: fuzz check failed: %s\n", file, line, what);
    std::abort();
}

inline std::string text(const std::uint8_t* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

// Text from outside must reach the log as one bounded line, whatever it held.
class BoundedLogLines final : public engine::LogSink {
  public:
    static constexpr std::size_t kMaxLine = 400;

    BoundedLogLines() { engine::Log::addSink(this); }
    ~BoundedLogLines() override { engine::Log::removeSink(this); }
    BoundedLogLines(const BoundedLogLines&) = delete;
    BoundedLogLines& operator=(const BoundedLogLines&) = delete;

    void write(std::string_view line) override {
        if (line.size() > kMaxLine || line.find_first_of("\r\n") != std::string_view::npos) {
            std::fprintf(stderr, "unbounded log line (%zu bytes): %.200s\n", line.size(),
                         std::string(line).c_str());
            std::abort();
        }
    }
};

}  // namespace fuzz
