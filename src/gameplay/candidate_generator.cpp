/*
 * Turns a level's clipboard rules into a list of candidates. Each age or gender rule first yields
 * one candidate marked as breaking just that rule, then candidates who meet the rules fill the
 * list up, and last the list is put in order. The age comparison and the gender found on the way
 * are kept in the result, because later draws build on them. The choices come from the one random
 * source passed in, so the number and order of draws is part of the behaviour.
 */
#include "gameplay/candidate_generator.h"

#include <algorithm>

namespace casting {
namespace {

Gender opposite(Gender g) {
    return g == Gender::male ? Gender::female : Gender::male;
}

// Age of a candidate who meets the age comparison built so far.
std::int32_t meetingAge(Comparation c, std::int32_t ageRule, engine::Random& random) {
    // rangeInt leaves out its upper bound, hence the + 1 on kMaxAge. With an age rule of 30,
    // MoreThan draws from 31 and LessThan stops at 29, so 30 itself meets neither.
    switch (c) {
        case Comparation::MoreThan:
            return random.rangeInt(ageRule + 1, kMaxAge + 1);
        case Comparation::LessThan:
            return random.rangeInt(kMinAge, ageRule);
        case Comparation::Equals:
            return ageRule;
        case Comparation::Any:
            break;
    }
    return random.rangeInt(kMinAge, kMaxAge + 1);
}

// The draws after the age, always in this order.
ActorPtr makeActor(std::int32_t age, Gender gender, bool correctAge, bool correctGender,
                   engine::Random& random) {
    // Each draw is a statement of its own because C++ leaves the evaluation order of function
    // arguments open, and a seed has to give the same person everywhere.
    const auto emotion = static_cast<ActingType>(random.rangeInt(0, 4));
    const int skin = random.rangeInt(0, kSkinColors);
    const int nose = random.rangeInt(0, kNoseStyles);
    const int eyeColor = random.rangeInt(0, kEyeColors);
    const int eyeShape = random.rangeInt(0, kEyeShapes);
    const int hairColor = random.rangeInt(0, kHairColors);
    const int hairStyle = random.rangeInt(0, kHairStyles);
    const int eyebrow = random.rangeInt(0, kEyebrowTypes);
    return std::make_shared<Actor>(emotion, age, gender, skin, nose, eyeColor, eyeShape, hairColor,
                                   hairStyle, eyebrow, correctAge, correctGender);
}

}  // namespace

ActorPtr makeMeetingCandidate(Comparation comparation, std::int32_t ageRule,
                              Gender wrongActorGender, engine::Random& random) {
    const std::int32_t age = meetingAge(comparation, ageRule, random);
    return makeActor(age, opposite(wrongActorGender), true, true, random);
}

CandidateList generateCandidates(const Level& level,
                                 std::vector<std::shared_ptr<const RuleClipboard>>& rules,
                                 std::int32_t numberActors, engine::Random& random) {
    CandidateList out;
    std::stable_sort(rules.begin(), rules.end(), [](const auto& a, const auto& b) {
        return static_cast<int>(a->ruleType) < static_cast<int>(b->ruleType);
    });
    // A pass of its own, because the age rules come first and their rule-breakers already need the
    // right gender. The rule names the gender to turn away, so a candidate who meets it has the
    // opposite one.
    for (const auto& r : rules) {
        if (r->ruleType == RuleClipboard::RuleType::gender) {
            out.wrongActorGender = r->gender;
        }
    }

    for (const auto& r : rules) {
        if (r->ruleType == RuleClipboard::RuleType::age) {
            out.comparation = r->comparation;
            out.ageRule = r->age;
            std::int32_t age = 0;  // an Any rule has no side to break it on
            switch (r->comparation) {
                case Comparation::MoreThan:
                    age = random.rangeInt(kMinAge, r->age);
                    break;
                case Comparation::LessThan:
                    age = random.rangeInt(r->age + 1, kMaxAge + 1);
                    break;
                case Comparation::Equals:
                    // Both sides of the exact age break the rule: one draw picks the side, a
                    // second the age.
                    age = random.rangeInt(0, 2) == 0 ? random.rangeInt(kMinAge, r->age)
                                                     : random.rangeInt(r->age + 1, kMaxAge + 1);
                    break;
                case Comparation::Any:
                    break;
            }
            out.actors.push_back(
                makeActor(age, opposite(out.wrongActorGender), false, true, random));
        } else if (r->ruleType == RuleClipboard::RuleType::gender) {
            const std::int32_t age = meetingAge(out.comparation, out.ageRule, random);
            out.actors.push_back(makeActor(age, r->gender, true, false, random));
        }
    }
    while (static_cast<std::int32_t>(out.actors.size()) < numberActors) {
        out.actors.push_back(
            makeMeetingCandidate(out.comparation, out.ageRule, out.wrongActorGender, random));
    }

    const std::size_t count = out.actors.size();
    if (level.usesCustomOrder) {
        // Each kind of candidate walks its own cursor over the positions the
        // custom order reserves for it.
        std::vector<ActorPtr> ordered(
            out.actors.begin(),
            out.actors.begin() + static_cast<std::ptrdiff_t>(
                                     std::min(count, static_cast<std::size_t>(numberActors))));
        std::size_t cursor[2] = {0, 0};  // [0] rule-breakers, [1] candidates who meet every rule
        const auto& order = level.clipboardCustomOrder;
        // With the order true, false, true and the candidates breaker, good 1, good 2, the breaker
        // goes to position 1 and the good ones to 0 and 2. A candidate whose cursor has run off
        // the end is not placed.
        for (const ActorPtr& a : out.actors) {
            const bool meets = a->meetsClipboard();
            std::size_t& c = cursor[meets ? 1 : 0];
            while (c < ordered.size() && c < order.size() && order[c] != meets) {
                ++c;
            }
            if (c < ordered.size() && c < order.size()) {
                ordered[c] = a;
                ++c;
            }
        }
        out.actors = std::move(ordered);
    } else {
        for (std::size_t i = 0; i < count; ++i) {
            const auto j = static_cast<std::size_t>(random.rangeInt(0, static_cast<int>(count)));
            std::swap(out.actors[i], out.actors[j]);
        }
    }
    return out;
}

}  // namespace casting
