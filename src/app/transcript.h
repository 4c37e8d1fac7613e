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

// The device store, with every write also reported as a "store" event.
class RecordingStore final : public engine::KeyValueStore {
  public:
    RecordingStore(std::unique_ptr<engine::KeyValueStore> inner, Transcript* transcript)
        : m_inner(std::move(inner)), m_transcript(transcript) {}
    bool persistent() const override { return m_inner->persistent(); }
    std::vector<std::string> keys() const override { return m_inner->keys(); }

  private:
    std::optional<engine::StoreValue> find(std::string_view key) const override {
        return m_inner->value(key);
    }
    void put(std::string_view key, engine::StoreValue value) override;

    std::unique_ptr<engine::KeyValueStore> m_inner;
    Transcript* m_transcript;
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
