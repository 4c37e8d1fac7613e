/*
 * Tests the small components that put text, links, fades and purchases on screen. The fixture
 * gives the engine a two-language table, and each test builds its own objects in one scene. Many
 * of these components act when they are enabled or started, so the order of adding a component,
 * setting its fields, activating its object and stepping the engine decides the outcome. Others
 * are driven by messages sent by method name. The last test leaves the fixture aside and checks
 * the shipped localization file.
 */
#include "shell/presentation.h"

#include <fstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "engine/device.h"
#include "engine/engine.h"
#include "engine/localization.h"
#include "engine/log.h"
#include "engine/ui.h"

namespace casting {
namespace {

using engine::Color;

constexpr char kTable[] = R"({
  "languages": ["English", "Spanish"],
  "texts": {
    "TWO LINES": {"English": "ONE#TWO", "Spanish": "UNO#DOS"},
    "PLAIN": {"English": "A#B"},
    "BLANK": {"English": ""}
  }
})";

class PresentationTest : public ::testing::Test {
  protected:
    // The table is in place before any test creates a Language component, because that component
    // looks its text up when it is enabled or started.
    PresentationTest() {
        auto table = engine::LocalizationTable::parse(kTable, "test table");
        localization.setTable(std::move(*table));
        engine.step();
    }

    engine::Engine engine;
    engine::Localization& localization = engine.addService<engine::Localization>();
    engine::Scene& scene = engine.createScene("s");
};

TEST_F(PresentationTest, LanguageFillsRichLabelsWithLineBreaks) {
    struct Case {
        const char* id;
        bool sizeChange;
        float size;
        const char* expected;
    };
    // In rich labels '#' becomes a line break, and with sizeChange on a size tag follows it:
    // "ONE#TWO" at 22.5 gives "ONE<br><size=22.5>TWO". An id without a text yields the id, the
    // language in brackets and a fixed notice, with no size tag.
    const Case cases[] = {
        {"TWO LINES", true, 30.0f, "ONE<br><size=30>TWO"},
        {"TWO LINES", true, 22.5f, "ONE<br><size=22.5>TWO"},
        {"TWO LINES", false, 30.0f, "ONE<br>TWO"},
        {"MISSING", true, 30.0f, "MISSING[English] No Text defined"},
        {"BLANK", true, 30.0f, "BLANK[English] No Text defined"},
    };
    for (const Case& c : cases) {
        // Loading is held open while the fields are set, so Language sees its id and sizes when
        // finishLoading enables it. The text is expected at once, without a step.
        scene.beginLoading();
        auto& o = scene.createObject(c.id);
        o.addComponent<engine::RectTransform>();
        auto& label = o.addComponent<engine::RichText>();
        label.setFontSize(50);
        auto& language = o.addComponent<Language>();
        language.id = c.id;
        language.sizeChange = c.sizeChange;
        language.size = c.size;
        scene.finishLoading();
        EXPECT_EQ(label.text(), c.expected) << c.id << " " << c.sizeChange << " " << c.size;
        // The string_view makes this compare characters; comparing the two pointers directly would
        // not be reliable.
        if (std::string_view(c.id) == "TWO LINES" && c.size == 30.0f) {
            // The runs are "ONE", the break and "TWO". The ASSERT protects the indexing below.
            ASSERT_EQ(label.runs().size(), 3u);
            EXPECT_TRUE(label.runs()[1].lineBreak);
            // Without the size tag the second line keeps the label's own font size of 50.
            EXPECT_EQ(label.runs()[2].size, c.sizeChange ? 30.0f : 50.0f);
        }
    }
}

