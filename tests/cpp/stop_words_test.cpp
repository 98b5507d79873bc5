#include "analyze/stop_words.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "ucd_file.hpp"

namespace {

using snippet::testing::append_utf8;

using snippet::is_stop_word;
using snippet::Language;

struct ListInfo {
    Language language;
    const char* name;
    size_t count;
};

const ListInfo LISTS[] = {
    {Language::Danish, "danish", 94},        {Language::Dutch, "dutch", 101},
    {Language::English, "english", 33},      {Language::Finnish, "finnish", 229},
    {Language::French, "french", 154},       {Language::German, "german", 231},
    {Language::Hungarian, "hungarian", 198}, {Language::Italian, "italian", 279},
    {Language::Norwegian, "norwegian", 172}, {Language::Portuguese, "portuguese", 203},
    {Language::Russian, "russian", 159},     {Language::Spanish, "spanish", 308},
    {Language::Swedish, "swedish", 114},
};
constexpr size_t TOTAL_ENTRIES = 2275;

std::vector<std::string> read_list(const char* name) {
    const auto path = std::filesystem::path(SNIPPET_SOURCE_DIR) / "data" / "stopwords" / (std::string(name) + ".txt");
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error("cannot open " + path.string());
    std::vector<std::string> entries;
    std::string line;
    while (std::getline(in, line)) entries.push_back(line);
    return entries;
}

const std::map<Language, std::vector<std::string>>& lists() {
    static const auto all = [] {
        std::map<Language, std::vector<std::string>> out;
        for (const ListInfo& info : LISTS) out[info.language] = read_list(info.name);
        return out;
    }();
    return all;
}

// ---- Variants built from the Unicode files, by this test -----------------------------------------

std::vector<char32_t> decode(std::string_view s) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < s.size();) {
        const auto lead = uint8_t(s[i]);
        const size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t c = n == 1 ? lead : n == 2 ? lead & 0x1F : n == 3 ? lead & 0x0F : lead & 0x07;
        for (size_t k = 1; k < n; ++k) c = c << 6 | (uint8_t(s[i + k]) & 0x3F);
        out.push_back(c);
        i += n;
    }
    return out;
}

// Simple uppercase and canonical decomposition of every character that has one (UnicodeData.txt).
struct CharacterData {
    std::map<char32_t, char32_t> upper;
    std::map<char32_t, std::vector<char32_t>> decomposition;

    CharacterData() {
        constexpr size_t DECOMPOSITION_FIELD = 4;  // counted after the code point field
        constexpr size_t SIMPLE_UPPERCASE_FIELD = 11;
        for (const auto& entry : snippet::testing::read_ucd_entries("UnicodeData.txt")) {
            const std::string& upper_field = entry.fields.at(SIMPLE_UPPERCASE_FIELD);
            if (!upper_field.empty()) upper[entry.first] = char32_t(std::stoul(upper_field, nullptr, 16));
            const std::string& d = entry.fields.at(DECOMPOSITION_FIELD);
            if (d.empty() || d[0] == '<') continue;  // compatibility decompositions are not canonical
            std::istringstream parts(d);
            std::string hex;
            std::vector<char32_t> cps;
            while (parts >> hex) cps.push_back(char32_t(std::stoul(hex, nullptr, 16)));
            decomposition[entry.first] = cps;
        }
    }

    void decompose(char32_t c, std::string& out) const {
        const auto it = decomposition.find(c);
        if (it == decomposition.end()) {
            append_utf8(out, c);
            return;
        }
        for (char32_t part : it->second) decompose(part, out);
    }

    std::string decomposed(std::string_view s) const {
        std::string out;
        for (char32_t c : decode(s)) decompose(c, out);
        return out;
    }

    std::string uppercased(std::string_view s, bool first_only) const {
        std::string out;
        bool first = true;
        for (char32_t c : decode(s)) {
            const auto it = upper.find(c);
            append_utf8(out, (first || !first_only) && it != upper.end() ? it->second : c);
            first = false;
        }
        return out;
    }
};

