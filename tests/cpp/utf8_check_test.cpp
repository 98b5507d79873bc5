#include "columns/utf8_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

#include "guarded_texts.hpp"

namespace {

using snippet::columns::first_invalid_utf8;

// The reference: decode by the bit patterns alone, then reject what Unicode does not allow
// (overlong forms, surrogates, values above U+10FFFF). Returns the sequence length or 0.
unsigned reference_sequence(const std::string& s, size_t i) {
    const auto byte = [&](size_t k) { return uint32_t(uint8_t(s[k])); };
    const uint32_t lead = byte(i);
    unsigned length = 0;
    uint32_t value = 0;
    if (lead < 0x80) return 1;
    if ((lead >> 5) == 0x6) {
        length = 2;
        value = lead & 0x1F;
    } else if ((lead >> 4) == 0xE) {
        length = 3;
        value = lead & 0x0F;
    } else if ((lead >> 3) == 0x1E) {
        length = 4;
        value = lead & 0x07;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (unsigned k = 1; k < length; ++k) {
        if ((byte(i + k) >> 6) != 0x2) return 0;
        value = value << 6 | (byte(i + k) & 0x3F);
    }
    const uint32_t shortest = value < 0x80 ? 1 : value < 0x800 ? 2 : value < 0x10000 ? 3 : 4;
    if (shortest != length || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
    return length;
}

uint64_t reference_first_invalid(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const unsigned length = reference_sequence(s, i);
        if (length == 0) return i;
        i += length;
    }
    return s.size();
}

TEST(Utf8Check, EverySequenceOfUpToThreeBytesAgreesWithTheReference) {
    std::string text;
    for (uint32_t a = 0; a < 256; ++a) {
        text.assign(1, char(a));
        ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << a;
        for (uint32_t b = 0; b < 256; ++b) {
            text.assign({char(a), char(b)});
            ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << a << " " << b;
            if (a < 0xE0 || a > 0xEF) continue;
            for (uint32_t c = 0; c < 256; ++c) {
                text.assign({char(a), char(b), char(c)});
                ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << a << " " << b << " " << c;
            }
        }
    }
}

TEST(Utf8Check, FourByteSequencesAtTheirEdges) {
    // Every lead of four bytes with the continuation bytes at and around their limits.
    const uint8_t edges[] = {0x7F, 0x80, 0x8F, 0x90, 0xBF, 0xC0};
    std::string text;
    for (uint32_t a = 0xF0; a < 0x100; ++a) {
        for (uint8_t b : edges) {
            for (uint8_t c : edges) {
                for (uint8_t d : edges) {
                    text.assign({char(a), char(b), char(c), char(d)});
                    ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text));
                }
            }
        }
    }
}

TEST(Utf8Check, RandomTextsReportTheFirstBadByte) {
    // Mostly ASCII with a few multi-byte pieces and a rare bad byte: exercises the eight-byte skip
    // next to every kind of sequence and the offset the report gives.
    const std::string pieces[] = {"a", "word ", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80", "\xED\x9F\xBF",
                                  "\x80", "\xC0\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE2\x82"};
    std::mt19937_64 random(7);
    for (int trial = 0; trial < 20000; ++trial) {
        std::string text;
        const int count = int(random() % 40);
        for (int i = 0; i < count; ++i) {
            const uint64_t pick = random() % 100;
            text += pick < 80 ? pieces[pick % 2] : pick < 97 ? pieces[2 + pick % 4] : pieces[6 + pick % 5];
        }
        ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << text;
    }
}

TEST(Utf8Check, ABadByteAtEveryPositionOfALongAsciiText) {
    for (size_t at = 0; at < 40; ++at) {
        std::string text(40, 'x');
        text[at] = '\xFF';
        EXPECT_EQ(first_invalid_utf8(text), at);
        text[at] = '\xC3';  // a lead byte cut short by the ASCII after it (or by the end)
        EXPECT_EQ(first_invalid_utf8(text), at);
    }
}

