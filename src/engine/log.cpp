/*
 * Sends log lines to a process-wide list of sinks and turns type names into readable ones. The
 * list holds plain pointers that it does not own, so a sink has to be removed before it is
 * destroyed.
 */
#include "engine/log.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <cxxabi.h>

namespace engine {
namespace {

std::vector<LogSink*>& sinks() {
    // Created on first use, so that static objects in other files can add sinks during start-up.
    static std::vector<LogSink*> s;
    return s;
}

}  // namespace

std::string typeName(const std::type_info& type) {
    int status = 0;
    char* readable = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    if (readable == nullptr) {
        return type.name();
    }
    std::string name(readable);
    // The demangler allocates with malloc, hence free.
    std::free(readable);
    return name;
}

void Log::write(std::string_view line) {
    // Index loop: a sink may detach itself while writing.
    auto& list = sinks();
    for (std::size_t i = 0; i < list.size(); ++i) {
        list[i]->write(line);
    }
}

void Log::configError(std::string_view line) {
    std::string text(kConfigErrorPrefix);
    text += line;
    write(text);
}

void Log::addSink(LogSink* sink) {
    auto& list = sinks();
    // A sink added twice would otherwise write each line twice.
    if (sink != nullptr && std::find(list.begin(), list.end(), sink) == list.end()) {
        list.push_back(sink);
    }
}

void Log::removeSink(LogSink* sink) {
    std::erase(sinks(), sink);
}

void StderrSink::write(std::string_view line) {
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

// A file that cannot be opened leaves m_file null, and write() then drops its lines.
FileSink::FileSink(const std::string& path) : m_file(std::fopen(path.c_str(), "a")) {}

FileSink::~FileSink() {
    if (m_file != nullptr) {
        std::fclose(m_file);
    }
}

void FileSink::write(std::string_view line) {
    if (m_file == nullptr) {
        return;
    }
    std::fwrite(line.data(), 1, line.size(), m_file);
    std::fputc('\n', m_file);
    // Flushed per line so that the last lines survive a crash of the program.
    std::fflush(m_file);
}

bool LogCapture::contains(std::string_view fragment) const {
    return std::any_of(m_lines.begin(), m_lines.end(),
                       [&](const std::string& l) { return l.find(fragment) != std::string::npos; });
}

}  // namespace engine
