#pragma once

#include <memory>
#include <vector>

#include "engine/random.h"
#include "gameplay/actor.h"
#include "gameplay/levels.h"

namespace casting {

// What the game controller's candidate generation produces for one level.
struct CandidateList {
    std::vector<ActorPtr> actors;  // in clipboard order
    Comparation comparation = Comparation::Any;
    Gender wrongActorGender = Gender::male;
    std::int32_t ageRule = 0;
};

// Generates a level's candidates: one rule-breaker per clipboard rule (age
// rule first), then candidates that meet every rule, then the clipboard
// order (custom or shuffled). The random draws come in a fixed order so that
// a seed reproduces a level exactly. `rules` is sorted in place by rule type.
CandidateList generateCandidates(const Level& level,
                                 std::vector<std::shared_ptr<const RuleClipboard>>& rules,
                                 std::int32_t numberActors, engine::Random& random);

// One candidate who meets every clipboard rule of the comparison built so far,
// with the usual draws after the age: how the level start fills its list and
// how an empty cast is filled.
ActorPtr makeMeetingCandidate(Comparation comparation, std::int32_t ageRule,
                              Gender wrongActorGender, engine::Random& random);

}  // namespace casting
