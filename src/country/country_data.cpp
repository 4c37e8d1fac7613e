/*
 * Keeps a built-in table of countries and answers questions about it by code or by number. The
 * compile-time rows are copied, in order, into CountryInfo objects when a CountryData is
 * constructed, and a country's position in that list is its id. Lookups by code first turn the
 * code into an id and then share the path of lookups by id, which ends in one bounds check. A code
 * or id that matches nothing yields the text for unknown and not an error. Since ids are
 * positions, the order of the rows is part of what callers depend on.
 */
#include "country/country_data.h"

#include <array>
#include <utility>

namespace casting {

namespace {

// These texts are what GetContinentName hands out, so changing a spelling here changes the answer
// for every row that uses it, and code that compares against the old text stops matching. The
// island rows SH, RE and YT are counted here.
constexpr const char* kAfrica = "Africa";
// Besides AQ, the southern island rows BV, GS, HM and TF use this one.
constexpr const char* kAntarctica = "Antarctica";
// Rows on the border with Europe have to fall on one side: TR, GE, AM and AZ are placed here. So
// are the Indian Ocean territories IO, CC and CX.
constexpr const char* kAsia = "Asia";
// RU is here as a whole, although its centre point at longitude 100 lies far to the east, and CY
// is here too. The continent therefore cannot be worked out from the coordinates; it has to be
// read from the row.
constexpr const char* kEurope = "Europe";
// Takes in Central America, the Caribbean and Greenland: PA, CU and GL all carry this name.
constexpr const char* kNorthAmerica = "North America";
// Covers AU and NZ along with the Pacific islands; TL is counted here and not with its neighbour
// ID, which is in Asia.
constexpr const char* kOceania = "Oceania";
// FK and GF are counted here, while TT, just off the coast, is with North America.
constexpr const char* kSouthAmerica = "South America";
// Serves two purposes: it is the continent of the closing XX row, and it is the answer for an id
// outside the table, both for the country and for the continent.
constexpr const char* kUnknown = "Unknown";

// Languages are one comma-separated text so that a row stays on one line.
// Every comma separates two tags, so "" is one empty tag and a trailing comma
// adds an empty last tag: AQ, BV, HM and IL rely on that.
struct Row {
    // The key GetCountryID searches for, compared exactly as written. Rows hold two capital
    // letters, so a new code has to follow the same form to be found by callers who use it.
    const char* code;
    // Some names have letters outside ASCII (Åland, Réunion, São Tomé and Príncipe), so fonts and
    // text handling used for them must cover more than the plain alphabet.
    const char* name;
    // Each row points to one of the constants above, which keeps the spelling the same in all rows
    // of a continent.
    const char* continent;
    // Degrees, positive to the east: the US row has -97. Longitude stands before latitude, the
    // reverse of the common spoken order, and as both are plain floats a swapped pair would
    // compile without a word.
    float lng;
    // Degrees, positive to the north: AU has -27, and AQ has -90, the pole itself.
    float lat;
    // A view of a literal, which lives as long as the program, so the whole table can be built at
    // compile time without creating any strings. The text is cut into tags only when a CountryData
    // is constructed.
    std::string_view languages;
};

// Returns one tag more than there are commas, so the result is never an empty list. "sq,el" gives
// "sq" and "el"; "he,ar-IL,en-IL," gives four tags, the last one empty. Nothing is trimmed: a
// space typed after a comma would become part of the next tag.
std::vector<std::string> splitLanguages(std::string_view text) {
    std::vector<std::string> tags;
    while (true) {
        const std::size_t comma = text.find(',');
        // When no comma is left, comma is npos and substr takes the whole rest, so the last tag is
        // stored by this same line before the loop ends.
        tags.emplace_back(text.substr(0, comma));
        // This exit has to come before the prefix is removed: npos + 1 wraps round to 0, nothing
        // would be removed, and the loop would add the last tag for ever.
        if (comma == std::string_view::npos) {
            return tags;
        }
        // Drops the tag and its comma. For "sq,el" the comma is at 2, so three characters go and
        // "el" remains. If the comma was the last character, an empty view remains, and the next
        // pass stores it as the empty last tag.
        text.remove_prefix(comma + 1);
    }
}

// Codes, order and continents are fixed; names are English short names,
// coordinates an approximate centre point, languages as tags (xx, xxx or xx-YY,
// the main language first). AN (Netherlands Antilles) and XK (Kosovo) keep
// rows of their own although ISO 3166-1 has withdrawn or never assigned them.
// clang-format off
constexpr std::array<Row, CountryData::kRowCount> kRows = {{
    {"AD", "Andorra", kEurope, 1.6f, 42.5f, "ca"},
    {"AE", "United Arab Emirates", kAsia, 54.0f, 24.0f, "ar-AE,fa,en,hi,ur"},
    {"AF", "Afghanistan", kAsia, 65.0f, 33.0f, "fa-AF,ps,uz-AF,tk"},
    {"AG", "Antigua and Barbuda", kNorthAmerica, -61.8f, 17.05f, "en-AG"},
    {"AI", "Anguilla", kNorthAmerica, -63.1667f, 18.25f, "en-AI"},
    {"AL", "Albania", kEurope, 20.0f, 41.0f, "sq,el"},
    {"AM", "Armenia", kAsia, 45.0f, 40.0f, "hy"},
    {"AN", "Netherlands Antilles", kNorthAmerica, -68.75f, 12.25f, "nl-AN,en,es"},
    {"AO", "Angola", kAfrica, 18.5f, -12.5f, "pt-AO"},
    {"AQ", "Antarctica", kAntarctica, 0.0f, -90.0f, ""},
    {"AR", "Argentina", kSouthAmerica, -64.0f, -34.0f, "es-AR,en,it,de,fr,gn"},
    {"AS", "American Samoa", kOceania, -170.0f, -14.3333f, "en-AS,sm,to"},
    {"AT", "Austria", kEurope, 13.3333f, 47.3333f, "de-AT,hr,hu,sl"},
    {"AU", "Australia", kOceania, 133.0f, -27.0f, "en-AU"},
    {"AW", "Aruba", kNorthAmerica, -69.9667f, 12.5f, "nl-AW,pap,es,en"},
    {"AX", "Åland", kEurope, 19.9f, 60.1167f, "sv-AX"},
    {"AZ", "Azerbaijan", kAsia, 47.5f, 40.5f, "az,ru,hy"},
    {"BA", "Bosnia and Herzegovina", kEurope, 18.0f, 44.0f, "bs,hr-BA,sr-BA"},
    {"BB", "Barbados", kNorthAmerica, -59.5333f, 13.1667f, "en-BB"},
    {"BD", "Bangladesh", kAsia, 90.0f, 24.0f, "bn-BD,en"},
    {"BE", "Belgium", kEurope, 4.0f, 50.8333f, "nl-BE,fr-BE,de-BE"},
    {"BF", "Burkina Faso", kAfrica, -2.0f, 13.0f, "fr-BF,mos"},
    {"BG", "Bulgaria", kEurope, 25.0f, 43.0f, "bg,tr-BG,rom"},
    {"BH", "Bahrain", kAsia, 50.55f, 26.0f, "ar-BH,en,fa,ur"},
    {"BI", "Burundi", kAfrica, 30.0f, -3.5f, "fr-BI,rn"},
    {"BJ", "Benin", kAfrica, 2.25f, 9.5f, "fr-BJ"},
    {"BM", "Bermuda", kNorthAmerica, -64.75f, 32.3333f, "en-BM,pt"},
    {"BN", "Brunei", kAsia, 114.6667f, 4.5f, "ms-BN,en-BN"},
    {"BO", "Bolivia", kSouthAmerica, -65.0f, -17.0f, "es-BO,qu,ay"},
    {"BQ", "Bonaire, Sint Eustatius and Saba", kNorthAmerica, -68.25f, 12.1833f, "nl,pap,en"},
    {"BR", "Brazil", kSouthAmerica, -55.0f, -10.0f, "pt-BR,es,en,fr"},
    {"BS", "Bahamas", kNorthAmerica, -76.0f, 24.25f, "en-BS"},
    {"BT", "Bhutan", kAsia, 90.5f, 27.5f, "dz"},
    {"BV", "Bouvet Island", kAntarctica, 3.4f, -54.4333f, ""},
    {"BW", "Botswana", kAfrica, 24.0f, -22.0f, "en-BW,tn-BW"},
    {"BY", "Belarus", kEurope, 28.0f, 53.0f, "be,ru"},
    {"BZ", "Belize", kNorthAmerica, -88.75f, 17.25f, "en-BZ,es"},
    {"CA", "Canada", kNorthAmerica, -95.0f, 60.0f, "en-CA,fr-CA,iu"},
    {"CC", "Cocos (Keeling) Islands", kAsia, 96.8333f, -12.5f, "ms-CC,en"},
    {"CD", "Congo", kAfrica, 25.0f, 0.0f, "fr-CD,ln,kg"},
    {"CF", "Central African Republic", kAfrica, 21.0f, 7.0f, "fr-CF,sg,ln,kg"},
    {"CG", "Republic of the Congo", kAfrica, 15.0f, -1.0f, "fr-CG,kg,ln-CG"},
    {"CH", "Switzerland", kEurope, 8.0f, 47.0f, "de-CH,fr-CH,it-CH,rm"},
    {"CI", "Ivory Coast", kAfrica, -5.0f, 8.0f, "fr-CI"},
    {"CK", "Cook Islands", kOceania, -159.7667f, -21.2333f, "en-CK,mi"},
    {"CL", "Chile", kSouthAmerica, -71.0f, -30.0f, "es-CL"},
    {"CM", "Cameroon", kAfrica, 12.0f, 6.0f, "en-CM,fr-CM"},
    {"CN", "China", kAsia, 105.0f, 35.0f, "zh-CN,yue,wuu,dta,ug,za"},
    {"CO", "Colombia", kSouthAmerica, -72.0f, 4.0f, "es-CO"},
    {"CR", "Costa Rica", kNorthAmerica, -84.0f, 10.0f, "es-CR,en"},
    {"CU", "Cuba", kNorthAmerica, -80.0f, 21.5f, "es-CU,pap"},
    {"CV", "Cape Verde", kAfrica, -24.0f, 16.0f, "pt-CV"},
    {"CW", "Curacao", kNorthAmerica, -69.0f, 12.1667f, "nl,pap"},
    {"CX", "Christmas Island", kAsia, 105.6667f, -10.5f, "en,zh,ms-CX"},
    {"CY", "Cyprus", kEurope, 33.0f, 35.0f, "el-CY,tr-CY,en"},
    {"CZ", "Czechia", kEurope, 15.5f, 49.75f, "cs,sk"},
    {"DE", "Germany", kEurope, 9.0f, 51.0f, "de"},
    {"DJ", "Djibouti", kAfrica, 43.0f, 11.5f, "fr-DJ,ar,so-DJ,aa"},
    {"DK", "Denmark", kEurope, 10.0f, 56.0f, "da-DK,en,fo,de-DK"},
    {"DM", "Dominica", kNorthAmerica, -61.3333f, 15.4167f, "en-DM"},
    {"DO", "Dominican Republic", kNorthAmerica, -70.6667f, 19.0f, "es-DO"},
    {"DZ", "Algeria", kAfrica, 3.0f, 28.0f, "ar-DZ"},
    {"EC", "Ecuador", kSouthAmerica, -77.5f, -2.0f, "es-EC"},
    {"EE", "Estonia", kEurope, 26.0f, 59.0f, "et,ru"},
    {"EG", "Egypt", kAfrica, 30.0f, 27.0f, "ar-EG,en,fr"},
    {"EH", "Western Sahara", kAfrica, -13.0f, 24.5f, "ar,mey"},
    {"ER", "Eritrea", kAfrica, 39.0f, 15.0f, "aa-ER,ar,tig,kun,ti-ER"},
    {"ES", "Spain", kEurope, -4.0f, 40.0f, "es-ES,ca,gl,eu,oc"},
    {"ET", "Ethiopia", kAfrica, 38.0f, 8.0f, "am,en-ET,om-ET,ti-ET,so-ET,sid"},
    {"FI", "Finland", kEurope, 26.0f, 64.0f, "fi-FI,sv-FI,smn"},
    {"FJ", "Fiji", kOceania, 175.0f, -18.0f, "en-FJ,fj"},
    {"FK", "Falkland Islands", kSouthAmerica, -59.0f, -51.75f, "en-FK"},
    {"FM", "Micronesia", kOceania, 158.25f, 6.9167f, "en-FM,chk,pon,yap,kos,uli,woe,nkr,kpg"},
    {"FO", "Faroe Islands", kEurope, -7.0f, 62.0f, "fo,da-FO"},
    {"FR", "France", kEurope, 2.0f, 46.0f, "fr-FR,frp,br,co,ca,eu,oc"},
    {"GA", "Gabon", kAfrica, 11.75f, -1.0f, "fr-GA"},
    {"GB", "United Kingdom", kEurope, -2.0f, 54.0f, "en-GB,cy-GB,gd"},
    {"GD", "Grenada", kNorthAmerica, -61.6667f, 12.1167f, "en-GD"},
    {"GE", "Georgia", kAsia, 43.5f, 42.0f, "ka,ru,hy,az"},
    {"GF", "French Guiana", kSouthAmerica, -53.0f, 4.0f, "fr-GF"},
    {"GG", "Guernsey", kEurope, -2.56f, 49.46f, "en,nrf"},
    {"GH", "Ghana", kAfrica, -2.0f, 8.0f, "en-GH,ak,ee,tw"},
    {"GI", "Gibraltar", kEurope, -5.3667f, 36.1333f, "en-GI,es,it,pt"},
    {"GL", "Greenland", kNorthAmerica, -40.0f, 72.0f, "kl,da-GL,en"},
    {"GM", "Gambia", kAfrica, -16.5667f, 13.4667f, "en-GM,mnk,wof,wo,ff"},
    {"GN", "Guinea", kAfrica, -10.0f, 11.0f, "fr-GN"},
    {"GP", "Guadeloupe", kNorthAmerica, -61.5833f, 16.25f, "fr-GP"},
    {"GQ", "Equatorial Guinea", kAfrica, 10.0f, 2.0f, "es-GQ,fr"},
    {"GR", "Greece", kEurope, 22.0f, 39.0f, "el-GR,en,fr"},
    {"GS", "South Georgia and the South Sandwich Islands", kAntarctica, -37.0f, -54.5f, "en"},
    {"GT", "Guatemala", kNorthAmerica, -90.25f, 15.5f, "es-GT"},
    {"GU", "Guam", kOceania, 144.7833f, 13.4667f, "en-GU,ch-GU"},
    {"GW", "Guinea-Bissau", kAfrica, -15.0f, 12.0f, "pt-GW,pov"},
    {"GY", "Guyana", kSouthAmerica, -59.0f, 5.0f, "en-GY"},
    {"HK", "Hong Kong", kAsia, 114.1667f, 22.25f, "zh-HK,yue,zh,en"},
    {"HM", "Heard Island and McDonald Islands", kAntarctica, 72.5167f, -53.1f, ""},
    {"HN", "Honduras", kNorthAmerica, -86.5f, 15.0f, "es-HN,cab,miq"},
    {"HR", "Croatia", kEurope, 15.5f, 45.1667f, "hr-HR,sr"},
    {"HT", "Haiti", kNorthAmerica, -72.4167f, 19.0f, "ht,fr-HT"},
    {"HU", "Hungary", kEurope, 20.0f, 47.0f, "hu-HU"},
    {"ID", "Indonesia", kAsia, 120.0f, -5.0f, "id,en,nl,jv"},
    {"IE", "Ireland", kEurope, -8.0f, 53.0f, "en-IE,ga-IE"},
    {"IL", "Israel", kAsia, 34.75f, 31.5f, "he,ar-IL,en-IL,"},
    {"IM", "Isle of Man", kEurope, -4.55f, 54.23f, "en,gv"},
    {"IN", "India", kAsia, 77.0f, 20.0f, "en-IN,hi,bn,te,mr,ta,ur,gu,kn,ml,or,pa,as,bh,sat,ks,ne,sd,kok,doi,mni,sit,sa,fr,lus,inc"},
    {"IO", "British Indian Ocean Territory", kAsia, 71.5f, -6.0f, "en-IO"},
    {"IQ", "Iraq", kAsia, 44.0f, 33.0f, "ar-IQ,ku,hy"},
    {"IR", "Iran", kAsia, 53.0f, 32.0f, "fa-IR,ku"},
    {"IS", "Iceland", kEurope, -18.0f, 65.0f, "is,en,de,da,sv,no"},
    {"IT", "Italy", kEurope, 12.8333f, 42.8333f, "it-IT,de-IT,fr-IT,sc,ca,co,sl"},
    {"JE", "Jersey", kEurope, -2.13f, 49.21f, "en,fr,nrf"},
    {"JM", "Jamaica", kNorthAmerica, -77.5f, 18.25f, "en-JM"},
    {"JO", "Jordan", kAsia, 36.0f, 31.0f, "ar-JO,en"},
    {"JP", "Japan", kAsia, 138.0f, 36.0f, "ja"},
    {"KE", "Kenya", kAfrica, 38.0f, 1.0f, "en-KE,sw-KE"},
    {"KG", "Kyrgyzstan", kAsia, 75.0f, 41.0f, "ky,uz,ru"},
    {"KH", "Cambodia", kAsia, 105.0f, 13.0f, "km,fr,en"},
    {"KI", "Kiribati", kOceania, 173.0f, 1.4167f, "en-KI,gil"},
    {"KM", "Comoros", kAfrica, 44.25f, -12.1667f, "ar,fr-KM"},
    {"KN", "Saint Kitts and Nevis", kNorthAmerica, -62.75f, 17.3333f, "en-KN"},
    {"KP", "North Korea", kAsia, 127.0f, 40.0f, "ko-KP"},
    {"KR", "South Korea", kAsia, 127.5f, 37.0f, "ko-KR,en"},
    {"KW", "Kuwait", kAsia, 47.6581f, 29.3375f, "ar-KW,en"},
    {"KY", "Cayman Islands", kNorthAmerica, -80.5f, 19.5f, "en-KY"},
    {"KZ", "Kazakhstan", kAsia, 68.0f, 48.0f, "kk,ru"},
    {"LA", "Laos", kAsia, 105.0f, 18.0f, "lo,fr,en"},
    {"LB", "Lebanon", kAsia, 35.8333f, 33.8333f, "ar-LB,fr-LB,en,hy"},
    {"LC", "Saint Lucia", kNorthAmerica, -61.1333f, 13.8833f, "en-LC"},
    {"LI", "Liechtenstein", kEurope, 9.5333f, 47.1667f, "de-LI"},
    {"LK", "Sri Lanka", kAsia, 81.0f, 7.0f, "si,ta,en"},
    {"LR", "Liberia", kAfrica, -9.5f, 6.5f, "en-LR"},
    {"LS", "Lesotho", kAfrica, 28.5f, -29.5f, "en-LS,st,zu,xh"},
    {"LT", "Lithuania", kEurope, 24.0f, 56.0f, "lt,ru,pl"},
    {"LU", "Luxembourg", kEurope, 6.1667f, 49.75f, "lb,de-LU,fr-LU"},
    {"LV", "Latvia", kEurope, 25.0f, 57.0f, "lv,ru,lt"},
    {"LY", "Libya", kAfrica, 17.0f, 25.0f, "ar-LY,it,en"},
    {"MA", "Morocco", kAfrica, -5.0f, 32.0f, "ar-MA,ber,fr"},
    {"MC", "Monaco", kEurope, 7.4f, 43.7333f, "fr-MC,en,it"},
    {"MD", "Moldova", kEurope, 29.0f, 47.0f, "ro,ru,gag,tr"},
    {"ME", "Montenegro", kEurope, 19.3f, 42.5f, "sr,hu,bs,sq,hr,rom"},
    {"MF", "Saint Martin", kNorthAmerica, -63.05f, 18.0833f, "fr"},
    {"MG", "Madagascar", kAfrica, 47.0f, -20.0f, "fr-MG,mg"},
    {"MH", "Marshall Islands", kOceania, 168.0f, 9.0f, "mh,en-MH"},
    {"MK", "North Macedonia", kEurope, 22.0f, 41.8333f, "mk,sq,tr,rmm,sr"},
    {"ML", "Mali", kAfrica, -4.0f, 17.0f, "fr-ML,bm"},
    {"MM", "Myanmar", kAsia, 98.0f, 22.0f, "my"},
    {"MN", "Mongolia", kAsia, 105.0f, 46.0f, "mn,ru"},
    {"MO", "Macao", kAsia, 113.55f, 22.1667f, "zh,zh-MO,pt"},
    {"MP", "Northern Mariana Islands", kOceania, 145.75f, 15.2f, "fil,tl,zh,ch-MP,en-MP"},
    {"MQ", "Martinique", kNorthAmerica, -61.0f, 14.6667f, "fr-MQ"},
    {"MR", "Mauritania", kAfrica, -12.0f, 20.0f, "ar-MR,fuc,snk,fr,mey,wo"},
    {"MS", "Montserrat", kNorthAmerica, -62.2f, 16.75f, "en-MS"},
    {"MT", "Malta", kEurope, 14.5833f, 35.8333f, "mt,en-MT"},
    {"MU", "Mauritius", kAfrica, 57.55f, -20.2833f, "en-MU,bho,fr"},
    {"MV", "Maldives", kAsia, 73.0f, 3.25f, "dv,en"},
    {"MW", "Malawi", kAfrica, 34.0f, -13.5f, "ny,yao,tum,swk"},
    {"MX", "Mexico", kNorthAmerica, -102.0f, 23.0f, "es-MX"},
    {"MY", "Malaysia", kAsia, 112.5f, 2.5f, "ms-MY,en,zh,ta,te,ml,pa,th"},
    {"MZ", "Mozambique", kAfrica, 35.0f, -18.25f, "pt-MZ,vmw"},
    {"NA", "Namibia", kAfrica, 17.0f, -22.0f, "en-NA,af,de,hz,naq"},
    {"NC", "New Caledonia", kOceania, 165.5f, -21.5f, "fr-NC"},
    {"NE", "Niger", kAfrica, 8.0f, 16.0f, "fr-NE,ha,kr,dje"},
    {"NF", "Norfolk Island", kOceania, 167.95f, -29.0333f, "en-NF"},
    {"NG", "Nigeria", kAfrica, 8.0f, 10.0f, "en-NG,ha,yo,ig,ff"},
    {"NI", "Nicaragua", kNorthAmerica, -85.0f, 13.0f, "es-NI,en"},
    {"NL", "Netherlands", kEurope, 5.75f, 52.5f, "nl-NL,fy-NL"},
    {"NO", "Norway", kEurope, 10.0f, 62.0f, "no,nb,nn,se,fi"},
    {"NP", "Nepal", kAsia, 84.0f, 28.0f, "ne,en"},
    {"NR", "Nauru", kOceania, 166.9167f, -0.5333f, "na,en-NR"},
    {"NU", "Niue", kOceania, -169.8667f, -19.0333f, "niu,en-NU"},
    {"NZ", "New Zealand", kOceania, 174.0f, -41.0f, "en-NZ,mi"},
    {"OM", "Oman", kAsia, 57.0f, 21.0f, "ar-OM,en,bal,ur"},
    {"PA", "Panama", kNorthAmerica, -80.0f, 9.0f, "es-PA,en"},
    {"PE", "Peru", kSouthAmerica, -76.0f, -10.0f, "es-PE,qu,ay"},
    {"PF", "French Polynesia", kOceania, -140.0f, -15.0f, "fr-PF,ty"},
    {"PG", "Papua New Guinea", kOceania, 147.0f, -6.0f, "en-PG,ho,meu,tpi"},
    {"PH", "Philippines", kAsia, 122.0f, 13.0f, "tl,en-PH,fil,ceb,tgl,ilo,hil,war,pam,bik,bcl,pag,mrw,tsg,mdh,cbk,krj,sgd,msb,akl,ibg,yka,mta,abx"},
    {"PK", "Pakistan", kAsia, 70.0f, 30.0f, "ur-PK,en-PK,pa,sd,ps,brh"},
    {"PL", "Poland", kEurope, 20.0f, 52.0f, "pl"},
    {"PM", "Saint Pierre and Miquelon", kNorthAmerica, -56.3333f, 46.8333f, "fr-PM"},
    {"PN", "Pitcairn Islands", kOceania, -130.1f, -25.0667f, "en-PN"},
    {"PR", "Puerto Rico", kNorthAmerica, -66.5f, 18.25f, "en-PR,es-PR"},
    {"PS", "Palestine", kAsia, 35.25f, 32.0f, "ar-PS"},
    {"PT", "Portugal", kEurope, -8.0f, 39.5f, "pt-PT,mwl"},
    {"PW", "Palau", kOceania, 134.5f, 7.5f, "pau,sov,en-PW,tox,ja,fil,zh"},
    {"PY", "Paraguay", kSouthAmerica, -58.0f, -23.0f, "es-PY,gn"},
    {"QA", "Qatar", kAsia, 51.25f, 25.5f, "ar-QA,es"},
    {"RE", "Réunion", kAfrica, 55.6f, -21.1f, "fr-RE"},
    {"RO", "Romania", kEurope, 25.0f, 46.0f, "ro,hu,rom"},
    {"RS", "Serbia", kEurope, 21.0f, 44.0f, "sr,hu,bs,rom"},
    {"RU", "Russia", kEurope, 100.0f, 60.0f, "ru,tt,xal,cau,ady,kv,ce,tyv,cv,udm,tut,mns,bua,myv,mdf,chm,ba,inh,tut,kbd,krc,av,sah,nog"},
    {"RW", "Rwanda", kAfrica, 30.0f, -2.0f, "rw,en-RW,fr-RW,sw"},
    {"SA", "Saudi Arabia", kAsia, 45.0f, 25.0f, "ar-SA"},
    {"SB", "Solomon Islands", kOceania, 159.0f, -8.0f, "en-SB,tpi"},
    {"SC", "Seychelles", kAfrica, 55.6667f, -4.5833f, "en-SC,fr-SC"},
    {"SD", "Sudan", kAfrica, 30.0f, 15.0f, "ar-SD,en,fia"},
    {"SE", "Sweden", kEurope, 15.0f, 62.0f, "sv-SE,se,sma,fi-SE"},
    {"SG", "Singapore", kAsia, 103.8f, 1.3667f, "cmn,en-SG,ms-SG,ta-SG,zh-SG"},
    {"SH", "Saint Helena", kAfrica, -5.7f, -15.9333f, "en-SH"},
    {"SI", "Slovenia", kEurope, 15.0f, 46.0f, "sl,sh"},
    {"SJ", "Svalbard and Jan Mayen", kEurope, 20.0f, 78.0f, "no,ru"},
    {"SK", "Slovakia", kEurope, 19.5f, 48.6667f, "sk,hu"},
    {"SL", "Sierra Leone", kAfrica, -11.5f, 8.5f, "en-SL,men,tem"},
    {"SM", "San Marino", kEurope, 12.4167f, 43.7667f, "it-SM"},
    {"SN", "Senegal", kAfrica, -14.0f, 14.0f, "fr-SN,wo,fuc,mnk"},
    {"SO", "Somalia", kAfrica, 49.0f, 10.0f, "so-SO,ar-SO,it,en-SO"},
    {"SR", "Suriname", kSouthAmerica, -56.0f, 4.0f, "nl-SR,en,srn,hns,jv"},
    {"SS", "South Sudan", kAfrica, 30.0f, 7.0f, "en"},
    {"ST", "São Tomé and Príncipe", kAfrica, 7.0f, 1.0f, "pt-ST"},
    {"SV", "El Salvador", kNorthAmerica, -88.9167f, 13.8333f, "es-SV"},
    {"SX", "Sint Maarten", kNorthAmerica, -63.05f, 18.0333f, "nl,en"},
    {"SY", "Syria", kAsia, 38.0f, 35.0f, "ar-SY,ku,hy,arc,fr,en"},
    {"SZ", "Eswatini", kAfrica, 31.5f, -26.5f, "en-SZ,ss-SZ"},
    {"TC", "Turks and Caicos Islands", kNorthAmerica, -71.5833f, 21.75f, "en-TC"},
    {"TD", "Chad", kAfrica, 19.0f, 15.0f, "fr-TD,ar-TD,sre"},
    {"TF", "French Southern Territories", kAntarctica, 69.35f, -49.28f, "fr"},
    {"TG", "Togo", kAfrica, 1.1667f, 8.0f, "fr-TG,ee,hna,kbp,dag,ha"},
    {"TH", "Thailand", kAsia, 100.0f, 15.0f, "th,en"},
    {"TJ", "Tajikistan", kAsia, 71.0f, 39.0f, "tg,ru"},
    {"TK", "Tokelau", kOceania, -172.0f, -9.0f, "tkl,en-TK"},
    {"TL", "Timor-Leste", kOceania, 125.5167f, -8.55f, "tet,pt-TL,id,en"},
    {"TM", "Turkmenistan", kAsia, 60.0f, 40.0f, "tk,ru,uz"},
    {"TN", "Tunisia", kAfrica, 9.0f, 34.0f, "ar-TN,fr"},
    {"TO", "Tonga", kOceania, -175.0f, -20.0f, "to,en-TO"},
    {"TR", "Turkey", kAsia, 35.0f, 39.0f, "tr-TR,ku,diq,az,av"},
    {"TT", "Trinidad and Tobago", kNorthAmerica, -61.0f, 11.0f, "en-TT,hns,fr,es,zh"},
    {"TV", "Tuvalu", kOceania, 178.0f, -8.0f, "tvl,en,sm,gil"},
    {"TW", "Taiwan", kAsia, 121.0f, 23.5f, "zh-TW,zh,nan,hak"},
    {"TZ", "Tanzania", kAfrica, 35.0f, -6.0f, "sw-TZ,en,ar"},
    {"UA", "Ukraine", kEurope, 32.0f, 49.0f, "uk,ru-UA,rom,pl,hu"},
    {"UG", "Uganda", kAfrica, 32.0f, 1.0f, "en-UG,lg,sw,ar"},
    {"UM", "United States Minor Outlying Islands", kOceania, 166.6f, 19.2833f, "en-UM"},
    {"US", "United States", kNorthAmerica, -97.0f, 38.0f, "en-US,es-US,haw,fr"},
    {"UY", "Uruguay", kSouthAmerica, -56.0f, -33.0f, "es-UY"},
    {"UZ", "Uzbekistan", kAsia, 64.0f, 41.0f, "uz,ru,tg"},
    {"VA", "Vatican City", kEurope, 12.45f, 41.9f, "la,it,fr"},
    {"VC", "Saint Vincent and the Grenadines", kNorthAmerica, -61.2f, 13.25f, "en-VC,fr"},
    {"VE", "Venezuela", kSouthAmerica, -66.0f, 8.0f, "es-VE"},
    {"VG", "British Virgin Islands", kNorthAmerica, -64.5f, 18.5f, "en-VG"},
    {"VI", "U.S. Virgin Islands", kNorthAmerica, -64.8333f, 18.3333f, "en-VI"},
    {"VN", "Vietnam", kAsia, 106.0f, 16.0f, "vi,en,fr,zh,km"},
    {"VU", "Vanuatu", kOceania, 167.0f, -16.0f, "bi,en-VU,fr-VU"},
    {"WF", "Wallis and Futuna", kOceania, -176.2f, -13.3f, "wls,fud,fr-WF"},
    {"WS", "Samoa", kOceania, -172.3333f, -13.5833f, "sm,en-WS"},
    {"XK", "Kosovo", kEurope, 0.0f, 0.0f, "sq,sr"},
    {"YE", "Yemen", kAsia, 48.0f, 15.0f, "ar-YE"},
    {"YT", "Mayotte", kAfrica, 45.1667f, -12.8333f, "fr-YT"},
    {"ZA", "South Africa", kAfrica, 24.0f, -29.0f, "zu,xh,af,nso,en-ZA,tn,st,ts,ss,ve,nr"},
    {"ZM", "Zambia", kAfrica, 30.0f, -15.0f, "en-ZM,bem,loz,lun,lue,ny,toi"},
    {"ZW", "Zimbabwe", kAfrica, 30.0f, -20.0f, "en-ZW,sn,nr,nd"},
    {"XX", "Unknown", kUnknown, 0.0f, 0.0f, "en"},
}};
// clang-format on
// A short initialiser list would leave zeroed rows with null texts behind.
static_assert(std::string_view(kRows.back().code) == "XX");

}  // namespace

// The texts are taken by value and moved into place, so a caller that passes temporaries pays for
// no second copy. Position and languages are not touched here and stay as the class declares them.
CountryInfo::CountryInfo(std::string newCountryCode, std::string newCountryName,
                         std::string newContinentName)
    : countryCode(std::move(newCountryCode)),
      countryName(std::move(newCountryName)),
      continentName(std::move(newContinentName)) {}

// Hands the texts on to the shorter constructor. C++ allows no other member initialisers beside
// such a call, which is why the position is assigned in the body.
CountryInfo::CountryInfo(std::string newCountryCode, std::string newCountryName,
                         std::string newContinentName, float newLng, float newLat)
    : CountryInfo(std::move(newCountryCode), std::move(newCountryName),
                  std::move(newContinentName)) {
    lng = newLng;
    lat = newLat;
}

// The last link of the chain: this one calls the constructor with a position, which calls the one
// with texts only, so each member is set in one place. A change to how a name is stored belongs in
// the shortest constructor.
CountryInfo::CountryInfo(std::string newCountryCode, std::string newCountryName,
                         std::string newContinentName, float newLng, float newLat,
                         const std::vector<std::string>& newLanguages)
    : CountryInfo(std::move(newCountryCode), std::move(newCountryName), std::move(newContinentName),
                  newLng, newLat) {
    // The tags are copied and the caller's list stays as it was. They are added in the order
    // given, which keeps the main language first, as in the table. Empty tags are copied like any
    // other, so a reader of languages must be ready for an empty text.
    languages.insert(languages.end(), newLanguages.begin(), newLanguages.end());
}

// Every CountryData builds its own full copy of the table, with separate strings for each row and
// each language tag. It is therefore cheaper to keep one object and ask it repeatedly than to
// construct one for each question.
CountryData::CountryData() {
    // The final size is known, so room is made once and the rows already built are not moved while
    // the rest are added.
    countryInfo.reserve(kRows.size());
    // Row i of the table becomes entry i of countryInfo, and i is the id: AD is 0, AE is 1, AG is
    // 3. A row inserted in the middle raises the id of each row after it by one, so ids kept from
    // before would then point at a neighbour.
    for (const Row& r : kRows) {
        // The three texts turn from plain pointers into strings here, and a null pointer must not
        // reach that conversion. The check below the table ensures it: if kRowCount were larger
        // than the number of rows written, the last code would not be XX and the build would fail.
        // For the same reason a new row has to go before XX and kRowCount has to grow with it.
        countryInfo.emplace_back(r.code, r.name, r.continent, r.lng, r.lat,
                                 splitLanguages(r.languages));
    }
}

// Looks through the list from the front and returns the first match, so a late code such as ZW
// costs nearly a full pass; a caller that asks often does better to keep the id. XX stands after
// ZW, so the list is not in sorted order to its end and a binary search over all of it would not
// be valid.
std::int32_t CountryData::GetCountryID(std::string_view cc) const {
    for (std::size_t i = 0; i < countryInfo.size(); ++i) {
        // The comparison is exact, with no change of case and no trimming: "FR" is found, while
        // "fr", "FR " and an empty text are not.
        if (countryInfo[i].countryCode == cc) {
            // The table has a few hundred rows at most, far below the limit of the 32-bit id, so
            // the cast loses nothing.
            return static_cast<std::int32_t>(i);
        }
    }
    // Not the same as asking for "XX", which is a real row and returns the last id. The -1 may be
    // passed straight on to the lookups by id, because row() refuses negative numbers.
    return -1;
}

// The one place where an id is checked; both name lookups go through it. The pointer leads into
// countryInfo itself, so it is good only while this object lives and the list is not changed.
const CountryInfo* CountryData::row(std::int32_t id) const {
    // The sign is tested before the cast, so the size comparison sees only true positions. An id
    // equal to the size is refused too, as the last valid one is a step below it.
    if (id < 0 || static_cast<std::size_t>(id) >= countryInfo.size()) {
        return nullptr;
    }
    return &countryInfo[static_cast<std::size_t>(id)];
}

// Returns a copy, so the text stays valid after the CountryData is gone. An id outside the table
// gives the same answer as the XX row; a caller that must tell the two apart has to check the id
// itself.
std::string CountryData::GetContinentName(std::int32_t id) const {
    const CountryInfo* r = row(id);
    return r ? r->continentName : std::string(kUnknown);
}

// "FR" is turned into its id and gives "Europe". A code without a row becomes -1, for which row()
// returns null, and the answer is "Unknown"; so no check is needed between the two calls.
std::string CountryData::GetContinentName(std::string_view cc) const {
    return GetContinentName(GetCountryID(cc));
}

// Same fallback as for the continent. The names are meant to be shown and are poor keys: CD is
// listed as "Congo" and CG as "Republic of the Congo", so comparisons should use the code.
std::string CountryData::GetCountryName(std::int32_t id) const {
    const CountryInfo* r = row(id);
    return r ? r->countryName : std::string(kUnknown);
}

// Searches the list anew on each call. To get both the country and the continent for one code, it
// saves a search to call GetCountryID once and use the id for both.
std::string CountryData::GetCountryName(std::string_view cc) const {
    return GetCountryName(GetCountryID(cc));
}

}  // namespace casting
