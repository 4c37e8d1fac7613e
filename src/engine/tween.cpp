/*
 * Runs float tweens in a flat array of records addressed by slot and generation. start() fills a
 * freed or new slot and returns the handle, step() moves the running records on, and end() files a
 * slot for reuse whether the tween arrived or was stopped. Queries and stop() go through find(),
 * which compares generations, so a handle to a reused slot finds nothing.
 */
#include "engine/tween.h"

#include <algorithm>

namespace engine {

TweenHandle TweenList::start(Component* owner, const TweenSettings& s) {
    std::uint32_t slot = 0;
    if (!m_free.empty()) {
        slot = m_free.back();
        m_free.pop_back();
    } else {
        slot = static_cast<std::uint32_t>(m_records.size());
        m_records.push_back(Record{});
        // Ending a tween inside step() files its slot here: room for every
        // slot, so that a step never allocates.
        m_free.reserve(m_records.capacity());
    }
    Record& r = m_records[slot];
    // Skips 0 when the counter wraps, since find() rejects it: 4294967295 is followed by 1.
    const std::uint32_t generation = r.generation + 1 == 0 ? 1 : r.generation + 1;
    r = Record{s.from, s.to, s.duration, 0.0f, s.from, s.ease, true, generation, owner};
    ++m_running;
    return {slot, generation};
}

const TweenList::Record* TweenList::find(TweenHandle h) const {
    if (h.generation == 0 || h.slot >= m_records.size()) {
        return nullptr;
    }
    const Record& r = m_records[h.slot];
    return r.generation == h.generation ? &r : nullptr;
}

// `r` must be running, as the callers check; otherwise m_running would drop twice and two later
// tweens could share the slot. The generation stays, so value() can still read the last value.
void TweenList::end(Record& r) {
    r.running = false;
    --m_running;
    m_free.push_back(static_cast<std::uint32_t>(&r - m_records.data()));
}

void TweenList::stop(TweenHandle h) {
    const Record* found = find(h);
    if (found != nullptr && found->running) {
        end(m_records[h.slot]);
    }
}

void TweenList::stopAll(const Component* owner) {
    if (m_running == 0) {
        return;
    }
    for (Record& r : m_records) {
        if (r.running && r.owner == owner) {
            end(r);
        }
    }
}

bool TweenList::running(TweenHandle h) const {
    const Record* r = find(h);
    return r != nullptr && r->running;
}

std::optional<float> TweenList::value(TweenHandle h) const {
    if (const Record* r = find(h)) {
        return r->value;
    }
    return std::nullopt;
}

void TweenList::step(float dt) {
    if (m_running == 0) {
        return;
    }
    for (Record& r : m_records) {
        if (!r.running) {
            continue;
        }
        r.elapsed += dt;
        const float f = r.duration > 0.0f ? std::min(r.elapsed / r.duration, 1.0f) : 1.0f;
        // Arrival sets `to` exactly, whatever the curve's rounding.
        r.value = f >= 1.0f ? r.to : r.from + (r.to - r.from) * ease(r.ease, std::max(f, 0.0f));
        if (f >= 1.0f) {
            end(r);
        }
    }
}

}  // namespace engine