TEST_F(PresentationTest, LanguageRefreshesRichLabelsOnEnableAndPlainTextsOnceAtStart) {
    scene.beginLoading();
    auto& rich = scene.createObject("rich");
    auto& richLabel = rich.addComponent<engine::RichText>();
    // Only the id is set, so the size tag of 30 expected below comes from the component's
    // defaults.
    rich.addComponent<Language>().id = "TWO LINES";
    auto& plain = scene.createObject("plain");
    auto& plainLabel = plain.addComponent<engine::Text>();
    plain.addComponent<Language>().id = "PLAIN";
    scene.finishLoading();
    EXPECT_EQ(plainLabel.text, "") << "plain texts wait for start";
    engine.step();
    EXPECT_EQ(plainLabel.text, "A#B") << "no replacement in plain texts";

    localization.setLanguage("Spanish");
    EXPECT_EQ(richLabel.text(), "ONE<br><size=30>TWO") << "no change until enabled again";
    // Changing the language does not rewrite existing labels; switching the object off and on runs
    // the lookup again.
    rich.setActive(false);
    rich.setActive(true);
    EXPECT_EQ(richLabel.text(), "UNO<br><size=30>DOS");
    // A plain text is filled at start, which happens once per component, so enabling it again and
    // stepping leaves the text as it was.
    plain.setActive(false);
    plain.setActive(true);
    engine.step();
    EXPECT_EQ(plainLabel.text, "A#B");
}

TEST_F(PresentationTest, LinkShowsItsAddressAndOpensOnlyWebAddresses) {
    std::vector<std::string> opened;
    // The launcher records addresses instead of opening them, and returns true to report success.
    engine.addService<engine::Device>(
        engine::Device::Settings{.launcher = [&](const std::string& url) {
            opened.push_back(url);
            return true;
        }});
    engine::LogCapture log;
    struct Case {
        const char* link;
        bool opens;
    };
    for (const Case& c :
         {Case{"https://example.com/credits", true}, Case{"http://example.com", true},
          Case{"file:///etc/passwd", false}, Case{"javascript:alert(1)", false}}) {
        scene.beginLoading();
        auto& o = scene.createObject("link");
        auto& labelObject = scene.createObject("label", &o);
        auto& label = labelObject.addComponent<engine::RichText>();
        // Link sits on the parent and the label on its child, so the component has to find the
        // label below itself.
        o.addComponent<Link>().link = c.link;
        scene.finishLoading();
        // The address is shown even when it will be refused; only opening depends on the scheme.
        EXPECT_EQ(label.text(), c.link);
        opened.clear();
        // True means that a component received the message, not that the link opened, so it holds
        // for refused links too.
        EXPECT_TRUE(o.sendMessage("OpenLink"));
        EXPECT_EQ(opened.size(), c.opens ? 1u : 0u) << c.link;
    }
}

TEST_F(PresentationTest, FadeButtonDimsAndRestoresOpaqueWhite) {
    auto& o = scene.createObject("button");
    auto& image = o.addComponent<engine::Image>();
    // Unlike white in every channel, alpha included, so the checks show that Select replaces the
    // colour outright and does not scale or restore the earlier one.
    image.color = Color{0.2f, 0.3f, 0.4f, 0.7f};
    auto& button = o.addComponent<FadeButton>();
    button.Select(true);
    EXPECT_EQ(image.color, (Color{1, 1, 1, 0.5f}));
    button.Select(false);
    EXPECT_EQ(image.color, (Color{1, 1, 1, 1}));

    engine::LogCapture log;
    // Without an image Select logs the object's name and carries on.
    auto& bare = scene.createObject("bare").addComponent<FadeButton>();
    bare.Select(true);
    EXPECT_TRUE(log.contains("FadeButton: no image on 'bare'"));
}

