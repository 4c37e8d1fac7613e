/*
 * Checks how tagged text becomes a flat list of styled runs, how it is reduced to plain text, and
 * how a content object keeps its runs in step with its text and font size. The parsing table
 * states expected runs in a short form, expands them to TextRun and compares both sides as
 * strings, so a mismatch prints in readable form. The later tests look at what those strings leave
 * out, such as the colour of untagged runs, and at reparsing when text or size changes.
 */
#include "engine/rich_text.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/log.h"

namespace engine {
namespace {

// A run written compactly: text ("|" for a line break), size, bold/italic
// flags and, when tagged, the colour.
struct R {
    // Not explicit, so the tables can write a run as {"a"}. The default of 36 has to match the
    // size parseRichText uses when no base style is passed, or every untagged case would fail.
    R(std::string t, float sz = 36.0f, bool b = false, bool i = false,
      std::optional<Color> c = std::nullopt)
        : text(std::move(t)), size(sz), bold(b), italic(i), color(c) {}
    std::string text;
    float size;
    bool bold;
    bool italic;
    std::optional<Color> color;
};

const Color kWhite{1, 1, 1, 1};
const Color kRed{1, 0, 0, 1};
const Color kBlue{0, 0, 1, 1};

// The colour is printed only for tagged runs, so a wrong colour on an untagged run goes unnoticed
// here; UntaggedRunsCarryTheBaseStyle covers that. Sizes and colours are compared to the six
// decimals std::to_string prints.
std::string describe(const std::vector<TextRun>& runs) {
    std::string s;
    for (const TextRun& r : runs) {
        s += "[" + (r.lineBreak ? std::string("|") : r.text) + " " + std::to_string(r.size) +
             (r.bold ? " b" : "") + (r.italic ? " i" : "") +
             (r.colorTagged
                  ? " c(" + std::to_string(r.color.r) + "," + std::to_string(r.color.g) + "," +
                        std::to_string(r.color.b) + "," + std::to_string(r.color.a) + ")"
                  : "") +
             "]";
    }
    return s;
}

std::vector<TextRun> expected(const std::vector<R>& rs) {
    std::vector<TextRun> out;
    for (const R& r : rs) {
        TextRun t;
        // Because "|" stands for a break, a case cannot expect a text run made of that single
        // character.
        t.lineBreak = r.text == "|";
        t.text = t.lineBreak ? "" : r.text;
        t.size = r.size;
        t.bold = r.bold;
        t.italic = r.italic;
        t.colorTagged = r.color.has_value();
        t.color = r.color.value_or(kWhite);
        out.push_back(t);
    }
    return out;
}

struct ParseCase {
    const char* name;
    const char* source;
    std::vector<R> runs;
};

TEST(RichText, ParsesTagsIntoRuns) {
    // The alpha byte 0x80 is 128, hence 128 / 255 rather than exactly one half.
    const Color halfGreen{0, 1, 0, 128.0f / 255.0f};
    // Short hex doubles each digit, so #369 means #336699.
    const Color grey{0x33 / 255.0f, 0x66 / 255.0f, 0x99 / 255.0f, 1};
    // Relative sizes count from the base of 36: 50% gives 18, +4 gives 40, -6 gives 30, and -99
    // would give -63, so that tag stays as text. A closer returns to the enclosing value, and one
    // without an accepted opener vanishes, which is why "<size=big>x</size>" keeps its opener but
    // loses its closer. A break is a run of its own and carries the style in force where it
    // stands, so the one before <size=30> still has size 36.
    const std::vector<ParseCase> cases = {
        {"plain", "LVL 5", {{"LVL 5"}}},
        {"empty", "", {}},
        {"line breaks, tag and newline",
         "a<br>b<BR/>c\nd",
         {{"a"}, {"|"}, {"b"}, {"|"}, {"c"}, {"|"}, {"d"}}},
        // The localised labels put a size after each line break.
        {"size after a break", "TWO<br><size=30>WORDS", {{"TWO"}, {"|"}, {"WORDS", 30}}},
        {"size forms",
         "<size=72>a</size><size=50%>b</size><size=+4>c</size><size=-6>d</size>e",
         {{"a", 72}, {"b", 18}, {"c", 40}, {"d", 30}, {"e"}}},
        {"nested sizes restore in order",
         "<size=10>a<size=20>b</size>c</size>d",
         {{"a", 10}, {"b", 20}, {"c", 10}, {"d"}}},
        {"bold and italic nest",
         "<b>a<i>b</i></b><i>c</i>",
         {{"a", 36, true}, {"b", 36, true, true}, {"c", 36, false, true}}},
        {"named and hex colours nest",
         "<color=red>r<color=#0000FF>b</color>r</color>w",
         {{"r", 36, false, false, kRed},
          {"b", 36, false, false, kBlue},
          {"r", 36, false, false, kRed},
          {"w"}}},
        {"alpha, short and quoted colours",
         "<color=#00FF0080>g</color><color=\"#369\">s</color>",
         {{"g", 36, false, false, halfGreen}, {"s", 36, false, false, grey}}},
        {"same style merges across tags", "<b>a</b><b>b</b>", {{"ab", 36, true}}},
        {"unmatched closers are dropped", "</b></size></color>x</i>", {{"x"}}},
        // Malformed or unknown tags stay as they were written.
        {"unknown tag", "<blink>x", {{"<blink>x"}}},
        {"empty size", "<size=>x", {{"<size=>x"}}},
        {"size not a number", "<size=big>x</size>", {{"<size=big>x"}}},
        {"size inf", "<size=inf>x", {{"<size=inf>x"}}},
        {"size below zero", "<size=-99>x", {{"<size=-99>x"}}},
        {"bad hex length", "<color=#12345>x", {{"<color=#12345>x"}}},
        {"bad hex digit", "<color=#GG0000>x", {{"<color=#GG0000>x"}}},
        {"unknown colour name", "<color=mauve>x", {{"<color=mauve>x"}}},
        {"no closing bracket", "a < b", {{"a < b"}}},
        {"bracket opens again", "1 <<b>2", {{"1 <"}, {"2", 36, true}}},
        {"tag cut by a newline", "<b\n>x", {{"<b"}, {"|"}, {">x"}}},
        {"lone brackets", "<>><", {{"<>><"}}},
    };
    for (const ParseCase& c : cases) {
        EXPECT_EQ(describe(parseRichText(c.source)), describe(expected(c.runs))) << c.name;
    }
}

TEST(RichText, UntaggedRunsCarryTheBaseStyle) {
    const TextStyle base{.size = 20.0f, .color = {0.5f, 0.5f, 0.5f, 1.0f}, .bold = true};
    // Neither tag is closed, so each holds to the end of the text.
    const auto runs = parseRichText("a<size=50%>b<color=red>c", base);
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].color, base.color);
    EXPECT_FALSE(runs[0].colorTagged);
    EXPECT_TRUE(runs[0].bold);
    // The percentage applies to the base passed in, 50% of 20, not to the default size.
    EXPECT_EQ(runs[1].size, 10.0f);
    EXPECT_TRUE(runs[2].colorTagged);
}

