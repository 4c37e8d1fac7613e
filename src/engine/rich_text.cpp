#include "engine/rich_text.h"

#include <array>
#include <charconv>
#include <cmath>

#include "engine/log.h"

namespace engine {
namespace {

char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) {
            return false;
        }
    }
    return true;
}

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() && equalsNoCase(s.substr(0, prefix.size()), prefix);
}

int hexDigit(char c) {
    c = lower(c);
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

std::string_view unquote(std::string_view v) {
    if (v.size() >= 2 && v.front() == '"' && v.back() == '"') {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

struct NamedColor {
    std::string_view name;
    Color color;
};

constexpr std::array<NamedColor, 8> kNamedColors{{
    {"black", {0.0f, 0.0f, 0.0f, 1.0f}},
    {"blue", {0.0f, 0.0f, 1.0f, 1.0f}},
    {"green", {0.0f, 1.0f, 0.0f, 1.0f}},
    {"orange", {1.0f, 128.0f / 255.0f, 0.0f, 1.0f}},
    {"purple", {160.0f / 255.0f, 32.0f / 255.0f, 240.0f / 255.0f, 1.0f}},
    {"red", {1.0f, 0.0f, 0.0f, 1.0f}},
    {"white", {1.0f, 1.0f, 1.0f, 1.0f}},
    {"yellow", {1.0f, 1.0f, 0.0f, 1.0f}},
}};

// N, N%, +N or -N against the base size; nullopt when malformed or negative.
std::optional<float> parseSizeValue(std::string_view v, float base) {
    v = unquote(v);
    if (v.empty()) {
        return std::nullopt;
    }
    char sign = 0;
    if (v.front() == '+' || v.front() == '-') {
        sign = v.front();
        v.remove_prefix(1);
    }
    bool percent = false;
    if (!v.empty() && v.back() == '%') {
        percent = true;
        v.remove_suffix(1);
    }
    // from_chars would also take "inf" and "nan"; only digits and one point are sizes.
    if (v.empty() || (sign != 0 && percent)) {
        return std::nullopt;
    }
    for (char c : v) {
        if ((c < '0' || c > '9') && c != '.') {
            return std::nullopt;
        }
    }
    float n = 0.0f;
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || !std::isfinite(n)) {
        return std::nullopt;
    }
    float size = n;
    if (percent) {
        size = base * n / 100.0f;
    } else if (sign == '+') {
        size = base + n;
    } else if (sign == '-') {
        size = base - n;
    }
    if (!(size >= 0.0f) || !std::isfinite(size)) {
        return std::nullopt;
    }
    return size;
}

// Builds the run list while the tags change the style.
//
// It writes over the runs already in `out`, in place, so that a label that
// changes between texts it has shown before reuses their vector and strings
// instead of allocating them anew.
class RunBuilder {
  public:
    // Runs beyond the new text's go to `spare` (when given), and runs are
    // taken from there before new ones are made, so that their strings keep
    // their buffers when a label goes through an empty text.
    RunBuilder(const TextStyle& base, std::vector<TextRun>& out, std::vector<TextRun>* spare)
        : m_base(base), m_runs(out), m_spare(spare) {}

    void text(std::string_view s) {
        if (s.empty()) {
            return;
        }
        if (m_used > 0) {
            TextRun& last = m_runs[m_used - 1];
            if (!last.lineBreak && sameStyle(last)) {
                last.text.append(s);
                return;
            }
        }
        next(false).text.assign(s);
    }

    void lineBreak() { next(true); }

    // Applies the tag between '<' and '>'; false when it is not a tag we know.
    bool apply(std::string_view tag) {
        if (equalsNoCase(tag, "br") || equalsNoCase(tag, "br/")) {
            lineBreak();
            return true;
        }
        if (equalsNoCase(tag, "b")) {
            ++m_bold;
            return true;
        }
        if (equalsNoCase(tag, "/b")) {
            m_bold = m_bold > 0 ? m_bold - 1 : 0;
            return true;
        }
        if (equalsNoCase(tag, "i")) {
            ++m_italic;
            return true;
        }
        if (equalsNoCase(tag, "/i")) {
            m_italic = m_italic > 0 ? m_italic - 1 : 0;
            return true;
        }
        if (equalsNoCase(tag, "/size")) {
            if (!m_sizes.empty()) {
                m_sizes.pop_back();
            }
            return true;
        }
        if (equalsNoCase(tag, "/color")) {
            if (!m_colors.empty()) {
                m_colors.pop_back();
            }
            return true;
        }
        if (startsWithNoCase(tag, "size=")) {
            const auto size = parseSizeValue(tag.substr(5), m_base.size);
            if (!size) {
                return false;
            }
            m_sizes.push_back(*size);
            return true;
        }
        if (startsWithNoCase(tag, "color=")) {
            const auto color = parseColorValue(tag.substr(6));
            if (!color) {
                return false;
            }
            m_colors.push_back(*color);
            return true;
        }
        return false;
    }

    // Drops the runs of the earlier text that this one did not overwrite.
    void finish() {
        while (m_runs.size() > m_used) {
            if (m_spare != nullptr) {
                m_spare->push_back(std::move(m_runs.back()));
            }
            m_runs.pop_back();
        }
    }

  private:
    // The next run in the current style, its text empty.
    TextRun& next(bool lineBreak) {
        if (m_used == m_runs.size()) {
            if (m_spare != nullptr && !m_spare->empty()) {
                m_runs.push_back(std::move(m_spare->back()));
                m_spare->pop_back();
            } else {
                m_runs.emplace_back();
            }
        }
        TextRun& r = m_runs[m_used++];
        r.text.clear();
        r.size = size();
        r.color = color();
        r.colorTagged = !m_colors.empty();
        r.bold = bold();
        r.italic = italic();
        r.lineBreak = lineBreak;
        return r;
    }
    float size() const { return m_sizes.empty() ? m_base.size : m_sizes.back(); }
    Color color() const { return m_colors.empty() ? m_base.color : m_colors.back(); }
    bool bold() const { return m_base.bold || m_bold > 0; }
    bool italic() const { return m_base.italic || m_italic > 0; }
    bool sameStyle(const TextRun& r) const {
        return r.size == size() && r.color == color() && r.bold == bold() && r.italic == italic() &&
               r.colorTagged == !m_colors.empty();
    }

    TextStyle m_base;
    std::vector<TextRun>& m_runs;
    std::vector<TextRun>* m_spare;
    std::size_t m_used = 0;
    std::vector<float> m_sizes;
    std::vector<Color> m_colors;
    int m_bold = 0;
    int m_italic = 0;
};

}  // namespace

std::optional<Color> parseColorValue(std::string_view value) {
    value = unquote(value);
    if (!value.empty() && value.front() == '#') {
        const std::string_view hex = value.substr(1);
        std::array<int, 8> d{};
        for (std::size_t i = 0; i < hex.size() && i < d.size(); ++i) {
            d[i] = hexDigit(hex[i]);
            if (d[i] < 0) {
                return std::nullopt;
            }
        }
        const auto pair = [&](int i) { return static_cast<float>(d[i] * 16 + d[i + 1]) / 255.0f; };
        const auto single = [&](int i) { return static_cast<float>(d[i] * 17) / 255.0f; };
        switch (hex.size()) {
            case 3:
                return Color{single(0), single(1), single(2), 1.0f};
            case 4:
                return Color{single(0), single(1), single(2), single(3)};
            case 6:
                return Color{pair(0), pair(2), pair(4), 1.0f};
            case 8:
                return Color{pair(0), pair(2), pair(4), pair(6)};
            default:
                return std::nullopt;
        }
    }
    for (const NamedColor& n : kNamedColors) {
        if (equalsNoCase(value, n.name)) {
            return n.color;
        }
    }
    return std::nullopt;
}

std::vector<TextRun> parseRichText(std::string_view source, const TextStyle& base) {
    std::vector<TextRun> runs;
    parseRichText(source, base, runs);
    return runs;
}

void parseRichText(std::string_view source, const TextStyle& base, std::vector<TextRun>& runs,
                   std::vector<TextRun>* spare) {
    RunBuilder out(base, runs, spare);
    std::size_t textStart = 0;
    std::size_t i = 0;
    const auto flush = [&](std::size_t end) {
        out.text(source.substr(textStart, end - textStart));
    };
    while (i < source.size()) {
        const char c = source[i];
        if (c == '\n') {
            flush(i);
            out.lineBreak();
            textStart = ++i;
            continue;
        }
        if (c != '<') {
            ++i;
            continue;
        }
        // A tag ends at the next '>' on the same line; meeting another '<'
        // first means this one was a literal character.
        const std::size_t close = source.find_first_of("<>\n", i + 1);
        if (close == std::string_view::npos || source[close] != '>') {
            ++i;
            continue;
        }
        const std::size_t tagAt = i;
        flush(tagAt);
        if (out.apply(source.substr(i + 1, close - i - 1))) {
            i = close + 1;
            textStart = i;
        } else {
            textStart = tagAt;  // kept as text, together with what follows
            i = close + 1;
        }
    }
    flush(source.size());
    out.finish();
}

std::string richTextToPlain(std::string_view source) {
    std::string plain;
    for (const TextRun& r : parseRichText(source)) {
        if (r.lineBreak) {
            plain.push_back('\n');
        } else {
            plain += r.text;
        }
    }
    return plain;
}

void RichTextContent::setText(std::string_view text) {
    // Labels are set again and again to what they already say (every time
    // their window opens), or back and forth between two texts (a prompt
    // that flips between "accept" and "reject"): keep the parsed runs of the
    // current and the previous text instead of parsing anew.
    if (m_parsed && text == m_text) {
        return;
    }
    if (m_parsed && m_previousSize == m_fontSize && text == m_previousText) {
        std::swap(m_text, m_previousText);
        std::swap(m_runs, m_previousRuns);
        return;
    }
    if (m_parsed) {
        std::swap(m_text, m_previousText);
        std::swap(m_runs, m_previousRuns);
        m_previousSize = m_fontSize;
    }
    // Into the buffer of the text shown before last: no allocation when it
    // was as long.
    m_text.assign(text);
    reparse();
}

void RichTextContent::setFontSize(float size) {
    if (!(size >= 0.0f) || !std::isfinite(size)) {
        Log::write("RichText: font size " + std::to_string(size) +
                   " is not a size (negative or not finite); kept " + std::to_string(m_fontSize));
        return;
    }
    if (size == m_fontSize && m_parsed) {
        return;
    }
    m_fontSize = size;
    reparse();
}

void RichTextContent::reparse() {
    TextStyle base;
    base.size = m_fontSize;
    parseRichText(m_text, base, m_runs, &m_spareRuns);
    m_parsed = true;
}

}  // namespace engine
