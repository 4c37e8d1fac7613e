#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/math.h"

namespace engine {

// The style a label starts from before any tag applies.
struct TextStyle {
    float size = 36.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool bold = false;
    bool italic = false;
};

// A stretch of text in one style, or a line break (lineBreak set, text
// empty: its size is the height of the line it ends).
struct TextRun {
    std::string text;
    float size = 36.0f;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    bool bold = false;
    bool italic = false;
    bool lineBreak = false;
    // Set by a <color> tag. An untagged run carries the base colour, and a
    // label whose own colour changes later (a fade) uses that instead.
    bool colorTagged = false;

    friend bool operator==(const TextRun&, const TextRun&) = default;
};

// Splits marked-up text into runs. Tags (names case-insensitive):
//   <br> or <br/>        a line break, as is a '\n' in the text
//   <b> </b> <i> </i>    bold and italic; they nest
//   <size=N> </size>     N in label units; N% of the base size; +N or -N
//                        added to the base size
//   <color=C> </color>   C is #RGB, #RGBA, #RRGGBB, #RRGGBBAA or one of black,
//                        blue, green, orange, purple, red, white, yellow; C
//                        may be in double quotes
// size and color nest: a closing tag restores the value before its opening
// tag. A closing tag with nothing open is dropped. Anything else in angle
// brackets - an unknown tag, a bad value, a '<' without '>' - stays in the
// text as written. Consecutive text in one style is one run.
std::vector<TextRun> parseRichText(std::string_view source, const TextStyle& base = {});
// The same into `runs`, reusing its elements' storage; runs left over go to
// `spare`, and are taken from there first.
void parseRichText(std::string_view source, const TextStyle& base, std::vector<TextRun>& runs,
                   std::vector<TextRun>* spare = nullptr);

// The visible characters: tags removed, line breaks as '\n'.
std::string richTextToPlain(std::string_view source);

// A colour value as the <color> tag takes it; nullopt when malformed.
std::optional<Color> parseColorValue(std::string_view value);

// Marked-up text kept together with its parsed runs, so that a label parses
// once per change of text or size and never per frame.
class RichTextContent {
  public:
    // Room for a short label's runs in both lists up front: a label that
    // flips to a third text swaps in the list of the text shown before
    // last, which would otherwise be allocated in the middle of play.
    RichTextContent() {
        m_runs.reserve(kReservedRuns);
        m_previousRuns.reserve(kReservedRuns);
    }

    const std::string& text() const { return m_text; }
    void setText(std::string_view text);
    float fontSize() const { return m_fontSize; }
    // Sizes that are negative or not finite are refused (logged).
    void setFontSize(float size);
    const std::vector<TextRun>& runs() const { return m_runs; }
    std::string plainText() const { return richTextToPlain(m_text); }

  private:
    static constexpr std::size_t kReservedRuns = 4;
    void reparse();

    std::string m_text;
    float m_fontSize = 36.0f;
    std::vector<TextRun> m_runs;
    bool m_parsed = false;  // m_runs are those of m_text at m_fontSize
    // The text shown before, with its runs at m_previousSize.
    std::string m_previousText;
    std::vector<TextRun> m_previousRuns;
    float m_previousSize = -1.0f;
    // Runs a shorter text left over, kept with their strings' buffers.
    std::vector<TextRun> m_spareRuns;
};

}  // namespace engine
