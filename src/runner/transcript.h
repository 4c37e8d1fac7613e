#pragma once

#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "engine/engine.h"
#include "engine/log.h"
#include "engine/sdk.h"
#include "engine/store.h"

namespace casting::app {

// One JSON object per line for what happened in a run, each with the frame
// and the game time; a seeded run writes the same transcript every time.
class Transcript {
  public:
    explicit Transcript(std::FILE* out) : m_out(out) {}
    void bind(const engine::Engine& engine) { m_engine = &engine; }
    // Also writes a line a person reads for every level that ends
    // ("Level 4: hired the right actor, 3 stars").
    void summarizeTo(std::FILE* summary) { m_summary = summary; }
    void write(const std::string& type, nlohmann::json fields = nlohmann::json::object());

  private:
    std::FILE* m_out;
    std::FILE* m_summary = nullptr;
    const engine::Engine* m_engine = nullptr;
};

// Sends every engine log line to the transcript as a "log" event.
class TranscriptLog final : public engine::LogSink {
  public:
    explicit TranscriptLog(Transcript& t) : m_transcript(t) { engine::Log::addSink(this); }
    ~TranscriptLog() override { engine::Log::removeSink(this); }
    TranscriptLog(const TranscriptLog&) = delete;
    TranscriptLog& operator=(const TranscriptLog&) = delete;
    void write(std::string_view line) override;

  private:
    Transcript& m_transcript;
};

// What became of a run's progress: a "store" event for each value once its
// batch is on disk, a "store_error" event for each trouble (with the writes
// it lost), and the line of each cause once on `errors`, or in the log when
// `errors` is null.
class StoreReport final : public engine::StoreListener {
  public:
    StoreReport(Transcript* transcript, std::FILE* errors)
        : m_transcript(transcript), m_errors(errors) {}
    void saved(std::span<const engine::StoreWrite> writes) override;
    void troubled(const engine::StoreTrouble& trouble, std::span<const engine::StoreWrite> lost,
                  bool first) override;
    std::size_t lostWrites() const { return m_lostWrites; }

  private:
    Transcript* m_transcript;
    std::FILE* m_errors;
    std::size_t m_lostWrites = 0;
};

// App events: kept in `inner` (a file or memory) and reported as "app_event".
class TranscriptEventSink final : public engine::EventSink {
  public:
    TranscriptEventSink(std::shared_ptr<engine::EventSink> inner, Transcript* transcript)
        : m_inner(std::move(inner)), m_transcript(transcript) {}

  private:
    void writeLine(std::string_view line) override;

    std::shared_ptr<engine::EventSink> m_inner;
    Transcript* m_transcript;
};

}  // namespace casting::app
