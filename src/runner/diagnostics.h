#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "engine/log.h"

namespace casting::app {

// Sends the engine's log to a person's terminal while it lives (it attaches
// itself). With `Lines::Problems` the game's trace lines, which mark normal
// progress ("Start Loading", "currentActor: 0", "ENTRA 2" and the like) and
// belong in the transcript, are left out, so that what remains is the
// warnings and errors. One line per log line: control characters are shown
// as '?', so no text from a file or a reply can break a line or drive the
// terminal.
class DiagnosticsSink final : public engine::LogSink {
  public:
    enum class Lines { Problems, All };
    explicit DiagnosticsSink(std::FILE* out, Lines lines = Lines::Problems);
    ~DiagnosticsSink() override;
    DiagnosticsSink(const DiagnosticsSink&) = delete;
    DiagnosticsSink& operator=(const DiagnosticsSink&) = delete;
    void write(std::string_view line) override;

  private:
    std::FILE* m_out;
    Lines m_lines;
};

// True for a line the game logs on its normal path.
bool isTraceLine(std::string_view line);

// Why pictures cannot be written into `dir` (created when missing, then
// tried with a file of our own); empty when they can.
std::string outputFolderProblem(const std::string& dir);

}  // namespace casting::app