TEST(RichText, PlainTextDropsTagsAndKeepsLineBreaks) {
    // A tag that is not recognised is ordinary text and survives; recognised ones leave nothing
    // behind, except that a break turns into a newline.
    EXPECT_EQ(richTextToPlain("GET<br><size=30>+5 <b>STARS</b> <oops>"), "GET\n+5 STARS <oops>");
}

TEST(RichText, ContentReparsesOnChangeAndRefusesBadSizes) {
    RichTextContent c;
    c.setText("a<br><size=50%>b");
    ASSERT_EQ(c.runs().size(), 3u);
    EXPECT_EQ(c.runs()[2].size, 18.0f);
    // Only the size changes, yet the relative run must follow it, from 50% of 36 = 18 to 50% of 40
    // = 20.
    c.setFontSize(40.0f);
    EXPECT_EQ(c.runs()[2].size, 20.0f);
    EXPECT_EQ(c.runs()[0].size, 40.0f);

    LogCapture log;
    c.setFontSize(-1.0f);
    // NaN makes every ordered comparison false, so a check written as size < 0 would let it
    // through. Both bad values must leave 40 in place and log one line each.
    c.setFontSize(std::nanf(""));
    EXPECT_EQ(c.fontSize(), 40.0f);
    EXPECT_EQ(log.lines().size(), 2u);
    EXPECT_EQ(c.plainText(), "a\nb");
}

// The runs kept for the current and the previous text are those a fresh
// parse would give, whatever the order of texts and sizes.
TEST(RichText, KeptRunsMatchAFreshParse) {
    const std::string a = "<b>Swipe right</b><br>to accept";
    const std::string b = "<size=80%>Swipe left</size> to reject";
    RichTextContent c;
    auto fresh = [&](const std::string& text) {
        RichTextContent f;
        // Reads the size c has at the moment of the call, so the comparison parse uses the size of
        // the current step.
        f.setFontSize(c.fontSize());
        f.setText(text);
        return f.runs();
    };
    // The steps repeat a text, alternate the two, change the size under an unchanged text, and
    // return to a text last seen at another size. At {&a, 48}, for example, runs kept from a at 36
    // would be wrong.
    const std::vector<std::pair<const std::string*, float>> steps = {
        {&a, 36}, {&b, 36}, {&a, 36}, {&a, 36}, {&b, 36}, {&b, 48}, {&a, 48}, {&b, 48}, {&a, 30},
    };
    for (const auto& [text, size] : steps) {
        // The size goes first, so it is applied while c still holds the text of the step before;
        // runs for both texts have to come out right after that.
        c.setFontSize(size);
        c.setText(*text);
        EXPECT_EQ(c.text(), *text);
        EXPECT_EQ(c.runs(), fresh(*text)) << *text << " at " << size;
    }
}

}  // namespace
}  // namespace engine