// Long texts are checked as pieces side by side, cut at bytes that start a sequence: a bad
// sequence at every position of texts of every script, with lengths around the size where the
// cutting starts and around the cut points, must be found where the reference finds it.
TEST(Utf8Check, LongTextsFindEveryBadSequenceWhereTheReferenceDoes) {
    const std::string units[] = {"plain ascii words ", "d\xC3\xA9j\xC3\xA0 ", "\xD0\xB6\xD0\xB8\xD1\x82\xD1\x8C ",
                                 "\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80" "a"};
    const std::string bad[] = {"\x80", "\xBF\xBF\xBF\xBF\xBF", "\xE2\x82", "\xC0\xAF", "\xED\xA0\x80",
                               "\xF4\x90\x80\x80", "\xFF"};
    // Placed before an unreadable page, so that a piece read past the end of the text faults.
#ifdef SNIPPET_HAVE_GUARD_PAGES
    snippet::GuardedTexts guard;
    ASSERT_TRUE(guard.ready());
    const auto guarded = [&](const std::string& text) { return guard.place(text); };
#else
    const auto guarded = [](const std::string& text) { return std::string_view(text); };
#endif
    for (const size_t length : {100, 127, 128, 129, 131, 250, 517}) {
        for (const std::string& unit : units) {
            std::string text;
            while (text.size() < length) text += unit;
            text.resize(length);
            // A cut through a sequence at the end would make the clean text bad; keep it well formed.
            while (reference_first_invalid(text) != text.size()) text.pop_back();
            ASSERT_EQ(first_invalid_utf8(text), text.size()) << unit << " " << length;
            for (const std::string& piece : bad) {
                for (size_t at = 0; at <= text.size(); ++at) {
                    const std::string spoiled = text.substr(0, at) + piece + text.substr(at);
                    ASSERT_EQ(first_invalid_utf8(guarded(spoiled)), reference_first_invalid(spoiled))
                        << unit << " " << length << " at " << at;
                }
            }
        }
    }
}

TEST(Utf8Check, ASequenceCutShortIsNotCompletedAcrossSkippedAscii) {
    // A lead waiting for its continuation bytes, then a stretch of ASCII of every length, then the
    // continuation bytes: skipping the ASCII without the automaton's state would join them into a
    // well-formed sequence. At every offset of a long text, in every piece.
    const std::string cut_short[] = {"\xC3", "\xE2\x82", "\xF0\x9F\x98"};
    const std::string rest[] = {"\xA9", "\xAC", "\x80"};
    for (size_t kind = 0; kind < 3; ++kind) {
        for (size_t ascii = 1; ascii <= 20; ++ascii) {
            for (size_t at = 0; at < 300; at += 7) {
                const std::string text = std::string(at, 'x') + cut_short[kind] + std::string(ascii, 'y') + rest[kind] +
                                         std::string(300 - at, 'z');
                ASSERT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << kind << " " << ascii << " " << at;
            }
        }
    }
}

TEST(Utf8Check, PiecesThatEndAtTheEndOfTheText) {
    // A four-byte character across the last cut moves it forward, so that the last piece is the
    // shortest; at every length and place, a piece that reads past the text's end faults.
#ifdef SNIPPET_HAVE_GUARD_PAGES
    snippet::GuardedTexts guard;
    ASSERT_TRUE(guard.ready());
    for (size_t length = 128; length < 200; ++length) {
        const size_t last_cut = length / 4 * 3;
        for (size_t at = last_cut - 4; at <= last_cut + 1; ++at) {
            std::string text(length, 'x');
            text.replace(at, 4, "\xF0\x9F\x98\x80");
            text[length - 1] = char(0xC3);  // cut short by the end
            EXPECT_EQ(first_invalid_utf8(guard.place(text)), length - 1) << length << " " << at;
            text[length - 1] = 'x';
            EXPECT_EQ(first_invalid_utf8(guard.place(text)), length) << length << " " << at;
        }
    }
#else
    GTEST_SKIP() << "no guard pages on this system";
#endif
}

TEST(Utf8Check, RunsOfContinuationBytesAcrossTheCuts) {
    // The cuts move forward past continuation bytes: runs of them as long as the text, or placed
    // over each quarter, must still be reported at their first byte.
    for (const size_t length : {128, 200, 1000}) {
        EXPECT_EQ(first_invalid_utf8(std::string(length, '\x80')), 0u);
        for (size_t run : {1, 4, 40, 300}) {
            for (size_t quarter = 1; quarter < 4; ++quarter) {
                std::string text(length, 'x');
                const size_t from = std::min(length, length / 4 * quarter > run / 2 ? length / 4 * quarter - run / 2 : 0);
                for (size_t i = from; i < std::min(length, from + run); ++i) text[i] = '\x9F';
                EXPECT_EQ(first_invalid_utf8(text), reference_first_invalid(text)) << length << " " << run;
            }
        }
    }
}

}  // namespace
