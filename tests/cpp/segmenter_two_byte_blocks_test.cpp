// The script lane's block step for runs of two-byte words (two_byte_word_blocks.hpp), forced on
// and off, against the plain per-character automaton run_word_boundaries<false>. The faults it
// could have: a table bit that names a character of the wrong class (a mark or a letter of another
// row taken as a word's first letter), a gap byte whose boundaries differ from the automaton's (a
// mark that joins two letters, two spaces, CR LF, an apostrophe after a Hebrew letter), a gap not
// right after a word or not before a letter, a character split at a block's end, a sixteen-byte
// part's bits leaking into the next, a malformed sequence taken as a letter, a read past the end
// of the text, and flags of the word that began before the take. Every text is long enough for
// the blocks (65 bytes after the gap) and is tried with each character at every offset of a block.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/internal_error.hpp"
#include "guarded_texts.hpp"
#include "segmenter_reports.hpp"
#include "uax29/word/segmenter.hpp"
#include "uax29/word/two_byte_word_blocks.hpp"

namespace snippet {
namespace {

using detail::TwoByteBlocks;

template <TwoByteBlocks Blocks>
Reports reports_with(std::string_view text) {
    Reports out;
    auto record = [&out](uint64_t offset, SegmentFlags flags) { out.push_back({offset, flags}); };
    detail::laned_word_boundaries<Blocks>(text, record);
    return out;
}

// Whether this processor runs the AVX2 step (the SSSE3 one every x86-64 machine of CI runs).
bool runs_avx2() {
#if SNIPPET_TWO_BYTE_BLOCKS
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

// Every step, and the one the processor gets, give the automaton's reports.
void expect_steps_match_reference(std::string_view text) {
    const Reports reference = reports_of<false>(text);
    ASSERT_EQ(reports_with<TwoByteBlocks::Ssse3>(text), reference) << testing::PrintToString(std::string(text));
    if (runs_avx2()) {
        ASSERT_EQ(reports_with<TwoByteBlocks::Avx2>(text), reference) << testing::PrintToString(std::string(text));
    }
    ASSERT_EQ(reports_with<TwoByteBlocks::None>(text), reference) << testing::PrintToString(std::string(text));
    ASSERT_EQ(reports_with<TwoByteBlocks::Best>(text), reference) << testing::PrintToString(std::string(text));
}

std::string repeated(std::string_view piece, size_t times) {
    std::string out;
    for (size_t i = 0; i < times; ++i) out += piece;
    return out;
}

std::string two_byte(unsigned lead, unsigned next) { return {char(lead), char(next)}; }

// A letter that begins a word in the window of `lead` after a space (for the text around each
// character), else U+0436 CYRILLIC SMALL LETTER ZHE.
std::string letter_of_window(unsigned lead) {
    for (unsigned l = lead & ~1u; l <= (lead | 1u); ++l) {
        for (unsigned n = 0x80; n < 0xC0; ++n) {
            if (l < 0xC2) continue;
            const char32_t c = char32_t(l & 0x1F) << 6 | char32_t(n & 0x3F);
            if (word_break(c) == WordBreak::ALetter) return two_byte(l, n);
        }
    }
    return "\xD0\xB6";
}

TEST(SegmenterTwoByteBlocks, TheProcessorsStepIsTheWidestBlocksItRuns) {
    // So that the comparisons below run the vector paths on every x86-64 machine of CI.
#if SNIPPET_TWO_BYTE_BLOCKS
    EXPECT_EQ(detail::best_two_byte_blocks(), __builtin_cpu_supports("avx2")    ? TwoByteBlocks::Avx2
                                              : __builtin_cpu_supports("ssse3") ? TwoByteBlocks::Ssse3
                                                                                : TwoByteBlocks::None);
#else
    EXPECT_EQ(detail::best_two_byte_blocks(), TwoByteBlocks::None);
#endif
}

TEST(SegmenterTwoByteBlocks, EveryTwoByteCharacterAtEveryOffsetOfABlock) {
    // Each two-byte character (letters, marks, punctuation, the leads of overlong forms' windows)
    // inside a word and as a word's first letter after a gap, among words of its window's letters,
    // after a word of each letter row, at each position of the first and second block.
    const std::vector<std::string> first_words = {"\xD0\xB6",   // U+0436 CYRILLIC SMALL LETTER ZHE
                                                  "\xD7\xA9"};  // U+05E9 HEBREW LETTER SHIN
    for (unsigned lead = 0xC2; lead < 0xE0; ++lead) {
        const std::string letter = letter_of_window(lead);
        const std::string tail = " " + repeated(letter + letter + letter + " ", 24);
        for (unsigned next = 0x80; next < 0xC0; ++next) {
            const std::string c = two_byte(lead, next);
            for (const std::string& first : first_words) {
                for (size_t before = 0; before < 36; ++before) {
                    const std::string run = repeated(letter, before);
                    expect_steps_match_reference(first + " " + run + c + letter + tail);
                    expect_steps_match_reference(first + " " + run + " " + c + letter + tail);
                    if (testing::Test::HasFatalFailure()) return;
                }
            }
        }
    }
}

TEST(SegmenterTwoByteBlocks, EveryAsciiByteAsAGapAtEveryOffset) {
    // Each ASCII byte alone and before each ending of a two-byte gap (and a few that are not),
    // between words of each letter row, in the first block and across the first block's end, and
    // before a letter, a mark, a letter of another window or row, and an ASCII letter.
    const std::vector<std::string> letters = {"\xD0\xB6",   // U+0436 CYRILLIC SMALL LETTER ZHE
                                              "\xD7\xA9",   // U+05E9 HEBREW LETTER SHIN
                                              "\xCE\xB1",   // U+03B1 GREEK SMALL LETTER ALPHA
                                              "\xD8\xB9"};  // U+0639 ARABIC LETTER AIN
    const std::vector<std::string> seconds = {"", " ", "\n", "\r", ".", "-", "  "};
    const std::vector<std::string> afters = {"",
                                             "\xD6\xB8",   // U+05B8 HEBREW POINT QAMATS (Extend)
                                             "\xD9\x8E",   // U+064E ARABIC FATHA (Extend)
                                             "\xC2\xAD",   // U+00AD SOFT HYPHEN (Format)
                                             "\xD7\x90",   // U+05D0 HEBREW LETTER ALEF
                                             "\xD7\xB3",   // U+05F3 HEBREW PUNCTUATION GERESH (ALetter)
                                             "\xC3\xA9",   // U+00E9 LATIN SMALL LETTER E WITH ACUTE
                                             "x", "7"};
    for (const std::string& letter : letters) {
        const std::string tail = repeated(letter + letter + " ", 30);
        for (unsigned b = 0; b < 0x80; ++b) {
            for (const std::string& second : seconds) {
                for (const std::string& after : afters) {
                    for (size_t before : {size_t(1), size_t(2), size_t(13), size_t(29), size_t(30), size_t(31)}) {
                        const std::string gap = std::string(1, char(b)) + second;
                        expect_steps_match_reference(letter + " " + repeated(letter, before) + gap + after +
                                                     letter + " " + tail);
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST(SegmenterTwoByteBlocksLongGaps, GapsOfSeveralBytesAtEveryOffset) {
    // Gaps of three and more ASCII bytes between words, and gaps that stop before something that
    // is not a word's first letter, so that a take ends inside them: line ends with indentation,
    // blank lines, runs of spaces (one segment), CR LF (one segment, not taken), quotes and
    // brackets before a word, punctuation that joins letters or digits, each across the first
    // block's end.
    const std::vector<std::string> letters = {"\xD0\xB6",   // U+0436 CYRILLIC SMALL LETTER ZHE
                                              "\xD7\xA9",   // U+05E9 HEBREW LETTER SHIN
                                              "\xCE\xB1",   // U+03B1 GREEK SMALL LETTER ALPHA
                                              "\xD8\xB9"};  // U+0639 ARABIC LETTER AIN
    const std::vector<std::string> gaps = {"\n     ", "  ", "   ", ".\n\n", ":\n\n", ".\n     ", "\n\n",
                                           "\n\t", " '", "' ", " (", ") ", " \"", "\" ", " -- ", ".  ", ",\n  ",
                                           "\r\n", ".\r\n", " \r\n ", "\n\r", "  \r", " .", " ..", "...",
                                           " ' ", " '\n", "\"'", "'\"", " _", " %", "%% ", " \x7F ", " \x01\x02 "};
    const std::vector<std::string> afters = {"",
                                             "\xD6\xB8",   // U+05B8 HEBREW POINT QAMATS (Extend)
                                             "\xC2\xAD",   // U+00AD SOFT HYPHEN (Format)
                                             "\xD7\x90",   // U+05D0 HEBREW LETTER ALEF
                                             "\xD7\xB3",   // U+05F3 HEBREW PUNCTUATION GERESH (ALetter)
                                             "\xD8\x8C",   // U+060C ARABIC COMMA (MidNum)
                                             "\xD9\xA3",   // U+0663 ARABIC-INDIC DIGIT THREE
                                             "\xE2\x80\x8D",  // U+200D ZERO WIDTH JOINER
                                             "x", "7", "_", "Vim "};
    for (const std::string& letter : letters) {
        const std::string tail = repeated(letter + letter + " ", 30);
        for (const std::string& gap : gaps) {
            for (const std::string& after : afters) {
                for (size_t before = 1; before < 36; ++before) {
                    // A stretch that begins with a Hebrew letter has a lane of its own: the other
                    // first takes the Hebrew words in the lane of the other alphabets. After a word
                    // of one letter the take begins at the gap; after one of two, before it, so
                    // that the gap is read inside a block.
                    for (const char* first : {"", "\xD0\xB6 "}) {  // U+0436 CYRILLIC SMALL LETTER ZHE
                        for (const std::string& lead_in : {letter + " ", letter + letter + " "}) {
                            expect_steps_match_reference(first + lead_in + repeated(letter, before) + gap + after +
                                                         letter + gap + letter + " " + tail);
                            if (testing::Test::HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

TEST(SegmenterTwoByteBlocksLongGaps, EveryPairOfAsciiBytesAfterAGapByte) {
    // Three-byte gaps: a first byte that opens a longer gap, then every pair of ASCII bytes, before
    // a letter and before an ASCII letter, in both letter rows (the Hebrew one in the Hebrew lane
    // and in the lane that a Cyrillic letter begins).
    const std::string zhe = "\xD0\xB6";   // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::string shin = "\xD7\xA9";  // U+05E9 HEBREW LETTER SHIN
    const std::pair<std::string, std::string> firsts_and_letters[] = {{"", zhe}, {"", shin}, {zhe + " ", shin}};
    for (const auto& [first, letter] : firsts_and_letters) {
        const std::string tail = repeated(letter + letter + " ", 30);
        for (const char gap_first : {' ', '\n', '.', '\'', '"'}) {
            for (unsigned b = 0; b < 0x80; ++b) {
                for (unsigned c = 0; c < 0x80; ++c) {
                    const std::string gap = {gap_first, char(b), char(c)};
                    // The take begins at the gap, or before it (after a word of two letters).
                    for (const char* after : {"", "x"}) {
                        for (const std::string& lead_in : {letter + " ", letter + letter + " "}) {
                            expect_steps_match_reference(first + lead_in + repeated(letter, 20) + gap + after +
                                                         letter + " " + tail);
                            if (testing::Test::HasFatalFailure()) return;
                        }
                    }
                }
            }
        }
    }
}

// Letters, marks and the ASCII between words, for random runs of words.
const std::vector<std::string> WORD_POOL = {
    "\xD0\xB6",      // U+0436 CYRILLIC SMALL LETTER ZHE
    "\xD0\x90",      // U+0410 CYRILLIC CAPITAL LETTER A
    "\xD1\x91",      // U+0451 CYRILLIC SMALL LETTER IO
    "\xD2\x91",      // U+0491 CYRILLIC SMALL LETTER GHE WITH UPTURN (another window)
    "\xD2\x82",      // U+0482 CYRILLIC THOUSANDS SIGN (Other)
    "\xCE\xB1",      // U+03B1 GREEK SMALL LETTER ALPHA
    "\xCF\x89",      // U+03C9 GREEK SMALL LETTER OMEGA
    "\xCE\x87",      // U+0387 GREEK ANO TELEIA (MidLetter)
    "\xD7\xA9",      // U+05E9 HEBREW LETTER SHIN
    "\xD6\xB8",      // U+05B8 HEBREW POINT QAMATS (Extend)
    "\xD7\xB3",      // U+05F3 HEBREW PUNCTUATION GERESH
    "\xD6\xBE",      // U+05BE HEBREW PUNCTUATION MAQAF
    "\xD8\xB9",      // U+0639 ARABIC LETTER AIN
    "\xD9\x8E",      // U+064E ARABIC FATHA
    "\xD8\x8C",      // U+060C ARABIC COMMA (MidNum)
    "\xD9\xA3",      // U+0663 ARABIC-INDIC DIGIT THREE
    "\xDB\x8C",      // U+06CC ARABIC LETTER FARSI YEH (another window)
    "\xC2\xAD",      // U+00AD SOFT HYPHEN (Format)
    "\xCC\x81",      // U+0301 COMBINING ACUTE ACCENT
    "\xC3\xA9",      // U+00E9 LATIN SMALL LETTER E WITH ACUTE
    "\xE2\x80\x8F",  // U+200F RIGHT-TO-LEFT MARK (Format, three bytes)
    "\xE2\x80\x8D",  // U+200D ZERO WIDTH JOINER
    "\xE0\xA4\x95",  // U+0915 DEVANAGARI LETTER KA
    "\xF0\x9F\x98\x80",  // U+1F600 GRINNING FACE
    "a", "7", "_", ".", ",", ":", ";", "'", "\"", "-", "!", "?", "(", ")", "%", "\r\n", "\t",
};

TEST(SegmenterTwoByteBlocks, RandomRunsOfWordsAcrossBlocks) {
    // Mostly words of one alphabet and single gaps, so that runs cross several blocks, now and then
    // anything of the pool inside or between words.
    std::mt19937_64 rng(0x2B1C'0C45);
    const std::vector<std::string> alphabets = {"\xD0\xB6\xD0\xBE\xD1\x80", "\xCE\xB1\xCE\xBB\xCF\x89",
                                                "\xD7\xA9\xD7\x9C\xD7\x95", "\xD8\xB9\xD9\x84\xD9\x85"};
    const std::vector<std::string> gaps = {" ", " ", " ", "\n", ", ", ". ", ": ", "-", ".\n", "  "};
    std::uniform_int_distribution<size_t> pick_alphabet(0, alphabets.size() - 1);
    std::uniform_int_distribution<size_t> pick_gap(0, gaps.size() - 1);
    std::uniform_int_distribution<size_t> pick_other(0, WORD_POOL.size() - 1);
    std::uniform_int_distribution<size_t> word_length(1, 9);
    std::uniform_int_distribution<size_t> word_count(1, 60);
    std::bernoulli_distribution other(0.04);
    constexpr int ITERATIONS = 4000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        const std::string& alphabet = alphabets[pick_alphabet(rng)];
        std::uniform_int_distribution<size_t> pick_letter(0, alphabet.size() / 2 - 1);
        std::string text;
        for (size_t w = word_count(rng); w > 0; --w) {
            for (size_t n = word_length(rng); n > 0; --n) {
                text += other(rng) ? WORD_POOL[pick_other(rng)] : alphabet.substr(2 * pick_letter(rng), 2);
            }
            text += other(rng) ? WORD_POOL[pick_other(rng)] : gaps[pick_gap(rng)];
        }
        expect_steps_match_reference(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterTwoByteBlocksLongGaps, RandomLinesOfWordsAcrossBlocks) {
    // Lines of words as a catalogue or a manual page has them: short gaps, line ends before
    // indentation and blank lines, runs of spaces, brackets and quotes, so that long gaps fall at
    // every place of a block and across its end, now and then anything of the pool.
    std::mt19937_64 rng(0x0A20'2020);
    const std::vector<std::string> alphabets = {"\xD0\xB6\xD0\xBE\xD1\x80", "\xCE\xB1\xCE\xBB\xCF\x89",
                                                "\xD8\xB9\xD9\x84\xD9\x85", "\xD7\xA9\xD7\x9C\xD7\x95"};
    const std::vector<std::string> gaps = {" ",      " ",        " ",     ".\n",      ".\n     ", "\n\n",
                                           "  ",     ".\n\n",    ":\n\t", " (",       ") ",       " \"",
                                           "\"  ",   ",\n    ",  " -- ",  "\r\n",     "\n   \n",  " '"};
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::bernoulli_distribution other(0.03);
    constexpr int ITERATIONS = 4000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        const std::string& alphabet = alphabets[below(alphabets.size())];
        std::string text;
        for (size_t w = 1 + below(60); w > 0; --w) {
            for (size_t n = 1 + below(9); n > 0; --n) {
                text += other(rng) ? WORD_POOL[below(WORD_POOL.size())]
                                   : alphabet.substr(2 * below(alphabet.size() / 2), 2);
            }
            text += other(rng) ? WORD_POOL[below(WORD_POOL.size())] : gaps[below(gaps.size())];
        }
        expect_steps_match_reference(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

// What may come between two Hebrew words: ASCII words the Hebrew row's take crosses, and ASCII
// letters next to a two-byte character, a digit, an apostrophe, a mark or a letter of another row,
// which it must not take as such a word.
const std::vector<std::string> BETWEEN_HEBREW_WORDS = {
    "a", "ROM", "OpenOffice", "Tar", "ab7", "a_b", "ab'", "a'b", "a.b", "a\"b", "a:b", "%s", "GIMP\r\n",
    "a\xD7\xA9",   // U+05E9 HEBREW LETTER SHIN right after
    "\xD7\xA9z",   // and right before
    "a\xD6\xB8",   // U+05B8 HEBREW POINT QAMATS (Extend) after the letter
    "a\xCC\x81",   // U+0301 COMBINING ACUTE ACCENT
    "a\xD0\xB6",   // U+0436 CYRILLIC SMALL LETTER ZHE
    "a\xE2\x80\x8F",  // U+200F RIGHT-TO-LEFT MARK (Format, three bytes)
    "a b", "a\nb",
};

TEST(SegmenterTwoByteBlocks, AsciiWordsAmongHebrewWordsAtEveryOffset) {
    // Each of the above after each gap (or none) and before each, among Hebrew words, moved across
    // the first block's end by the letters before it, and the words after it across the next
    // blocks'; the stretch begins with a Hebrew letter (the lane's instance that takes ASCII words)
    // or a Cyrillic one.
    const std::string shin = "\xD7\xA9";  // U+05E9 HEBREW LETTER SHIN
    const std::string lamed = "\xD7\x9C";  // U+05DC HEBREW LETTER LAMED
    const std::vector<std::string> firsts = {shin, "\xD0\xB6"};  // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::vector<std::string> gaps = {"", " ", "\n", ",", ". ", ", ", ":\n", "  "};
    const std::string tail = repeated(shin + lamed + " " + lamed + "\xD6\xB8" + shin + " ROM " + shin + "\n", 8);
    for (const std::string& first : firsts) {
        for (const std::string& between : BETWEEN_HEBREW_WORDS) {
            for (const std::string& gap_before : gaps) {
                for (const std::string& gap_after : gaps) {
                    for (size_t before = 0; before < 36; ++before) {
                        // The take begins at the space after the second word.
                        expect_steps_match_reference(first + " " + shin + lamed + " " + repeated(lamed, before) +
                                                     gap_before + between +
                                                     gap_after + shin + lamed + " " + tail);
                        if (testing::Test::HasFatalFailure()) return;
                    }
                }
            }
        }
    }
}

TEST(SegmenterTwoByteBlocks, RandomRunsOfHebrewAndAsciiWords) {
    // Hebrew words and ASCII words of letters, now and then anything of the pool or of the above
    // inside or between them, so that takes cross ASCII words in every block position.
    std::mt19937_64 rng(0x05E9'0041);
    const std::string hebrew = "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x90\xD6\xB8";  // shin lamed vav alef qamats
    const std::string ascii = "aZmOq";
    const std::vector<std::string> gaps = {" ", " ", " ", "\n", ", ", ". ", ": ", "-", ".\n", "  ", ","};
    // A number from 0 to n - 1.
    auto below = [&rng](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
    std::bernoulli_distribution ascii_word(0.3);
    std::bernoulli_distribution other(0.03);
    constexpr int ITERATIONS = 4000;
    for (int iteration = 0; iteration < ITERATIONS; ++iteration) {
        std::string text = hebrew.substr(0, 2);
        for (size_t w = 1 + below(60); w > 0; --w) {
            text += other(rng) ? WORD_POOL[below(WORD_POOL.size())] : gaps[below(gaps.size())];
            if (other(rng)) text += BETWEEN_HEBREW_WORDS[below(BETWEEN_HEBREW_WORDS.size())];
            const bool in_ascii = ascii_word(rng);
            for (size_t n = 1 + below(9); n > 0; --n) {
                if (other(rng)) {
                    text += WORD_POOL[below(WORD_POOL.size())];
                } else if (in_ascii) {
                    text += ascii[below(ascii.size())];
                } else {
                    text += hebrew.substr(2 * below(hebrew.size() / 2), 2);
                }
            }
        }
        expect_steps_match_reference(text);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterTwoByteBlocks, MalformedSequencesInARunRaiseAtEveryOffset) {
    // The take never accepts these as a letter or a gap; the checked decode raises on them.
    const std::string_view malformed[] = {
        "\xB6",      // a stray continuation
        "\xD0\xB6\xB6",  // a stray continuation after a letter
        "\xC1\xA1",  // an overlong two-byte "a"
        "\xC0\x80",  // an overlong NUL
        "\xE0\x90\xB6",  // an overlong three-byte form of a Cyrillic letter
        "\xED\xA0\x80",  // a surrogate
        "\xF8\x88\x80\x80\x80",  // a five-byte form
    };
    const std::string letter = "\xD0\xB6";  // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::string tail = repeated(letter + letter + " ", 30);
    for (std::string_view bad : malformed) {
        for (size_t before = 0; before < 40; ++before) {
            for (const std::string& gap : {std::string(""), std::string(" ")}) {
                const std::string text = letter + " " + repeated(letter, before) + gap + std::string(bad) + " " + tail;
                EXPECT_THROW(reports_with<TwoByteBlocks::Ssse3>(text), InternalError) << testing::PrintToString(text);
                if (runs_avx2()) {
                    EXPECT_THROW(reports_with<TwoByteBlocks::Avx2>(text), InternalError)
                        << testing::PrintToString(text);
                }
                EXPECT_THROW(reports_with<TwoByteBlocks::None>(text), InternalError) << testing::PrintToString(text);
                EXPECT_THROW(reports_of<false>(text), InternalError) << testing::PrintToString(text);
            }
        }
    }
}

TEST(SegmenterTwoByteBlocks, LeadsBeforeAnotherByteInARunAreReadAsTheGeneralStepReadsThem) {
    // A two-byte lead before ASCII or before another lead: the take refuses it as a letter (its
    // second byte is no continuation), and the general step reads it as its lead says, as the
    // automaton does.
    const std::string_view leads[] = {"\xD0 ", "\xD0\xD0\xD0\xB6", "\xD7,", "\xCE\n\xCE\xB1"};
    const std::string letter = "\xD0\xB6";  // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::string tail = repeated(letter + letter + " ", 30);
    for (std::string_view lead : leads) {
        for (size_t before = 0; before < 40; ++before) {
            for (const std::string& gap : {std::string(""), std::string(" ")}) {
                expect_steps_match_reference(letter + " " + repeated(letter, before) + gap + std::string(lead) + " " +
                                             tail);
                if (testing::Test::HasFatalFailure()) return;
            }
        }
    }
}

#ifdef SNIPPET_HAVE_GUARD_PAGES
// Each cut of `run` at every length, placed as the last bytes before an unreadable page, gives the
// automaton's reports (or raises, cut inside a character).
void expect_cuts_before_a_guard_match_reference(GuardedTexts& guarded, const std::string& run) {
    for (size_t length = 1; length <= run.size(); ++length) {
        const std::string text = run.substr(0, length);
        // A cut inside a character leaves a truncated one, which every lane refuses.
        if ((uint8_t(text.back()) & 0xE0) == 0xC0) {
            EXPECT_THROW(reports_with<TwoByteBlocks::Ssse3>(guarded.place(text)), InternalError);
            if (runs_avx2()) {
                EXPECT_THROW(reports_with<TwoByteBlocks::Avx2>(guarded.place(text)), InternalError);
            }
            continue;
        }
        const Reports reference = reports_of<false>(text);
        ASSERT_EQ(reports_with<TwoByteBlocks::Ssse3>(guarded.place(text)), reference) << testing::PrintToString(text);
        if (runs_avx2()) {
            ASSERT_EQ(reports_with<TwoByteBlocks::Avx2>(guarded.place(text)), reference)
                << testing::PrintToString(text);
        }
        ASSERT_EQ(reports_with<TwoByteBlocks::None>(guarded.place(text)), reference) << testing::PrintToString(text);
    }
}

TEST(SegmenterTwoByteBlocks, TextsEndingAtEveryOffsetNeverReadPastTheEnd) {
    // Runs of words entered at each alignment (after a one- or two-byte gap, an even or odd number
    // of bytes in), cut at every length, each placed as the last bytes before an unreadable page:
    // some lengths leave exactly one block after a whole one.
    GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    const std::string zhe = "\xD0\xB6";  // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::string body = repeated(zhe + zhe + zhe + " " + zhe + zhe + ",\n" + zhe + " ", 16);
    for (const std::string& start : {zhe + zhe + " ", zhe + zhe + zhe + ", ", "a" + zhe + zhe + " "}) {
        expect_cuts_before_a_guard_match_reference(guarded, start + body);
        if (testing::Test::HasFatalFailure()) return;
    }
}

TEST(SegmenterTwoByteBlocksLongGaps, TextsEndingAtEveryOffsetNeverReadPastTheEnd) {
    // The same with gaps of several bytes, so that takes end inside a gap at the text's end too.
    GuardedTexts guarded;
    ASSERT_TRUE(guarded.ready());
    const std::string zhe = "\xD0\xB6";  // U+0436 CYRILLIC SMALL LETTER ZHE
    const std::string body = repeated(zhe + zhe + zhe + ".\n    " + zhe + zhe + "  " + zhe + ".\n\n" + zhe + " ", 12);
    for (const std::string& start : {zhe + zhe + " ", zhe + zhe + zhe + ":\n\t", zhe + "\n   "}) {
        expect_cuts_before_a_guard_match_reference(guarded, start + body);
        if (testing::Test::HasFatalFailure()) return;
    }
}
#endif

}  // namespace
}  // namespace snippet
