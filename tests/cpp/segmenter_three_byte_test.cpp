// The three-byte bit maps (three_byte_maps.hpp), the script lane's loop over words of three-byte
// letters and the single spaces between them, and the Other lane's loop over word-like characters
// and marks of three bytes (Thai, Han, Kana), against references that share no code with them:
// the maps against the trie's class of every sequence's decoded code point, the segmenter against
// the plain per-character automaton run_word_boundaries<false>. The faults they could have: a bit
// of the wrong block or class, a set bit for an overlong form or a surrogate, a row's map used in
// the other row, a mark taken as the start of the word after a space, the flags or the state after
// a space, punctuation or a mark outside the word-like set taken as word-like, a ZWJ taken as a
// mark, a sequence cut by the end of the text taken as a character, and a load past the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "guarded_texts.hpp"
#include "segmenter_reports.hpp"
#include "uax29/word/properties.hpp"
#include "uax29/word/script_letter_lane.hpp"
#include "uax29/word/segmenter.hpp"
#include "uax29/word/three_byte_maps.hpp"
#include "uax29/word/word_like_set.hpp"

namespace snippet {
namespace {

std::string utf8_of(char32_t c) {
    uint8_t bytes[4];
    const uint32_t length = utf8::encode(c, bytes);
    return std::string(reinterpret_cast<const char*>(bytes), length);
}

constexpr uint32_t class_bit(WordBreak c) { return 1u << unsigned(c); }

TEST(ThreeByteMaps, EverySequenceAgainstTheClassOfItsCodePoint) {
    // What each map must hold by the rules: inside a word of letters the letters and the marks
    // (WB4, WB5) keep the ALetter row; a Hebrew letter's row is kept by Hebrew letters and marks.
    // The Other lane takes without a lookup the word-like characters of class Other, each a
    // segment (WB999), and the word-like marks its segments absorb (WB4).
    struct Map {
        const char* name;
        const detail::ThreeByteMap& map;
        uint32_t classes;
        bool word_like_only;
    };
    const uint32_t marks = class_bit(WordBreak::Extend) | class_bit(WordBreak::Format);
    const Map maps[] = {
        {"keeps ALetter", detail::THREE_BYTE_KEEPS_ALETTER, class_bit(WordBreak::ALetter) | marks, false},
        {"keeps Hebrew_Letter", detail::THREE_BYTE_KEEPS_HEBREW_LETTER, class_bit(WordBreak::Hebrew_Letter) | marks,
         false},
        {"letters", detail::THREE_BYTE_LETTERS, class_bit(WordBreak::ALetter), false},
        {"word-like Other", detail::THREE_BYTE_WORD_LIKE_OTHER, class_bit(WordBreak::Other), true},
        {"word-like marks", detail::THREE_BYTE_WORD_LIKE_MARKS, marks, true},
    };
    // Every byte pattern with the markers of a three-byte sequence, the overlong forms (lead 0xE0
    // with a first continuation below 0xA0) and the surrogates (lead 0xED from 0xA0 on) included,
    // each read with both loads (a fourth byte of any value beside it).
    for (uint32_t lead = utf8::THREE_BYTE_LEAD_FIRST; lead < utf8::FOUR_BYTE_LEAD_FIRST; ++lead) {
        for (uint32_t second = 0x80; second < 0xC0; ++second) {
            for (uint32_t third = 0x80; third < 0xC0; ++third) {
                const char32_t c = (lead & 0x0F) << 12 | (second & 0x3F) << 6 | (third & 0x3F);
                const bool well_formed = c >= 0x800 && (c < 0xD800 || c > 0xDFFF);
                const uint8_t bytes[4] = {uint8_t(lead), uint8_t(second), uint8_t(third), uint8_t(third ^ 0x7F)};
                const uint32_t three = detail::load_three_bytes(bytes);
                const uint32_t four = detail::load_four_bytes(bytes);
                ASSERT_TRUE(detail::has_three_byte_markers(three) && detail::has_three_byte_markers(four));
                for (const Map& m : maps) {
                    const bool expected = well_formed && (m.classes >> unsigned(word_break(c)) & 1) != 0 &&
                                          (!m.word_like_only || WORD_LIKE_SET.contains(c));
                    ASSERT_EQ(detail::three_byte_bit(m.map, three), expected) << m.name << " " << uint32_t(c);
                    ASSERT_EQ(detail::three_byte_bit(m.map, four), expected) << m.name << " " << uint32_t(c);
                }
            }
        }
    }
}

TEST(ThreeByteMaps, MarkersRefuseEveryOtherLeadAndContinuation) {
    // A byte of each other kind in each of the three places: ASCII, a continuation as lead, a
    // two- or four-byte lead, a lead where a continuation belongs.
    const uint8_t good[3] = {0xE0, 0xA4, 0x95};  // U+0915 DEVANAGARI LETTER KA
    const uint8_t others[] = {0x00, 0x20, 0x7F, 0x80, 0xBF, 0xC2, 0xDF, 0xE0, 0xEF, 0xF0, 0xF4, 0xFF};
    for (int place = 0; place < 3; ++place) {
        for (uint8_t other : others) {
            uint8_t bytes[3] = {good[0], good[1], good[2]};
            bytes[place] = other;
            const bool still_marked = place == 0 ? (other & 0xF0) == 0xE0 : (other & 0xC0) == 0x80;
            EXPECT_EQ(detail::has_three_byte_markers(detail::load_three_bytes(bytes)), still_marked)
                << place << " " << int(other);
        }
    }
}

// Characters around the one under test, as UTF-8.
#define KA "\xE0\xA4\x95"          // U+0915 DEVANAGARI LETTER KA (ALetter)
#define VIRAMA "\xE0\xA5\x8D"      // U+094D DEVANAGARI SIGN VIRAMA (Extend)
#define GA "\xEA\xB0\x80"          // U+AC00 HANGUL SYLLABLE GA (ALetter)
#define SHIN "\xD7\xA9"            // U+05E9 HEBREW LETTER SHIN (Hebrew_Letter)
#define ALT_AYIN "\xEF\xAC\xA0"    // U+FB20 HEBREW LETTER ALTERNATIVE AYIN (Hebrew_Letter, three bytes)
#define ZWNJ "\xE2\x80\x8C"        // U+200C ZERO WIDTH NON-JOINER (Extend, three bytes)
#define DANDA "\xE0\xA5\xA4"       // U+0964 DEVANAGARI DANDA (Other)
#define KO_KAI "\xE0\xB8\x81"      // U+0E01 THAI CHARACTER KO KAI (Other, word-like)
#define SARA_I "\xE0\xB8\xB4"      // U+0E34 THAI CHARACTER SARA I (Extend, word-like)
#define HAN_SUN "\xE6\x97\xA5"     // U+65E5 (Han: Other, word-like)
#define IDEOGRAPHIC_COMMA "\xE3\x80\x81"  // U+3001 (Other, not word-like)
#define VS16 "\xEF\xB8\x8F"        // U+FE0F VARIATION SELECTOR-16 (Extend, not word-like)

// Where a character X goes: inside a word of each letter row, at the start of the word after a
// space (one, two, or after a line end), at the start and end of the text, and before the
// quotation mark that only a Hebrew letter's row joins on.
const std::vector<std::pair<std::string, std::string>> CONTEXTS = {
    {"", ""},           {"", " " KA},           {KA, ""},           {KA, KA " " GA},   {KA " ", ""},
    {KA " ", KA},       {KA " ", " " KA},       {KA "  ", KA},      {KA "\n", KA},     {GA GA " ", GA " " GA},
    {SHIN, "\"" SHIN},  {SHIN " ", "\"" SHIN},  {ALT_AYIN, ""},    {KA VIRAMA " ", VIRAMA},
    {"a ", " a"},       {"7 ", KA},             {DANDA " ", KA},    {KA " " KA " ", KA " " KA},
    {KO_KAI, KO_KAI},   {KO_KAI SARA_I, ""},    {HAN_SUN, HAN_SUN HAN_SUN}, {IDEOGRAPHIC_COMMA, IDEOGRAPHIC_COMMA},
    {HAN_SUN VS16, KO_KAI}, {HAN_SUN "\xE2\x80\x8D", HAN_SUN},
};

// The same reports from both runs, or an InternalError from both.
void expect_same_outcome(std::string_view fast_text, std::string_view text) {
    bool fast_raised = false;
    bool reference_raised = false;
    Reports fast;
    Reports reference;
    try {
        fast = reports_of<true>(fast_text);
    } catch (const InternalError&) {
        fast_raised = true;
    }
    try {
        reference = reports_of<false>(text);
    } catch (const InternalError&) {
        reference_raised = true;
    }
    ASSERT_EQ(fast_raised, reference_raised) << testing::PrintToString(std::string(text));
    ASSERT_EQ(fast, reference) << testing::PrintToString(std::string(text));
}

void expect_same_reports_in_contexts(const std::string& x) {
    for (const auto& [before, after] : CONTEXTS) {
        expect_same_reports(before + x + after);
        expect_same_reports(before + x + x + after);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterThreeByteWords, EveryCharacterOfTheScriptsInWordContexts) {
    struct Range {
        char32_t first;
        char32_t last;
    };
    const Range scripts[] = {
        {0x0900, 0x097F},  // Devanagari
        {0x0980, 0x09FF},  // Bengali
        {0x0E00, 0x0E7F},  // Thai
        {0x1100, 0x11FF},  // Hangul Jamo
        {0x200B, 0x206F},  // format characters, ZWJ and ZWNJ among them
        {0x3000, 0x30FF},  // CJK punctuation, Hiragana, Katakana
        {0x4E00, 0x4E3F},  // Han
        {0xAC00, 0xD7A3},  // every Hangul syllable
        {0xFB1D, 0xFB4F},  // Hebrew presentation forms (Hebrew letters of three bytes)
        {0xFE00, 0xFE0F},  // variation selectors (Extend)
        {0xFF00, 0xFFFF},  // halfwidth and fullwidth forms, the specials at the plane's end
    };
    for (const Range& r : scripts) {
        for (char32_t c = r.first; c <= r.last; ++c) {
            expect_same_reports_in_contexts(utf8_of(c));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(SegmenterThreeByteWords, FirstAndLastCharacterOfEveryBlock) {
    // A map word per block of 64: the characters at both edges of each, wherever a word of
    // three-byte characters could reach them (the surrogates cannot be encoded).
    for (char32_t block = 0x800; block < 0x10000; block += 64) {
        if (block >= 0xD800 && block < 0xE000) continue;
        for (char32_t offset : {0u, 1u, 62u, 63u}) {
            expect_same_reports_in_contexts(utf8_of(block + offset));
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(SegmenterThreeByteWords, MarksAndOtherCharactersAfterTheSpace) {
    // After a space, a mark is absorbed by the space (WB4) and starts no word; a character of
    // class Other or a Hebrew letter starts a segment of its own kind; two spaces stay together;
    // a Hebrew letter's row joins a quotation mark between two Hebrew letters, the ALetter row
    // does not. Each after words of one and of several letters of either row.
    const std::vector<std::string> words = {KA, KA KA, GA, KA VIRAMA, ALT_AYIN, ALT_AYIN ALT_AYIN, SHIN, SHIN KA,
                                            KA ALT_AYIN};
    const std::vector<std::string> after_space = {
        VIRAMA KA, ZWNJ KA, VIRAMA, DANDA KA, ALT_AYIN "\"" SHIN, " " GA, KA VIRAMA " " KA, KA "\"" SHIN,
        "\xE2\x80\x8D" KA, KA, KA " ", GA "\"" SHIN,
    };
    for (const std::string& word : words) {
        for (const std::string& next : after_space) {
            expect_same_reports(word + " " + next);
            expect_same_reports(word + " " + word + " " + next);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

// Random texts of up to `groups` groups, each of one to `most` pieces drawn from `pieces` and one
// drawn from `between`, checked against the automaton alone.
void expect_same_reports_for_random_texts(uint64_t seed, const std::vector<std::string>& pieces, int most,
                                          const std::vector<std::string>& between, int groups) {
    std::mt19937_64 rng(seed);
    std::uniform_int_distribution<size_t> piece(0, pieces.size() - 1);
    std::uniform_int_distribution<size_t> separator(0, between.size() - 1);
    std::uniform_int_distribution<int> group_length(1, most);
    std::uniform_int_distribution<int> group_count(1, groups);
    for (int iteration = 0; iteration < 4000; ++iteration) {
        std::string text;
        for (int g = group_count(rng); g > 0; --g) {
            for (int n = group_length(rng); n > 0; --n) text += pieces[piece(rng)];
            text += between[separator(rng)];
        }
        expect_same_reports(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterThreeByteWords, RandomSentencesOfShortWords) {
    // Words of one to five letters and marks of Devanagari and Hangul, mostly one space apart,
    // sometimes another separator, a Hebrew word or an ASCII one.
    const std::vector<std::string> letters = {KA, "\xE0\xA4\xB0", VIRAMA, "\xE0\xA4\xBE", "\xE0\xA4\x82", GA,
                                              "\xED\x9E\xA3", ZWNJ, ALT_AYIN};
    const std::vector<std::string> separators = {" ", " ", " ", " ", "  ", "\n", ", ", DANDA " ", " " SHIN " ",
                                                 " x ", "\xE2\x80\x8D", ""};
    expect_same_reports_for_random_texts(0x3B17'E5A1, letters, 5, separators, 12);
}

TEST(SegmenterThreeByteWords, SequencesCutOrMalformedAfterAWordOrASpace) {
    // The lane leaves each of these where it stands and the general step takes it as the
    // automaton alone does: its checked decode raises for the cut, overlong and surrogate forms
    // and the stray continuations; a wrong continuation after a whole lead it reads, trusting the
    // lead, as the automaton does (and the run must go on past it rather than stall there).
    const std::vector<std::string> bad = {
        "\xE0\xA4",          // a three-byte sequence cut by the end
        "\xE0",              // its lead alone
        "\xE0\xA4x",         // a continuation missing before ASCII
        "\xE0\xA4x\xE0\xA4\x95",  // the same before a letter
        "\xE0\x9F\xBF",      // an overlong U+07FF
        "\xE0\x80\x80",      // an overlong U+0000
        "\xE0\x90\xB6",      // an overlong U+0436 CYRILLIC SMALL LETTER ZHE, a letter
        "\xED\xA0\x80",      // the first surrogate
        "\xED\xBF\xBF",      // the last surrogate
        "\xA4\x95",          // continuations without a lead
        "\xE0\xA4\x95\x95",  // a stray continuation after a whole letter
    };
    for (const std::string& b : bad) {
        for (const std::string& before : {std::string(), std::string(" "), std::string(KA), std::string(KA " "),
                                          std::string(GA GA " "), std::string(ALT_AYIN), std::string(KA " " KA " "),
                                          std::string("\xD0\xB6 ")}) {
            const std::string text = before + b;
            expect_same_outcome(text, text);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}

TEST(SegmenterThreeByteWords, RandomTextsOfTheOtherLane) {
    // Runs of Thai, Han and Kana with their marks, word-like or not, their punctuation, a ZWJ
    // (after which an Other waits for the general step), four-byte Han and the ASCII between.
    const std::vector<std::string> pieces = {
        KO_KAI, SARA_I, HAN_SUN, IDEOGRAPHIC_COMMA, VS16, "\xE3\x81\x82" /* U+3042 HIRAGANA A */,
        "\xE3\x82\xA2" /* U+30A2 KATAKANA A */, "\xE0\xB8\xBF" /* U+0E3F THAI BAHT, Other, not word-like */,
        "\xE2\x80\x8D", "\xE2\x80\x8B" /* U+200B ZERO WIDTH SPACE, Other */, "\xF0\xA0\x80\x80" /* U+20000 */,
        "\xCC\x81" /* U+0301, Extend */, " ", "a", "1", KA, "\xE2\x98\x85" /* U+2605 BLACK STAR, a pictograph */,
    };
    expect_same_reports_for_random_texts(0x07E4'1A55, pieces, 8, {"", " ", "\n", KO_KAI KO_KAI}, 10);
}

#ifdef SNIPPET_HAVE_GUARD_PAGES
TEST(SegmenterThreeByteWords, NeverReadsPastTheEndOfTheText) {
    // Four bytes are loaded at a time: texts that end one, two, three and four bytes after the
    // last full load, inside a word, at a space and at the letter after it.
    GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    const std::vector<std::string> texts = {
        KA,           KA KA,         KA KA KA,        KA " ",         KA " " KA,      KA " " KA KA,
        KA "  " KA,   GA " " GA " ", GA " " GA "x",   KA VIRAMA,      ALT_AYIN ALT_AYIN, SHIN " " GA,
        KA " \xE0\xA4", KA "\xE0\xA4", KA " \xE0",    KA " " KA "\xE0\xA4",
        KO_KAI,       KO_KAI KO_KAI, KO_KAI SARA_I,   HAN_SUN HAN_SUN HAN_SUN, HAN_SUN "\xE6\x97", KO_KAI "\xE0",
    };
    for (const std::string& text : texts) {
        for (const std::string& t : {text, std::string(KA) + text, std::string(KA KA) + text, "a" + text}) {
            expect_same_outcome(guarded.place(t), t);
            if (testing::Test::HasFatalFailure()) return;
        }
    }
}
#endif

}  // namespace
}  // namespace snippet