// Every entry of every list and near misses of each: case variants, decomposed forms, byte
// prefixes and suffixes, additions at either end, a changed last byte, plus terms no list holds.
std::set<std::string> candidate_terms() {
    static const CharacterData data;
    std::set<std::string> out = {
        "",
        std::string("de\0", 3),
        std::string(1, '\0'),
        "\xFF",
        "\xC3",  // a lone lead byte
        std::string(300, 'a'),
        "ill..",
        "d'",
        "-",
    };
    for (const auto& [language, entries] : lists()) {
        for (const std::string& e : entries) {
            out.insert(e);
            out.insert(data.uppercased(e, true));
            out.insert(data.uppercased(e, false));
            out.insert(data.decomposed(e));
            for (size_t k = 0; k < e.size(); ++k) {
                out.insert(e.substr(0, k));
                out.insert(e.substr(k + 1));
            }
            for (const char* extra : {"s", "x", " ", ".", "-"}) {
                out.insert(e + extra);
                out.insert(extra + e);
            }
            out.insert(e + e);
            std::string changed = e;
            changed.back() = char(changed.back() + 1);
            out.insert(changed);
        }
    }
    return out;
}

// ---- The tests -----------------------------------------------------------------------------------

TEST(StopWords, ListFilesHoldTheStatedCounts) {
    size_t total = 0;
    for (const ListInfo& info : LISTS) {
        SCOPED_TRACE(info.name);
        const std::vector<std::string>& entries = lists().at(info.language);
        EXPECT_EQ(entries.size(), info.count);
        EXPECT_EQ(std::set<std::string>(entries.begin(), entries.end()).size(), entries.size()) << "duplicate entry";
        for (const std::string& e : entries) EXPECT_FALSE(e.empty());
        total += entries.size();
    }
    EXPECT_EQ(total, TOTAL_ENTRIES);
}

TEST(StopWords, EveryEntryIsAMemberOfItsOwnList) {
    for (const auto& [language, entries] : lists()) {
        for (const std::string& e : entries) EXPECT_TRUE(is_stop_word(language, e)) << e << " in list " << int(language);
    }
}

// is_stop_word against a plain std::set of the list, over every entry of every list and their
// variants (terms too long for a key among them): so nothing is found that is not an entry, and a
// word of one list is not dropped under another language.
TEST(StopWords, MembershipEqualsThePlainSetOverAllCandidates) {
    const std::set<std::string> candidates = candidate_terms();
    for (const ListInfo& info : LISTS) {
        SCOPED_TRACE(info.name);
        const std::vector<std::string>& entries = lists().at(info.language);
        const std::set<std::string> members(entries.begin(), entries.end());
        int failures = 0;
        for (const std::string& term : candidates) {
            if (is_stop_word(info.language, term) != (members.count(term) == 1) && ++failures <= 10) {
                ADD_FAILURE() << "term \"" << term << "\" (" << term.size() << " bytes)";
            }
        }
        EXPECT_EQ(failures, 0);
    }
}

// The tables the content scan asks with keys it made itself answer as the lists for every candidate
// that fits a key, including terms that differ from an entry only by trailing zero bytes (which the
// key's padding must not hide), and hold nothing for Generic.
TEST(StopWords, ShortTermSetsEqualTheListsOverShortCandidates) {
    std::set<std::string> candidates = candidate_terms();
    candidates.insert({std::string("a\0", 2), std::string("the\0\0", 5), std::string("of\0", 3)});
    std::vector<std::pair<Language, std::set<std::string>>> languages = {{Language::Generic, {}}};
    for (const ListInfo& info : LISTS) {
        const std::vector<std::string>& entries = lists().at(info.language);
        languages.emplace_back(info.language, std::set<std::string>(entries.begin(), entries.end()));
    }
    size_t checked = 0;
    for (const auto& [language, members] : languages) {
        SCOPED_TRACE(int(language));
        const snippet::ShortTermSet set = snippet::stop_word_set(language);
        int failures = 0;
        for (const std::string& term : candidates) {
            const auto key = snippet::short_term_of(term);
            if (!key) continue;
            ++checked;
            if (set.contains(*key) != (members.count(term) == 1) && ++failures <= 10) {
                ADD_FAILURE() << "term \"" << term << "\" (" << term.size() << " bytes)";
            }
        }
        EXPECT_EQ(failures, 0);
    }
    EXPECT_GT(checked, 10000u);
}

