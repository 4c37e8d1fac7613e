/*
 * Pins the built-in country table of 251 rows and the lookups on it. The fixture attaches a
 * CountryData component to a fresh scene object, and the tests compare its rows with codes written
 * out by hand, with format rules that hold for the whole table, and with the iso-codes lists if
 * those are installed. Later tests replace or clone the table to show that lookups read the
 * current rows and that a copy stands alone. Row numbers matter throughout: the index of a row is
 * the id that GetCountryID returns, so moving a row changes ids.
 */
#include "country/country_data.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <iostream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include "engine/engine.h"

namespace casting {
namespace {

// The fixed codes of the table, grouped by the continent their row stores,
// each group in table order.
const std::vector<std::pair<std::string, std::string>> kContinentGroups = {
    {"Europe",
     "AD AL AT AX BA BE BG BY CH CY CZ DE DK EE ES FI FO FR GB GG GI GR HR HU IE IM IS IT JE LI "
     "LT LU LV MC MD ME MK MT NL NO PL PT RO RS RU SE SI SJ SK SM UA VA XK"},
    {"Asia",
     "AE AF AM AZ BD BH BN BT CC CN CX GE HK ID IL IN IO IQ IR JO JP KG KH KP KR KW KZ LA LB LK "
     "MM MN MO MV MY NP OM PH PK PS QA SA SG SY TH TJ TM TR TW UZ VN YE"},
    {"North America",
     "AG AI AN AW BB BM BQ BS BZ CA CR CU CW DM DO GD GL GP GT HN HT JM KN KY LC MF MQ MS MX NI "
     "PA PM PR SV SX TC TT US VC VG VI"},
    {"Africa",
     "AO BF BI BJ BW CD CF CG CI CM CV DJ DZ EG EH ER ET GA GH GM GN GQ GW KE KM LR LS LY MA MG "
     "ML MR MU MW MZ NA NE NG RE RW SC SD SH SL SN SO SS ST SZ TD TG TN TZ UG YT ZA ZM ZW"},
    {"Antarctica", "AQ BV GS HM TF"},
    {"South America", "AR BO BR CL CO EC FK GF GY PE PY SR UY VE"},
    {"Oceania", "AS AU CK FJ FM GU KI MH MP NC NF NR NU NZ PF PG PN PW SB TK TL TO TV UM VU WF WS"},
    {"Unknown", "XX"},
};

// Splits at any whitespace. The code lists above are joined from adjacent literals, so the blank
// at the end of a source line is needed: without it "LI " and "LT" would merge into one word.
std::vector<std::string> words(const std::string& text) {
    std::istringstream in(text);
    std::vector<std::string> out;
    for (std::string w; in >> w;) {
        out.push_back(w);
    }
    return out;
}

// The members are built in the order written, and each needs the one before it: engine, scene,
// object, component. GoogleTest makes a new fixture per test, so a test may change the table
// without affecting others.
class CountryTable : public ::testing::Test {
  protected:
    engine::Engine engine;
    engine::Scene& scene = engine.createScene("s");
    engine::SceneObject& holder = scene.createObject("countries");
    CountryData& data = holder.addComponent<CountryData>();
};

TEST_F(CountryTable, EveryRowHasItsFixedPlaceAndContinent) {
    std::map<std::string, std::string> continentOf;
    std::map<std::string, std::size_t> groupSizes;
    for (const auto& [continent, codes] : kContinentGroups) {
        // Starts empty, which sorts before any code, so the first comparison of a group passes.
        // After that each code must be greater than the last, which also catches a code repeated
        // within its group.
        std::string previous;
        for (const std::string& code : words(codes)) {
            EXPECT_LT(previous, code) << "expected data: " << continent << " out of order";
            previous = code;
            // emplace() refuses a key that is already there, so a code listed under two continents
            // is reported.
            EXPECT_TRUE(continentOf.emplace(code, continent).second) << code << " listed twice";
            ++groupSizes[continent];
        }
    }
    // Checks the hand-written lists before they are used to judge the table. The sizes add up to
    // 251, the number of rows expected below.
    EXPECT_EQ(groupSizes, (std::map<std::string, std::size_t>{{"Africa", 58},
                                                              {"Antarctica", 5},
                                                              {"Asia", 52},
                                                              {"Europe", 53},
                                                              {"North America", 41},
                                                              {"Oceania", 27},
                                                              {"South America", 14},
                                                              {"Unknown", 1}}));

    // Rows 0 .. 249 ascend from AD to ZW; the unknown code closes the table.
    std::vector<std::string> order;
    // A std::map runs through its keys in ascending order, which merges the continent groups into
    // one alphabetical list. XX is held back, because it would land between XK and YE, and is
    // appended after the loop to match the last row.
    for (const auto& [code, continent] : continentOf) {
        if (code != "XX") {
            order.push_back(code);
        }
    }
    order.push_back("XX");

    // Must stop the test on a mismatch, since the loop indexes the table by positions taken from
    // the expected list.
    ASSERT_EQ(data.countryInfo.size(), 251u);
    for (std::size_t i = 0; i < order.size(); ++i) {
        const CountryInfo& row = data.countryInfo[i];
        EXPECT_EQ(row.countryCode, order[i]) << "row " << i;
        EXPECT_EQ(row.continentName, continentOf[order[i]]) << "row " << i << " " << order[i];
    }
}

TEST_F(CountryTable, CodesAreUniqueUpperCasePairsAscendingWithXXLast) {
    const std::regex twoUpper("[A-Z]{2}");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < data.countryInfo.size(); ++i) {
        const std::string& code = data.countryInfo[i].countryCode;
        EXPECT_TRUE(std::regex_match(code, twoUpper)) << "row " << i << ": '" << code << "'";
        EXPECT_TRUE(seen.insert(code).second) << code << " twice";
        // Row 250 is left out because XX sorts before its neighbour ZW and would break the
        // ascending order. Row 0 has no predecessor.
        if (i > 0 && i < 250) {
            EXPECT_LT(data.countryInfo[i - 1].countryCode, code) << "row " << i;
        }
    }
    EXPECT_EQ(data.countryInfo.front().countryCode, "AD");
    EXPECT_EQ(data.countryInfo[249].countryCode, "ZW");
    EXPECT_EQ(data.countryInfo.back().countryCode, "XX");
}

TEST_F(CountryTable, RowsGivenInFullAreExact) {
    struct Expected {
        std::size_t index;
        const char* code;
        const char* name;
        const char* continent;
        // Compared exactly, without a tolerance: 1.6 has no exact float form, so the row must hold
        // the very float that 1.6f gives.
        float lng;
        float lat;
        std::vector<std::string> languages;
    };
    // The rows include special cases on purpose. AQ has a list with one empty tag, which differs
    // from an empty list, and IL ends with an empty tag after three real ones.
    const std::vector<Expected> expected = {
        {0, "AD", "Andorra", "Europe", 1.6f, 42.5f, {"ca"}},
        {7, "AN", "Netherlands Antilles", "North America", -68.75f, 12.25f, {"nl-AN", "en", "es"}},
        {9, "AQ", "Antarctica", "Antarctica", 0.0f, -90.0f, {""}},
        {39, "CD", "Congo", "Africa", 25.0f, 0.0f, {"fr-CD", "ln", "kg"}},
        {41, "CG", "Republic of the Congo", "Africa", 15.0f, -1.0f, {"fr-CG", "kg", "ln-CG"}},
        {76, "GB", "United Kingdom", "Europe", -2.0f, 54.0f, {"en-GB", "cy-GB", "gd"}},
        {102, "IL", "Israel", "Asia", 34.75f, 31.5f, {"he", "ar-IL", "en-IL", ""}},
        {232,
         "US",
         "United States",
         "North America",
         -97.0f,
         38.0f,
         {"en-US", "es-US", "haw", "fr"}},
        {244, "XK", "Kosovo", "Europe", 0.0f, 0.0f, {"sq", "sr"}},
        {250, "XX", "Unknown", "Unknown", 0.0f, 0.0f, {"en"}},
    };
    ASSERT_EQ(data.countryInfo.size(), 251u);
    for (const Expected& e : expected) {
        const CountryInfo& row = data.countryInfo[e.index];
        EXPECT_EQ(row.countryCode, e.code) << e.index;
        EXPECT_EQ(row.countryName, e.name) << e.code;
        EXPECT_EQ(row.continentName, e.continent) << e.code;
        EXPECT_EQ(row.lng, e.lng) << e.code;
        EXPECT_EQ(row.lat, e.lat) << e.code;
        EXPECT_EQ(row.languages, e.languages) << e.code;
    }

    // India and Russia are pinned by their ends, length and the repeated tag.
    struct Partial {
        std::size_t index;
        const char* code;
        const char* name;
        float lng;
        float lat;
        // The exact length, so that a tag lost or added in the middle is noticed although only the
        // ends are spelled out.
        std::size_t count;
        std::vector<std::string> first;
        std::vector<std::string> last;
    };
    const std::vector<Partial> partial = {
        {104, "IN", "India", 77.0f, 20.0f, 26, {"en-IN", "hi"}, {"lus", "inc"}},
        {190, "RU", "Russia", 100.0f, 60.0f, 24, {"ru"}, {"nog"}},
    };
    for (const Partial& p : partial) {
        const CountryInfo& row = data.countryInfo[p.index];
        EXPECT_EQ(row.countryCode, p.code);
        EXPECT_EQ(row.countryName, p.name);
        EXPECT_EQ(row.lng, p.lng) << p.code;
        EXPECT_EQ(row.lat, p.lat) << p.code;
        // Comes before the two comparisons because std::equal reads as many tags from the row as
        // the expected list has, and a shorter row would be read past its end.
        ASSERT_EQ(row.languages.size(), p.count) << p.code;
        EXPECT_TRUE(std::equal(p.first.begin(), p.first.end(), row.languages.begin())) << p.code;
        // Both sides run backwards, so the expected ending lines up with the end of the row: for
        // India "inc" is compared with the last tag and then "lus" with the one before it.
        EXPECT_TRUE(std::equal(p.last.rbegin(), p.last.rend(), row.languages.rbegin())) << p.code;
    }
    EXPECT_EQ(data.countryInfo[104].continentName, "Asia");
    EXPECT_EQ(data.countryInfo[190].continentName, "Europe");
    const auto& ru = data.countryInfo[190].languages;
    // The repeated tag is part of the data, so tidying the list by removing duplicates would fail
    // here.
    EXPECT_EQ(std::count(ru.begin(), ru.end(), "tut"), 2);
}

bool isAscii(const std::string& s) {
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// True when v is the float nearest to some value with four decimals.
bool atMostFourDecimals(float v) {
    // The rounding is done in double and only the result goes back to float. For 1.6f, stored as
    // about 1.60000002, the scaled value rounds to 16000 and returns to 1.6f, so it passes;
    // 1.23456f becomes 1.2346 and fails.
    const double rounded = std::round(static_cast<double>(v) * 10000.0) / 10000.0;
    return static_cast<float>(rounded) == v;
}

// A coarse box per continent: a dropped minus sign or swapped lng/lat lands
// a row outside its continent.
bool plausibleFor(const std::string& continent, float lng, float lat) {
    if (continent == "Europe") {
        // Andorra at lng 1.6, lat 42.5 lies inside. With the two swapped, lat 1.6 falls below 34
        // and the row is reported.
        return lat >= 34 && lat <= 81 && lng >= -32 && lng <= 45;
    }
    if (continent == "Asia") {
        return lat >= -13 && lat <= 56 && lng >= 25 && lng <= 150;
    }
    if (continent == "North America") {
        return lat >= 7 && lat <= 84 && lng >= -170 && lng <= -10;
    }
    if (continent == "South America") {
        return lat >= -56 && lat <= 13 && lng >= -82 && lng <= -34;
    }
    if (continent == "Africa") {
        return lat >= -47 && lat <= 38 && lng >= -26 && lng <= 64;
    }
    if (continent == "Oceania") {
        // Oceania lies on both sides of the 180 degree meridian, so its longitudes form two
        // ranges: 175 and -170 both pass, 0 does not.
        return lat >= -50 && lat <= 30 && (lng >= 110 || lng <= -120);
    }
    if (continent == "Antarctica") {
        // Longitude is left free, since the continent surrounds the pole.
        return lat <= -40;
    }
    // A continent name not handled above is never plausible. That covers misspelt names and also
    // "Unknown", so the row XX has to be exempted by the caller.
    return false;
}

TEST_F(CountryTable, EveryRowFollowsTheTableConventions) {
    // regex_match tests the whole tag: "haw" and "nl-AN" fit, while "EN", "en-gb" or a tag with a
    // blank do not.
    const std::regex tag("[a-z]{2,3}(-[A-Z]{2})?");
    const std::set<std::string> accented = {"AX", "RE", "ST"};
    const std::set<std::string> onlyAnEmptyTag = {"AQ", "BV", "HM"};
    const std::set<std::string> atTheOrigin = {"XK", "XX"};  // no centre point on record
    const std::set<std::string> centreElsewhere = {"RU"};    // most of its land is in Asia
    for (const CountryInfo& row : data.countryInfo) {
        const std::string& code = row.countryCode;
        EXPECT_FALSE(row.countryName.empty()) << code;
        // Works in both directions: a listed country must have a character beyond ASCII in its
        // name, and one that is not listed must have none. A name that loses its accent fails as
        // surely as one that gains a stray byte.
        EXPECT_EQ(!isAscii(row.countryName), accented.count(code) == 1)
            << code << ": " << row.countryName;
        EXPECT_TRUE(atMostFourDecimals(row.lng) && atMostFourDecimals(row.lat)) << code;
        // The exempted rows would fail by design. Russia is stored under Europe with lng 100,
        // beyond the limit of 45, and Kosovo at 0, 0 lies below the lowest latitude allowed for
        // Europe.
        if (atTheOrigin.count(code) == 0 && centreElsewhere.count(code) == 0) {
            EXPECT_TRUE(plausibleFor(row.continentName, row.lng, row.lat))
                << code << " at lng " << row.lng << ", lat " << row.lat << " is not in "
                << row.continentName;
        }

        ASSERT_FALSE(row.languages.empty()) << code;
        EXPECT_LE(row.languages.size(), 26u) << code;
        if (onlyAnEmptyTag.count(code) != 0) {
            EXPECT_EQ(row.languages, std::vector<std::string>{""}) << code;
            // The single empty tag was compared as a whole, and the pattern below would reject it.
            continue;
        }
        for (std::size_t i = 0; i < row.languages.size(); ++i) {
            const std::string& t = row.languages[i];
            // An empty tag is accepted in one place only, as the last entry of IL, which is index
            // 3 of its four.
            const bool emptyAllowed = code == "IL" && i + 1 == row.languages.size();
            EXPECT_TRUE(std::regex_match(t, tag) || (emptyAllowed && t.empty()))
                << code << " tag " << i << ": '" << t << "'";
        }
    }
}

TEST_F(CountryTable, LookupsByCodeAreExactAndByIndexAreBounded) {
    // A hit gives the row number and a miss gives -1. Case, surrounding blanks and length all
    // count, so "gb", "GB " and "GBR" miss, and "UK" is not treated as another spelling of GB.
    const std::vector<std::pair<std::string, std::int32_t>> ids = {
        {"AD", 0},   {"GB", 76},  {"ZW", 249}, {"XX", 250}, {"gb", -1},  {"Gb", -1},
        {" GB", -1}, {"GB ", -1}, {"", -1},    {"UK", -1},  {"GBR", -1}, {"G", -1},
    };
    for (const auto& [code, id] : ids) {
        EXPECT_EQ(data.GetCountryID(code), id) << "'" << code << "'";
    }

    // Index 250 reaches the real row XX, while 251 and the negative or extreme values reach no
    // row. Both ways end in "Unknown", so callers cannot tell them apart by the text.
    const std::vector<std::tuple<std::int32_t, const char*, const char*>> byIndex = {
        {76, "United Kingdom", "Europe"}, {250, "Unknown", "Unknown"},
        {251, "Unknown", "Unknown"},      {-1, "Unknown", "Unknown"},
        {INT_MIN, "Unknown", "Unknown"},  {INT_MAX, "Unknown", "Unknown"},
    };
    for (const auto& [id, name, continent] : byIndex) {
        EXPECT_EQ(data.GetCountryName(id), name) << id;
        EXPECT_EQ(data.GetContinentName(id), continent) << id;
    }

    // The same holds for codes: "XX" finds its row and "ru" finds nothing, yet the answers are
    // equal.
    const std::vector<std::tuple<const char*, const char*, const char*>> byCode = {
        {"RU", "Russia", "Europe"},   {"TR", "Turkey", "Asia"},
        {"EG", "Egypt", "Africa"},    {"ru", "Unknown", "Unknown"},
        {"", "Unknown", "Unknown"},   {"UK", "Unknown", "Unknown"},
        {"XX", "Unknown", "Unknown"}, {"AQ", "Antarctica", "Antarctica"},
    };
    for (const auto& [code, name, continent] : byCode) {
        EXPECT_EQ(data.GetCountryName(code), name) << "'" << code << "'";
        EXPECT_EQ(data.GetContinentName(code), continent) << "'" << code << "'";
    }
}

// A scene may store its own table; lookups must follow its length and order,
// not the built-in 251 rows.
TEST_F(CountryTable, LookupsFollowAReplacedTable) {
    // Two rows share a code, so a lookup by code settles on the first, while index 1 still reaches
    // the second. Index 2 is one past the end and counts as unknown.
    data.countryInfo = {CountryInfo("ZZ", "First", "Oceania"), CountryInfo("ZZ", "Second", "Asia")};
    EXPECT_EQ(data.GetCountryID("ZZ"), 0);
    EXPECT_EQ(data.GetCountryName("ZZ"), "First");
    EXPECT_EQ(data.GetContinentName(1), "Asia");
    EXPECT_EQ(data.GetCountryName(2), "Unknown");
    EXPECT_EQ(data.GetCountryID("GB"), -1);

    // An empty table is a valid state: codes give -1 and names give "Unknown", even for row 0.
    data.countryInfo.clear();
    EXPECT_EQ(data.GetCountryID("ZZ"), -1);
    EXPECT_EQ(data.GetCountryName(0), "Unknown");
    EXPECT_EQ(data.GetContinentName("ZZ"), "Unknown");
}

TEST_F(CountryTable, ClonedHolderCarriesItsOwnCopyOfTheTable) {
    // Three rows that the built-in table does not have, so a clone that merely built its own
    // default table would be noticed.
    data.countryInfo.assign(3, CountryInfo("QQ", "Stored", "Europe"));
    engine::SceneObject& copy = scene.clone(holder);
    CountryData* copied = copy.getComponent<CountryData>();
    ASSERT_NE(copied, nullptr);
    ASSERT_EQ(copied->countryInfo.size(), 3u);
    EXPECT_EQ(copied->GetCountryName(2), "Stored");
    // Emptying the original after cloning shows that the copy does not share its rows.
    data.countryInfo.clear();
    EXPECT_EQ(copied->GetCountryID("QQ"), 0);
}

TEST(CountryInfo, ConstructorsSetTextsCoordinatesAndLanguagesInOrder) {
    const CountryInfo texts("AA", "Name", "Asia");
    EXPECT_EQ(texts.countryCode, "AA");
    EXPECT_EQ(texts.countryName, "Name");
    EXPECT_EQ(texts.continentName, "Asia");
    // The short constructor must still leave defined values: coordinates of 0 and no languages.
    EXPECT_EQ(texts.lng, 0.0f);
    EXPECT_EQ(texts.lat, 0.0f);
    EXPECT_TRUE(texts.languages.empty());

    const CountryInfo placed("BB", "Other", "Africa", -12.5f, 33.25f);
    EXPECT_EQ(placed.countryName, "Other");
    EXPECT_EQ(placed.lng, -12.5f);
    EXPECT_EQ(placed.lat, 33.25f);
    EXPECT_TRUE(placed.languages.empty());

    // Repeated and empty tags are given on purpose, to show that the constructor keeps the list as
    // it is, in order and without filtering.
    const std::vector<std::string> tags = {"tut", "", "en", "tut", ""};
    const CountryInfo full("CC", "Third", "Europe", 1.0f, 2.0f, tags);
    EXPECT_EQ(full.continentName, "Europe");
    EXPECT_EQ(full.lng, 1.0f);
    EXPECT_EQ(full.lat, 2.0f);
    EXPECT_EQ(full.languages, tags);
}

// Names may legitimately differ in form from ISO's (short forms, no
// diacritics), so differences are reported, not failed; unknown codes fail.
TEST_F(CountryTable, CodesExistInIsoCodesAndNameDifferencesAreReported) {
    const std::string dir = "/usr/share/iso-codes/json/";
    std::ifstream current(dir + "iso_3166-1.json");
    if (!current) {
        // The lists come from a system package that may be absent; GTEST_SKIP leaves the test at
        // this point and marks it as skipped, not failed.
        GTEST_SKIP() << "iso-codes is not installed (" << dir << "iso_3166-1.json)";
    }
    const nlohmann::json iso = nlohmann::json::parse(current);
    std::map<std::string, std::vector<std::string>> isoNames;
    for (const auto& entry : iso.at("3166-1")) {
        // Creates the code's list on first use. The keys are tried in a fixed order, so a plain
        // "name" comes first and is the one shown in the report.
        auto& names = isoNames[entry.at("alpha_2").get<std::string>()];
        for (const char* key : {"name", "common_name", "official_name"}) {
            if (entry.contains(key)) {
                names.push_back(entry.at(key).get<std::string>());
            }
        }
    }
    // Withdrawn codes (AN) live in the historical list.
    std::map<std::string, std::string> withdrawn;
    // The stream lives only inside this if. When the file cannot be opened, withdrawn stays empty
    // and a code found only in the historical list then counts as unknown and fails.
    if (std::ifstream former(dir + "iso_3166-3.json"); former) {
        const nlohmann::json history = nlohmann::json::parse(former);
        for (const auto& entry : history.at("3166-3")) {
            // at() throws for a missing key, so entries without a two-letter code are passed over
            // first.
            if (entry.contains("alpha_2")) {
                withdrawn[entry.at("alpha_2").get<std::string>()] =
                    entry.at("name").get<std::string>();
            }
        }
    }

    std::ostringstream report;
    int differing = 0;
    std::set<std::string> inTable;
    for (const CountryInfo& row : data.countryInfo) {
        const std::string& code = row.countryCode;
        // Recorded before any continue, so that the closing list of codes without a row sees the
        // whole table.
        inTable.insert(code);
        // XK is a user-assigned code outside the standard and XX is the table's own placeholder,
        // so neither can be expected in the lists.
        if (code == "XK" || code == "XX") {
            continue;
        }
        const auto it = isoNames.find(code);
        if (it == isoNames.end()) {
            const auto old = withdrawn.find(code);
            EXPECT_TRUE(old != withdrawn.end()) << code << " is not an ISO 3166-1 code";
            // The EXPECT above does not stop the test, so the iterator has to be checked again
            // before it is used.
            if (old != withdrawn.end() && old->second != row.countryName) {
                report << "  " << code << "  " << row.countryName << "  <->  " << old->second
                       << " (withdrawn)\n";
                ++differing;
            }
            continue;
        }
        const auto& names = it->second;
        // Agreement with any of the collected names is enough; a row is reported only when it
        // matches none of them.
        if (std::find(names.begin(), names.end(), row.countryName) == names.end()) {
            report << "  " << code << "  " << row.countryName << "  <->  " << names.front() << "\n";
            ++differing;
        }
    }
    std::cout << "Country names that differ from iso-codes (" << differing << "):\n"
              << report.str();
    std::cout << "ISO 3166-1 codes without a row:";
    // Looks the other way round, for standard codes that the table lacks. These are only printed
    // and fail nothing.
    for (const auto& [code, names] : isoNames) {
        if (inTable.count(code) == 0) {
            std::cout << " " << code << " (" << names.front() << ")";
        }
    }
    std::cout << "\n";
}

}  // namespace
}  // namespace casting
