#include "columns/utf8_check.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>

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

}  // namespace