TEST_F(PresentationTest, DecorativeItemIsHiddenUntilPurchased) {
    auto& o = scene.createObject("plant");
    auto& renderer = o.addComponent<engine::SpriteRenderer>();
    auto& item = o.addComponent<DecorativeItem>();
    engine.step();
    // The step above runs the component's start, which sets grey with zero alpha; before it the
    // renderer still has its own colour.
    EXPECT_EQ(renderer.color, (Color{0.5f, 0.5f, 0.5f, 0.0f})) << "invisible after start";
    item.SetPrice(250);
    EXPECT_EQ(item.GetPrice(), 250);
    EXPECT_FALSE(item.WasPurchased());
    o.sendMessage("Purchase");
    EXPECT_EQ(renderer.color, (Color{1, 1, 1, 1}));
    // Only hides the sprite again. Visibility and ownership are separate, so the purchased flag
    // stays set.
    item.NotPurchased();
    EXPECT_EQ(renderer.color.a, 0.0f);
    EXPECT_TRUE(item.WasPurchased()) << "hiding again keeps the purchase";
}

TEST_F(PresentationTest, AnimationEventComponents) {
    // EdgyMoney shows its pop-up whenever its object is enabled.
    auto& holder = scene.createObject("edgy");
    auto& money = scene.createObject("money");
    money.setActive(false);
    // The holder is switched off before EdgyMoney is added, so the component is not enabled until
    // its money pointer is set. Setting the holder active is then the one event that shows the
    // pop-up.
    holder.setActive(false);
    holder.addComponent<EdgyMoney>().money = &money;
    holder.setActive(true);
    EXPECT_TRUE(money.activeSelf());
    holder.sendMessage("MoneyOff");
    EXPECT_FALSE(money.activeSelf());

    // FadeOff switches its own object off.
    auto& fading = scene.createObject("fading");
    fading.addComponent<FadeOff>();
    EXPECT_TRUE(fading.sendMessage("DeActivateOnAnim"));
    EXPECT_FALSE(fading.activeSelf());

    // VisualAidText takes its text from a binding's string argument.
    auto& aid = scene.createObject("aid");
    auto& text = aid.addComponent<engine::WorldText>();
    aid.addComponent<VisualAidText>().idText = &text;
    aid.sendMessage("SetText", std::string("AGE 30+"));
    EXPECT_EQ(text.text(), "AGE 30+");
}

TEST(ShippedLocalization, EveryLanguageHasEveryKey) {
    const std::string path = std::string(CASTING_DATA_DIR) + "/localization.json";
    const auto table = engine::LocalizationTable::load(path);
    ASSERT_TRUE(table.has_value());
    EXPECT_TRUE(table->hasLanguage("English"));
    EXPECT_TRUE(table->hasLanguage("Spanish"));

    // The file is parsed a second time as plain JSON to get the full list of keys; the table then
    // has to find each one in each of its languages.
    std::ifstream file(path);
    const auto json = nlohmann::json::parse(file);
    for (const auto& [key, texts] : json.at("texts").items()) {
        for (const std::string& language : table->languages()) {
            EXPECT_NE(table->find(key, language), nullptr) << key << " in " << language;
        }
    }
    // The loop above sees only keys that are present, so a deleted key would pass it unnoticed.
    // These are named outright to catch that, and English is enough because the loop covers the
    // other languages.
    for (const char* key : {"PLAY",
                            "LEVELS",
                            "NEXT",
                            "RETRY",
                            "MENU",
                            "SETTINGS",
                            "MUSIC",
                            "VIBRATION",
                            "LANGUAGE",
                            "CREDITS",
                            "YES",
                            "NO",
                            "SWIPE RIGHT TO ACCEPT",
                            "SWIPE LEFT TO REJECT",
                            "OPEN CAST!",
                            "SCORE TITLE",
                            "FAIL TITLE",
                            "GET STAR",
                            "CLIENT ACCEPT 1",
                            "CLIENT ACCEPT 2",
                            "CLIENT ACCEPT 3",
                            "CLIENT REJECT 1",
                            "CLIENT REJECT 2",
                            "CLIENT REJECT 3"}) {
        EXPECT_NE(table->find(key, "English"), nullptr) << key;
    }
}

}  // namespace
}  // namespace casting
