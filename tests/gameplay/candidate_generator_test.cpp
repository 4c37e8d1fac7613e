/*
 * Checks the clipboard candidates that generateCandidates draws from a level's rules and a seeded
 * random source. The helpers build the rules and a level, and generate() runs the generator on it.
 * The tests then compare the actors with the rules worked out separately here, with one recorded
 * list, or with the arrangements that a shuffle or a custom order allows. Each random source is
 * seeded with a known number, so a failing list can be drawn again.
 */
#include "gameplay/candidate_generator.h"

#include <set>

#include <gtest/gtest.h>

namespace casting {
namespace {

using RulePtr = std::shared_ptr<const RuleClipboard>;

RulePtr ageRule(Comparation c, int age) {
    return std::make_shared<const RuleClipboard>(RuleClipboard::RuleType::age, 0, age, c,
                                                 Gender::male);
}
// Takes the gender to keep out, not the one to cast: genderRule(Gender::male) makes the fitting
// candidates female.
RulePtr genderRule(Gender unwanted) {
    return std::make_shared<const RuleClipboard>(RuleClipboard::RuleType::gender, 0, 0,
                                                 Comparation::Any, unwanted);
}

Level levelWith(std::vector<RulePtr> rules, int actors) {
    Level l;
    l.actorNumber = actors;
    l.rulesClipboard = std::move(rules);
    l.rulesActing = {std::make_shared<const RuleActing>(ActingType::joy)};
    return l;
}

CandidateList generate(const Level& l, engine::Random& r) {
    // The level is const and serves many seeds, so the generator gets a separate copy of the rules
    // and may reorder it without changing what the next seed starts from.
    auto rules = l.rulesClipboard;
    return generateCandidates(l, rules, l.actorNumber, r);
}

// Works out the age rule apart from the generator, with strict bounds: at threshold 30, MoreThan
// begins at 31 and LessThan ends at 29. Any breaks out of the switch and accepts every age.
bool meetsAge(Comparation c, int threshold, int age) {
    switch (c) {
        case Comparation::MoreThan:
            return age > threshold;
        case Comparation::LessThan:
            return age < threshold;
        case Comparation::Equals:
            return age == threshold;
        case Comparation::Any:
            break;
    }
    return true;
}

// Over many seeds, for every comparison with and without a gender rule: the
// ranges, genders and flags of every candidate, and exactly one rule-breaker
// per rule.
TEST(CandidateGenerator, EveryCandidateFitsTheRulesOverManySeeds) {
    struct Case {
        std::optional<Comparation> comparison;
        std::optional<Gender> unwanted;
    };
    std::vector<Case> cases;
    // Three comparisons, each alone and with either gender, make nine cases; the two after the
    // loop cover gender alone and no rule. With 3 thresholds and 200 seeds that is 11 * 3 * 200 =
    // 6600 lists.
    for (auto c : {Comparation::MoreThan, Comparation::LessThan, Comparation::Equals}) {
        cases.push_back({c, std::nullopt});
        cases.push_back({c, Gender::male});
        cases.push_back({c, Gender::female});
    }
    cases.push_back({std::nullopt, Gender::female});
    cases.push_back({std::nullopt, std::nullopt});

    for (const Case& c : cases) {
        for (int threshold : {19, 30, 39}) {
            std::vector<RulePtr> rules;
            // Authored gender-first: generation must still put the age rule first.
            if (c.unwanted) {
                rules.push_back(genderRule(*c.unwanted));
            }
            if (c.comparison) {
                rules.push_back(ageRule(*c.comparison, threshold));
            }
            const Level level = levelWith(rules, 6);
            for (std::uint64_t seed = 0; seed < 200; ++seed) {
                engine::Random random(seed);
                const CandidateList list = generate(level, random);
                SCOPED_TRACE(::testing::Message() << "seed " << seed << " threshold " << threshold);
                ASSERT_EQ(list.actors.size(), 6u);
                const Gender wanted =
                    c.unwanted && *c.unwanted == Gender::female ? Gender::male : Gender::female;
                int wrongAge = 0, wrongGender = 0;
                for (const ActorPtr& a : list.actors) {
                    // Nobody may break both rules, so with the two counts below the age-breaker
                    // and the gender-breaker must be different actors.
                    ASSERT_TRUE(a->correctAge || a->correctGender);
                    EXPECT_GE(a->age, kMinAge);
                    EXPECT_LE(a->age, kMaxAge);
                    if (c.comparison) {
                        EXPECT_EQ(a->correctAge, meetsAge(*c.comparison, threshold, a->age));
                    }
                    // Without a gender rule, wanted is female and the final count demands zero
                    // wrong genders, so this line then requires an all-female list.
                    EXPECT_EQ(a->gender == wanted, a->correctGender);
                    wrongAge += a->correctAge ? 0 : 1;
                    wrongGender += a->correctGender ? 0 : 1;
                    EXPECT_LT(a->skinColor, kSkinColors);
                    EXPECT_LT(a->hairColor, kHairColors);
                    EXPECT_LT(a->hairStyle, kHairStyles);
                    EXPECT_LT(static_cast<int>(a->emotion), 4);
                }
                EXPECT_EQ(wrongAge, c.comparison ? 1 : 0);
                EXPECT_EQ(wrongGender, c.unwanted ? 1 : 0);
                EXPECT_EQ(list.comparation, c.comparison.value_or(Comparation::Any));
                EXPECT_EQ(list.ageRule, c.comparison ? threshold : 0);
            }
        }
    }
}

// The order of draws is part of the data: a fixed seed gives a fixed list.
TEST(CandidateGenerator, FixedSeedGivesFixedList) {
    const Level level =
        levelWith({genderRule(Gender::male), ageRule(Comparation::LessThan, 30)}, 4);
    engine::Random random(42);
    const CandidateList list = generate(level, random);
    std::string got;
    for (const ActorPtr& a : list.actors) {
        // Read 19m063324.22Ag as age 19, male, emotion 0, skin 6, nose 3, eye colour 3, eye shape
        // 2, hair colour 4, then hair style 2 and eyebrows 2; a capital flag is correct, a small
        // one wrong. The dot keeps a two-digit hair colour apart from the hair style.
        got += std::to_string(a->age) + (a->gender == Gender::male ? "m" : "f") +
               std::to_string(static_cast<int>(a->emotion)) + std::to_string(a->skinColor) +
               std::to_string(a->noseStyle) + std::to_string(a->eyeColor) +
               std::to_string(a->eyeShape) + std::to_string(a->hairColor) + "." +
               std::to_string(a->hairStyle) + std::to_string(a->eyebrowType) +
               (a->correctAge ? "A" : "a") + (a->correctGender ? "G" : "g") + " ";
    }
    EXPECT_EQ(got, "19m063324.22Ag 29f023347.22AG 19f063636.10AG 38f170519.04aG ");
}

TEST(CandidateGenerator, WithoutCustomOrderEveryArrangementOccurs) {
    const Level level =
        levelWith({ageRule(Comparation::MoreThan, 25), genderRule(Gender::male)}, 3);
    std::set<std::string> arrangements;
    for (std::uint64_t seed = 0; seed < 300; ++seed) {
        engine::Random random(seed);
        std::string shape;
        for (const ActorPtr& a : generate(level, random).actors) {
            shape += !a->correctAge ? 'A' : !a->correctGender ? 'G' : 'o';
        }
        arrangements.insert(shape);
    }
    // One age-breaker, one gender-breaker and one fitting actor can stand in 3! = 6 orders.
    // Comparing whole sets also refuses a list with a missing or second breaker.
    EXPECT_EQ(arrangements, (std::set<std::string>{"AGo", "AoG", "GAo", "GoA", "oAG", "oGA"}));
}

TEST(CandidateGenerator, CustomOrderFixesTheArrangement) {
    Level level = levelWith({ageRule(Comparation::MoreThan, 30), genderRule(Gender::female)}, 4);
    level.usesCustomOrder = true;
    // False marks the places of the rule-breakers, which are filled in rule order: age at 0,
    // gender at 2.
    level.clipboardCustomOrder = {false, true, false, true};
    for (std::uint64_t seed = 0; seed < 50; ++seed) {
        engine::Random random(seed);
        const auto actors = generate(level, random).actors;
        ASSERT_EQ(actors.size(), 4u);
        EXPECT_FALSE(actors[0]->correctAge) << "the wrong-age candidate comes first";
        EXPECT_TRUE(actors[1]->meetsClipboard());
        EXPECT_FALSE(actors[2]->correctGender);
        EXPECT_TRUE(actors[3]->meetsClipboard());
        EXPECT_NE(actors[1], actors[3]);
    }
}

TEST(CandidateGenerator, NoClipboardRulesGivesFemaleCandidatesWhoAllMeetIt) {
    engine::Random random(7);
    for (const ActorPtr& a : generate(levelWith({}, 5), random).actors) {
        EXPECT_TRUE(a->meetsClipboard());
        EXPECT_EQ(a->gender, Gender::female);
    }
}

}  // namespace
}  // namespace casting
