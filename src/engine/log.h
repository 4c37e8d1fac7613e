#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

namespace engine {

// Receives every log line. Sinks are not owned by the log; a sink removes
// itself (or is removed) before it is destroyed.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual void write(std::string_view line) = 0;
};

// The process-wide diagnostic log: plain text lines handed to every attached
// sink in the order they were attached. It is process-wide on purpose, like
// stderr: diagnostics must reach the same place from every subsystem without
// threading a context through data loaders.
class Log {
  public:
    static void write(std::string_view line);
    // Scene or asset data that lacks what a component needs (a missing
    // child, component, picture or reference). Always written in one form,
    // kConfigErrorPrefix followed by `line` ("Who: what is missing"), so
    // that tests and tools can find every one.
    static void configError(std::string_view line);
    static constexpr std::string_view kConfigErrorPrefix = "configuration error: ";
    static void addSink(LogSink* sink);
    static void removeSink(LogSink* sink);
};

// A class name as the source spells it ("casting::GameManager"), for messages.
std::string typeName(const std::type_info& type);

// Writes lines to stderr, one per line.
class StderrSink final : public LogSink {
  public:
    void write(std::string_view line) override;
};

// Appends lines to a file; the file is opened at construction and flushed on
// every line so a crash loses nothing already logged.
class FileSink final : public LogSink {
  public:
    explicit FileSink(const std::string& path);
    ~FileSink() override;
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;
    bool isOpen() const { return m_file != nullptr; }
    void write(std::string_view line) override;

  private:
    std::FILE* m_file = nullptr;
};

// Collects lines in memory while it lives; attaches itself on construction.
class LogCapture final : public LogSink {
  public:
    LogCapture() { Log::addSink(this); }
    ~LogCapture() override { Log::removeSink(this); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    void write(std::string_view line) override { m_lines.emplace_back(line); }
    const std::vector<std::string>& lines() const { return m_lines; }
    bool contains(std::string_view fragment) const;
    void clear() { m_lines.clear(); }

  private:
    std::vector<std::string> m_lines;
};

}  // namespace engine
