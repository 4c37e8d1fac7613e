/*
 * Exercises the results window, its rows and the earnings line. The fixture builds a window with
 * three one-star rows, a badge, a button and two extra objects, and the tests call SetAll, Show
 * and Hide on it and read the sprites, texts and active flags back. SetAll adds the stars and
 * bonuses into one signed total that appears on both the badge and the button. Show hides the
 * extras and reveals them through a delayed task, so those tests count frames.
 */
#include "menus/results_widgets.h"

#include <gtest/gtest.h>

#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"

namespace casting {
namespace {

using engine::Color;
using engine::Sprite;

const Sprite kTick{.name = "tick"};
const Sprite kEmpty{.name = "empty"};
const Sprite kOn{.name = "on"};
const Sprite kGray{.name = "gray"};

class ResultsTest : public ::testing::Test {
  protected:
    ResultsTest() {
        auto table = engine::LocalizationTable::parse(
            R"({"languages": ["English"], "texts": {"GET STAR": {"English": "WORD#*"}}})", "t");
        // The table's single entry is a template: in the button text '#' becomes a line break and
        // '*' the signed total, so "WORD#*" with a total of 5 reads "WORD<br>+5".
        engine.addService<engine::Localization>().setTable(std::move(*table));

        scene.beginLoading();
        windowObject = &scene.createObject("window");
        window = &windowObject->addComponent<ScoreResultsWindow>();
        // The loop walks over the addresses of the window's three row references, so the
        // assignment at the end of the body stores each new row in the window itself.
        for (auto* row : {&window->noWrongGuests, &window->useBeard, &window->useGlasses}) {
            auto& rowObject = scene.createObject("row", windowObject);
            auto& results = rowObject.addComponent<ScoreResults>();
            results.checkmark = kTick;
            results.empty = kEmpty;
            results.status =
                &scene.createObject("status", &rowObject).addComponent<engine::Image>();
            auto& starObject = scene.createObject("star", &rowObject);
            starObject.addComponent<engine::Image>();
            auto& star = starObject.addComponent<SimpleStar>();
            star.starOn = kOn;
            star.starGray = kGray;
            results.stars = {&star};
            *row = &results;
        }
        auto& badge = scene.createObject("badge", windowObject);
        window->imgStar = &badge.addComponent<engine::Image>();
        // The window is given only the badge image and the button. Their labels are kept for the
        // tests alone, so SetAll has to reach them through those two objects.
        badgeLabel = &scene.createObject("label", &badge).addComponent<engine::RichText>();
        auto& button = scene.createObject("extra", windowObject);
        window->btnExtra = &button.addComponent<engine::Button>();
        scene.createObject("icon", &button);
        // The label comes after an icon that has no text, so it is not the button's first child.
        buttonLabel = &scene.createObject("label", &button).addComponent<engine::RichText>();
        for (int i = 0; i < 2; ++i) {
            extra.push_back(&scene.createObject("extraUI", windowObject));
            window->extraUI.emplace_back(extra.back());
        }
        scene.finishLoading();
        engine.step();
    }

    // (status icon, star icon) of a row.
    static std::pair<std::string, std::string> row(const engine::Ref<ScoreResults>& r) {
        return {r->status->sprite.name,
                r->stars[0]->object().getComponent<engine::Image>()->sprite.name};
    }
    bool extraShown() const { return extra[0]->activeSelf() && extra[1]->activeSelf(); }
    // Not the opposite of extraShown: with just one extra active, both return false. Using
    // activeSelf looks at each object's own flag, so a hidden window does not make its extras
    // count as hidden.
    bool extraHidden() const { return !extra[0]->activeSelf() && !extra[1]->activeSelf(); }

    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject* windowObject = nullptr;
    ScoreResultsWindow* window = nullptr;
    engine::RichText* badgeLabel = nullptr;
    engine::RichText* buttonLabel = nullptr;
    std::vector<engine::SceneObject*> extra;
};

TEST_F(ResultsTest, SetAllFillsTheRowsTheBadgeAndTheButton) {
    using Row = std::pair<std::string, std::string>;
    const Row met{"tick", "on"};
    const Row unmet{"empty", "gray"};
    struct Case {
        int stars, bonus;
        bool beard, glasses;
        Row rows[3];
        int bonusStars;
        const char* badge;
    };
    // bonusStars is the bonus plus one each for beard and glasses, and the badge adds the stars.
    // The first case gives 1 + 1 + 0 = 2 and 3 + 2 = 5; the last gives -1 and 2 - 1 = 1. The first
    // row is met as soon as there is at least one star.
    const Case cases[] = {
        {3, 1, true, false, {met, met, unmet}, 2, "+5"},
        {1, 2, false, false, {met, unmet, unmet}, 2, "+3"},  // the bonus counts as given
        {0, 0, false, true, {unmet, unmet, met}, 1, "+1"},
        {2, -1, false, false, {met, unmet, unmet}, -1, "+1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << c.stars << " " << c.bonus << " " << c.beard << " " << c.glasses);
        window->SetAll(c.stars, c.bonus, c.beard, c.glasses);
        EXPECT_EQ(row(window->noWrongGuests), c.rows[0]);
        EXPECT_EQ(row(window->useBeard), c.rows[1]);
        EXPECT_EQ(row(window->useGlasses), c.rows[2]);
        EXPECT_EQ(window->bonusStars, c.bonusStars);
        EXPECT_EQ(badgeLabel->text(), c.badge);
        EXPECT_EQ(buttonLabel->text(), std::string("WORD<br>") + c.badge);
    }
    // The three runs are the word, the break and the total, so "<br>" was parsed as markup and not
    // kept as plain text.
    ASSERT_EQ(buttonLabel->runs().size(), 3u);
    EXPECT_TRUE(buttonLabel->runs()[1].lineBreak);
}

TEST_F(ResultsTest, ShowRevealsTheExtrasAfterTheDelay) {
    window->Hide();
    EXPECT_FALSE(windowObject->activeSelf());
    // The button is switched off by hand to show that Show turns it on again along with the
    // window.
    window->btnExtra->object().setActive(false);
    window->Show();
    EXPECT_TRUE(windowObject->activeSelf());
    EXPECT_TRUE(window->btnExtra->object().activeSelf());
    EXPECT_TRUE(extraHidden());
    // 2 s are 120 frames. Checking at 119 and 121 leaves one frame of slack on each side of the
    // limit.
    engine.stepFrames(119);
    EXPECT_TRUE(extraHidden()) << "still inside the 2 s";
    engine.stepFrames(2);
    EXPECT_TRUE(extraShown());
}

TEST_F(ResultsTest, ASecondShowHidesAgainButTheFirstDelayStillReveals) {
    window->Show();
    engine.stepFrames(60);
    window->Show();
    EXPECT_TRUE(extraHidden());
    // 60 + 61 = 121 frames since the first Show, but only 61 since the second. The extras can
    // therefore only have been revealed by the first task.
    engine.stepFrames(61);
    EXPECT_TRUE(extraShown()) << "the first task's own delay has run out";
    // Switching one extra off makes the second reveal visible; it is due once 61 + 60 = 121 frames
    // have passed since the second Show.
    extra[0]->setActive(false);
    engine.stepFrames(60);
    EXPECT_TRUE(extraShown()) << "the second task reveals once more";
}

TEST_F(ResultsTest, HidingDuringTheDelayKeepsTheExtrasHidden) {
    window->Show();
    engine.stepFrames(30);
    window->Hide();
    // 200 frames are well beyond the 90 left of the delay. Hiding the window has to end the
    // pending reveal, not just postpone it.
    engine.stepFrames(200);
    EXPECT_TRUE(extraHidden());
    window->Show();
    engine.stepFrames(60);
    EXPECT_TRUE(extraHidden()) << "a new delay";
    engine.stepFrames(61);
    EXPECT_TRUE(extraShown());
}

TEST_F(ResultsTest, EarningsShowTheSignedAmount) {
    auto& o = scene.createObject("earnings");
    auto& earnings = o.addComponent<Earnings>();
    earnings.checkmark = kTick;
    earnings.cross = Sprite{.name = "cross"};
    earnings.colorPositive = Color{0, 1, 0, 1};
    earnings.colorNegative = Color{1, 0, 0, 1};
    earnings.status = &o.addComponent<engine::Image>();
    earnings.txtEarning = &scene.createObject("amount", &o).addComponent<engine::RichText>();
    struct Case {
        int score;
        const char* text;
        bool loss;
    };
    // Zero counts as a gain, so it gets the tick and the positive colour. The minus sign follows
    // the dollar sign, and thousands are separated by commas.
    for (const Case& c : {Case{0, "$0", false}, Case{-1, "$-1", true},
                          Case{1234567, "$1,234,567", false}, Case{-50, "$-50", true}}) {
        earnings.Set(c.score);
        EXPECT_EQ(earnings.txtEarning->text(), c.text);
        EXPECT_EQ(earnings.txtEarning->color,
                  c.loss ? earnings.colorNegative : earnings.colorPositive)
            << c.score;
        EXPECT_EQ(earnings.status->sprite.name, c.loss ? "cross" : "tick") << c.score;
    }
    // Hide is reached by name through the object, while Show is called directly.
    o.sendMessage("Hide");
    EXPECT_FALSE(o.activeSelf());
    earnings.Show();
    EXPECT_TRUE(o.activeSelf());
}

TEST_F(ResultsTest, MissingPartsAreLoggedNotDereferenced) {
    engine::LogCapture log;
    auto& bare = scene.createObject("bare").addComponent<ScoreResults>();
    bare.Set(1);
    EXPECT_TRUE(log.contains("ScoreResults: 'bare' has no star 0"));
    // The badge and one row are taken away, yet the button must still get its text. The beard
    // still counts without its row: 1 + 1 + 1 = 3 bonus stars and 1 star make +4.
    window->imgStar = nullptr;
    window->useBeard = nullptr;
    window->SetAll(1, 1, true, true);
    EXPECT_TRUE(log.contains("a result row is not set"));
    EXPECT_EQ(buttonLabel->text(), "WORD<br>+4");
}

}  // namespace
}  // namespace casting
