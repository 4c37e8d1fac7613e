// The floating-point <charconv> stand-in against what the desktop's standard
// library prints for the same values (taken from g++ 12): the game's texts
// and saves must read the same on both builds.
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string>
#include <system_error>

namespace {

// Each case calls expect once, so this counts failed cases; main subtracts it from the total and
// derives the exit status from it.
int failures = 0;

void expect(bool ok, const std::string& what) {
    if (!ok) {
        std::printf("FAILED: %s\n", what.c_str());
        ++failures;
    }
}

// T picks the to_chars overload: 0.1f must print as "0.1", the fewest digits that read back as the
// same float, not as the longer digits of its double value.
template <typename T>
void shortest(T value, const char* expected) {
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value);
    // to_chars writes no terminating null, so the string's end has to come from r.ptr.
    const std::string got(buffer, r.ptr);
    expect(r.ec == std::errc{} && got == expected,
           "to_chars gave \"" + got + "\", not \"" + expected + "\"");
}

// `text` reads as `value` and the read stops after `consumed` characters.
void reads(const std::string& text, double value, std::size_t consumed, std::errc ec = {}) {
    // No case below expects this number, so a read that reports success without storing a value
    // fails the comparison.
    double out = -12345.0;
    const auto r = std::from_chars(text.data(), text.data() + text.size(), out);
    // When an error is expected the value is not compared, so the 0.0 in those calls is only a
    // filler. NaN needs its own test because it never equals itself.
    const bool valueOk =
        ec != std::errc{} || out == value || (std::isnan(value) && std::isnan(out));
    expect(r.ec == ec && valueOk && static_cast<std::size_t>(r.ptr - text.data()) == consumed,
           "from_chars of \"" + text + "\"");
}

}  // namespace

int main() {
    // The shorter of fixed and scientific notation wins: 1e6f gives "1e+06" (5 characters) over
    // "1000000" (7), while 100.f stays "100".
    const struct {
        float value;
        const char* text;
    } floats[] = {{30.f, "30"},
                  {30.5f, "30.5"},
                  {0.9f, "0.9"},
                  {0.3f, "0.3"},
                  {0.f, "0"},
                  {-0.f, "-0"},
                  {1e20f, "1e+20"},
                  {1e-7f, "1e-07"},
                  {123456.f, "123456"},
                  {1234567.f, "1234567"},
                  {1e6f, "1e+06"},
                  {-2.5f, "-2.5"},
                  {100.f, "100"},
                  {3.40282347e+38f, "3.4028235e+38"},
                  {1.17549435e-38f, "1.1754944e-38"},
                  {0.1f, "0.1"},
                  {16777216.f, "16777216"},
                  {1.5e-5f, "1.5e-05"}};
    for (const auto& c : floats) {
        shortest(c.value, c.text);
    }
    const struct {
        double value;
        const char* text;
    } doubles[] = {{0.1, "0.1"},       {1.0 / 3, "0.3333333333333333"},
                   {1e21, "1e+21"},    {123.456, "123.456"},
                   {5e-324, "5e-324"}, {1e100, "1e+100"},
                   {-0.0, "-0"}};
    for (const auto& c : doubles) {
        shortest(c.value, c.text);
    }

    reads("1.5", 1.5, 3);
    reads("-.5", -0.5, 3);
    reads("2e3x", 2000.0, 3);
    reads("0x10", 0.0, 1);  // hex needs chars_format::hex
    // from_chars takes a leading minus but neither a plus nor white space, and consumes nothing
    // when no number matches.
    reads("+1", 0.0, 0, std::errc::invalid_argument);
    reads(" 1", 0.0, 0, std::errc::invalid_argument);
    reads("", 0.0, 0, std::errc::invalid_argument);
    reads("abc", 0.0, 0, std::errc::invalid_argument);
    // The whole number is consumed even though it overflows a double.
    reads("1e400", 0.0, 5, std::errc::result_out_of_range);
    reads("inf", INFINITY, 3);

    // The 10 is the number of reads calls above and must change with them: 18 + 7 + 10 = 35.
    const int total = static_cast<int>(std::size(floats) + std::size(doubles)) + 10;
    std::printf("charconv: %d passed, %d failed\n", total - failures, failures);
    return failures == 0 ? 0 : 1;
}