TEST(StopWords, GenericHasNoList) {
    for (const auto& [language, entries] : lists()) {
        for (const std::string& e : entries) EXPECT_FALSE(is_stop_word(Language::Generic, e)) << e;
    }
    EXPECT_FALSE(is_stop_word(Language::Generic, ""));
}

struct Case {
    Language language;
    std::string_view term;
    bool expected;
};

// Non-ASCII terms are escaped bytes; the comment gives the readable form.
const Case CASES[] = {
    {Language::English, "the", true},
    {Language::English, "a", true},
    {Language::English, "with", true},
    {Language::English, "The", false},     // the pipeline lowercases first
    {Language::English, "theirs", false},  // no prefix matching
    {Language::English, "their", true},
    {Language::English, "th", false},
    {Language::English, " the", false},    // no trimming
    {Language::German, "da\xC3\x9F", true},  // dass with U+00DF
    {Language::German, "dass", false},
    {Language::Danish, "p\xC3\xA5", true},      // pa with precomposed U+00E5
    {Language::Danish, "pa\xCC\x8A", false},    // pa + U+030A combining ring above
    {Language::Norwegian, "p\xC3\xA5", true},
    {Language::Norwegian, "pa\xCC\x8A", false},
    {Language::Swedish, "p\xC3\xA5", true},
    {Language::Swedish, "pa\xCC\x8A", false},
    {Language::Russian, "\xD0\xB5\xD0\xB5", true},   // two U+0435
    {Language::Russian, "\xD0\xB5\xD1\x91", false},  // U+0435 U+0451
    {Language::Russian, "\xD1\x91\xD1\x91", false},  // two U+0451
    {Language::Hungarian, "ill", true},
    {Language::Hungarian, "ill.", true},
    {Language::Hungarian, "ill..", false},
};

TEST(StopWords, Cases) {
    for (const Case& c : CASES) {
        EXPECT_EQ(is_stop_word(c.language, c.term), c.expected) << c.term << " under " << int(c.language);
    }
    for (const ListInfo& info : LISTS) EXPECT_FALSE(is_stop_word(info.language, "")) << info.name;
}

// Entries of each list pinned here, apart from the list files and the generator, so that an edit
// of a list file that the generator faithfully carries into the tables (an accent dropped, an entry
// lost) still fails: each list's first, last and longest entries and entries whose accent alone
// makes them stop words, with the forms that must not be entries. The files' bytes are pinned as
// well, by data/stopwords/SHA256SUMS (checked by ctest).
struct PinnedList {
    Language language;
    std::vector<std::string_view> entries;
    std::vector<std::string_view> not_entries;
};

