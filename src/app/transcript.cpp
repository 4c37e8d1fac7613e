/*
 * Writes what happens in a run as JSON lines, with an optional readable summary of finished
 * levels. Transcript::write is the common end point: the log sink, the store wrapper and the event
 * sink each turn their input into a typed record and pass it there. The store and event wrappers
 * also forward to an inner object, so recording is added to the normal work and does not replace
 * it.
 */
#include "app/transcript.h"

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
    // An outcome without a phrase of its own is shown as it came.
    return outcome;
}

}  // namespace

void Transcript::write(const std::string& type, json fields) {
    if (m_summary != nullptr && type == "level_end") {
        // Levels are numbered from 1 on their buttons.
        const int level = fields.value("level", 0) + 1;
        const int stars = fields.value("stars", 0);
        std::fprintf(m_summary, "Level %d: %s, %d star%s\n", level,
                     outcomeText(fields.value("outcome", "")).c_str(), stars,
                     stars == 1 ? "" : "s");
        std::fflush(m_summary);
    }
    // Tested after the summary, which therefore works even when no transcript is written.
    if (m_out == nullptr) {
        return;
    }
    json line = json::object();
    line["type"] = type;
    // Records written before bind() carry frame 0 and time 0.
    line["frame"] = m_engine != nullptr ? m_engine->clock().frameCount() : 0;
    // Rounded to the microsecond so that the text is the same on every run.
    const double t = m_engine != nullptr ? m_engine->clock().time() : 0.0;
    // Adding 0.5 before the cast cuts off the fraction rounds to nearest: 1.2345678 becomes
    // 1234568, then 1.234568.
    line["time"] = static_cast<double>(static_cast<long long>(t * 1e6 + 0.5)) / 1e6;
    // Copied last, so a field called type, frame or time would replace the value set above.
    for (auto& [k, v] : fields.items()) {
        line[k] = v;
    }
    // Invalid UTF-8 is replaced; the default handler would throw. The indent of -1 keeps the
    // record on one line.
    const std::string text = line.dump(-1, ' ', false, json::error_handler_t::replace);
    std::fputs(text.c_str(), m_out);
    std::fputc('\n', m_out);
    // Flushed per record so that lines already written survive an abrupt end.
    std::fflush(m_out);
}

void TranscriptLog::write(std::string_view line) {
    m_transcript.write("log", {{"line", std::string(line)}});
}

void RecordingStore::put(std::string_view key, engine::StoreValue value) {
    if (m_transcript != nullptr) {
        json v;
        std::visit([&](const auto& held) { v = held; }, value);
        m_transcript->write("store", {{"key", std::string(key)}, {"value", v}});
    }
    std::visit(
        [&](const auto& held) {
            using T = std::decay_t<decltype(held)>;
            // The held type picks the setter; anything but int32 or float must convert to a
            // string.
            if constexpr (std::is_same_v<T, std::int32_t>) {
                m_inner->setInt(key, held);
            } else if constexpr (std::is_same_v<T, float>) {
                m_inner->setFloat(key, held);
            } else {
                m_inner->setString(key, held);
            }
        },
        value);
}

void TranscriptEventSink::writeLine(std::string_view line) {
    // The false makes bad input return a discarded value instead of throwing. That is tested
    // before value() is called, which throws on anything but an object.
    json record = json::parse(line, nullptr, false);
    if (m_inner) {
        m_inner->write(record);
    }
    // Only the game's own events; the SDK's bookkeeping records stay in the sink.
    if (m_transcript != nullptr && !record.is_discarded() &&
        record.value("event", "") == "appEvent") {
        json event = json::object();
        // Keys absent from the record are left out, not written as null.
        for (const char* key : {"name", "valueToSum", "parameters"}) {
            if (record.contains(key)) {
                event[key] = record[key];
            }
        }
        m_transcript->write("app_event", event);
    }
}

}  // namespace casting::app
