/*
 * Turns what happens in a run into JSON lines, with an optional summary for people.
 * Transcript::write() is where the records meet: log lines, store results and app events are each
 * shaped by their own listener class and passed to it. The output files are borrowed and are not
 * closed here, and a null one switches off its part.
 */
#include "runner/transcript.h"

namespace casting::app {

using nlohmann::json;

namespace {

std::string outcomeText(const std::string& outcome) {
    if (outcome == "hired_right") {
        return "hired the right actor";
    }
    if (outcome == "hired_wrong") {
        return "hired the wrong actor";
    }
    if (outcome == "failed") {
        return "sent every actor away";
    }
    if (outcome == "unfinished") {
        return "left unfinished";
    }
    return outcome;
}

}  // namespace

void Transcript::write(const std::string& type, json fields) {
    // Comes before the m_out check, so the summary also works without a transcript file.
    if (m_summary != nullptr && type == "level_end") {
        // Levels are numbered from 1 on their buttons.
        const int level = fields.value("level", 0) + 1;
        const int stars = fields.value("stars", 0);
        std::fprintf(m_summary, "Level %d: %s, %d star%s\n", level,
                     outcomeText(fields.value("outcome", "")).c_str(), stars,
                     stars == 1 ? "" : "s");
        std::fflush(m_summary);
    }
    if (m_out == nullptr) {
        return;
    }
    json line = json::object();
    line["type"] = type;
    line["frame"] = m_engine != nullptr ? m_engine->clock().frameCount() : 0;
    // Rounded to the microsecond so that the text is the same on every run.
    const double t = m_engine != nullptr ? m_engine->clock().time() : 0.0;
    // Adding 0.5 before the cast rounds a time that is not negative: 1.2345678 becomes 1234568
    // microseconds, then 1.234568.
    line["time"] = static_cast<double>(static_cast<long long>(t * 1e6 + 0.5)) / 1e6;
    // Copied last, so a field named type, frame or time would replace the value set above.
    for (auto& [k, v] : fields.items()) {
        line[k] = v;
    }
    // An indent of -1 keeps the record on one line, and line breaks inside strings are escaped.
    // Invalid UTF-8 is replaced, where the default handler would throw.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fputs(text.c_str(), m_out);
    std::fputc('\n', m_out);
    std::fflush(m_out);
}

void TranscriptLog::write(std::string_view line) {
    m_transcript.write("log", {{"line", std::string(line)}});
}

namespace {

json valueJson(const engine::StoreValue& value) {
    json v;
    // The assignment picks the JSON type from the alternative held, so a number stays a number.
    std::visit([&](const auto& held) { v = held; }, value);
    return v;
}

const char* kindName(engine::StoreTrouble::Kind kind) {
    switch (kind) {
        case engine::StoreTrouble::Kind::Refused:
            return "refused";
        case engine::StoreTrouble::Kind::MovedAside:
            return "moved_aside";
        case engine::StoreTrouble::Kind::NotSaved:
            return "not_saved";
        case engine::StoreTrouble::Kind::NotRead:
            return "not_read";
    }
    return "?";
}

}  // namespace

void StoreReport::saved(std::span<const engine::StoreWrite> writes) {
    if (m_transcript == nullptr) {
        return;
    }
    for (const engine::StoreWrite& w : writes) {
        m_transcript->write("store", {{"key", w.key}, {"value", valueJson(w.value)}});
    }
}

void StoreReport::troubled(const engine::StoreTrouble& trouble,
                           std::span<const engine::StoreWrite> lost, bool first) {
    // Counted before the null check, so lostWrites() is right without a transcript.
    m_lostWrites += lost.size();
    if (m_transcript != nullptr) {
        json keys = json::array();
        for (const engine::StoreWrite& w : lost) {
            keys.push_back(w.key);
        }
        m_transcript->write("store_error", {{"kind", kindName(trouble.kind)},
                                            {"cause", trouble.cause},
                                            {"message", trouble.line},
                                            {"lost", std::move(keys)}});
    }
    // Limits just the readable message; the transcript has already recorded this trouble, repeated
    // or not.
    if (!first) {
        return;
    }
    if (m_errors != nullptr) {
        std::fprintf(m_errors, "casting: %s\n", trouble.line.c_str());
        std::fflush(m_errors);
    } else {
        engine::Log::write(trouble.line);
    }
}

void TranscriptEventSink::writeLine(std::string_view line) {
    // With exceptions off, bad input gives a discarded value. That is tested before value() below,
    // which throws on anything but an object.
    json record = json::parse(line, nullptr, false);
    if (m_inner) {
        m_inner->write(record);
    }
    // Only the game's own events; the SDK's bookkeeping records stay in the sink.
    if (m_transcript != nullptr && !record.is_discarded() &&
        record.value("event", "") == "appEvent") {
        json event = json::object();
        // Keys the record lacks are left out; reading them with [] unchecked would add them as
        // null.
        for (const char* key : {"name", "valueToSum", "parameters"}) {
            if (record.contains(key)) {
                event[key] = record[key];
            }
        }
        m_transcript->write("app_event", event);
    }
}

}  // namespace casting::app