const PinnedList PINNED[] = {
    // ad, v<U+00E6>ret, n<U+00E5>r, ogs<U+00E5> | not nar, ogsa
    {Language::Danish, {"ad", "v\xC3\xA6ret", "n\xC3\xA5r", "ogs\xC3\xA5"}, {"nar", "ogsa"}},
    // aan, zou, geweest | not gewest
    {Language::Dutch, {"aan", "zou", "geweest"}, {"gewest"}},
    // a, with, these, there | not theirs
    {Language::English, {"a", "with", "these", "there"}, {"theirs"}},
    // ei, yli, h<U+00E4>nest<U+00E4>, eiv<U+00E4>t, ett<U+00E4> | not eivat, etta
    {Language::Finnish, {"ei", "yli", "h\xC3\xA4nest\xC3\xA4", "eiv\xC3\xA4t", "ett\xC3\xA4"}, {"eivat", "etta"}},
    // ai, <U+00EA>tes, <U+00E9>taient, e<U+00FB>mes, e<U+00FB>tes | not eumes, eutes
    {Language::French, {"ai", "\xC3\xAAtes", "\xC3\xA9taient", "e\xC3\xBBmes", "e\xC3\xBBtes"}, {"eumes", "eutes"}},
    // aber, <U+00FC>ber, dieselben, f<U+00FC>r, k<U+00F6>nnen, da<U+00DF> | not fur, konnen, dass
    {Language::German, {"aber", "\xC3\xBC" "ber", "dieselben", "f\xC3\xBCr", "k\xC3\xB6nnen", "da\xC3\x9F"}, {"fur", "konnen", "dass"}},
    // a, <U+0151>ket, <U+00E1>ltal<U+00E1>ban, am<U+00ED>g, arr<U+00F3>l | not amig, arrol
    {Language::Hungarian, {"a", "\xC5\x91ket", "\xC3\xA1ltal\xC3\xA1" "ban", "am\xC3\xADg", "arr\xC3\xB3l"}, {"amig", "arrol"}},
    // a, <U+00E8>, starebbero, avr<U+00E0>, avr<U+00F2> | not avra, avro
    {Language::Italian, {"a", "\xC3\xA8", "starebbero", "avr\xC3\xA0", "avr\xC3\xB2"}, {"avra", "avro"}},
    // alle, <U+00E5>, kvarhelst, b<U+00E5>de, b<U+00E5>e | not bade, bae
    {Language::Norwegian, {"alle", "\xC3\xA5", "kvarhelst", "b\xC3\xA5" "de", "b\xC3\xA5" "e"}, {"bade", "bae"}},
    // a, <U+00E9>ramos, estiv<U+00E9>ssemos, at<U+00E9>, estiv<U+00E9>ramos | not ate, estiveramos
    {Language::Portuguese, {"a", "\xC3\xA9ramos", "estiv\xC3\xA9ssemos", "at\xC3\xA9", "estiv\xC3\xA9ramos"}, {"ate", "estiveramos"}},
    // a, ya, chelovek, drugoj, ej, vprochem (Cyrillic) | not drugoi, ei (U+0438 for the short i, U+0439)
    {Language::Russian, {"\xD0\xB0", "\xD1\x8F", "\xD1\x87\xD0\xB5\xD0\xBB\xD0\xBE\xD0\xB2\xD0\xB5\xD0\xBA", "\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB9", "\xD0\xB5\xD0\xB9", "\xD0\xB2\xD0\xBF\xD1\x80\xD0\xBE\xD1\x87\xD0\xB5\xD0\xBC"}, {"\xD0\xB4\xD1\x80\xD1\x83\xD0\xB3\xD0\xBE\xD0\xB8", "\xD0\xB5\xD0\xB8"}},
    // a, <U+00E9>ramos, estuvi<U+00E9>semos, estar<U+00E1>, estar<U+00E1>n, tambi<U+00E9>n | not estara, estaran, tambien
    {Language::Spanish, {"a", "\xC3\xA9ramos", "estuvi\xC3\xA9semos", "estar\xC3\xA1", "estar\xC3\xA1n", "tambi\xC3\xA9n"}, {"estara", "estaran", "tambien"}},
    // alla, <U+00F6>ver, varf<U+00F6>r, d<U+00E4>r, d<U+00E5> | not dar, da
    {Language::Swedish, {"alla", "\xC3\xB6ver", "varf\xC3\xB6r", "d\xC3\xA4r", "d\xC3\xA5"}, {"dar", "da"}},
};

TEST(StopWords, PinnedEntriesAreMembersAndTheirNearFormsAreNot) {
    ASSERT_EQ(std::size(PINNED), std::size(LISTS));
    for (const PinnedList& pinned : PINNED) {
        SCOPED_TRACE(int(pinned.language));
        const std::vector<std::string>& file = lists().at(pinned.language);
        const std::set<std::string> members(file.begin(), file.end());
        for (const std::string_view entry : pinned.entries) {
            EXPECT_TRUE(is_stop_word(pinned.language, entry)) << entry;
            EXPECT_EQ(members.count(std::string(entry)), 1u) << entry << " missing from the list file";
        }
        for (const std::string_view term : pinned.not_entries) {
            EXPECT_FALSE(is_stop_word(pinned.language, term)) << term;
            EXPECT_EQ(members.count(std::string(term)), 0u) << term << " in the list file";
        }
    }
}

TEST(StopWords, DeIsAStopWordOfSomeListsOnly) {
    const std::map<Language, bool> expected = {
        {Language::Danish, true},     {Language::Dutch, true},      {Language::English, false},
        {Language::Finnish, false},   {Language::French, true},     {Language::German, false},
        {Language::Hungarian, true},  {Language::Italian, false},   {Language::Norwegian, true},
        {Language::Portuguese, true}, {Language::Russian, false},   {Language::Spanish, true},
        {Language::Swedish, true},    {Language::Generic, false},
    };
    for (const auto& [language, stop] : expected) EXPECT_EQ(is_stop_word(language, "de"), stop) << int(language);
}

}  // namespace
