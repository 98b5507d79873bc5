#include "lib/offset_units.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "base/internal_error.hpp"

namespace {

using snippet::OffsetConverter;
using snippet::OffsetUnit;

// One character of each encoded length: 'a', U+00E9, U+20AC, U+1F600.
const std::string_view CHARACTERS[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"};
constexpr uint64_t CODE_UNITS[] = {1, 1, 1, 2};  // UTF-16 units of each

// A text of the given character kinds, with its offsets in every unit at each character boundary,
// counted from the kinds themselves (not from the bytes).
struct Built {
    std::string text;
    std::vector<uint64_t> bytes;  // boundary i: byte offset
    std::vector<uint64_t> code_points;
    std::vector<uint64_t> utf16;
};

Built build(const std::vector<int>& kinds) {
    Built built;
    built.bytes.push_back(0);
    built.code_points.push_back(0);
    built.utf16.push_back(0);
    for (const int kind : kinds) {
        built.text += CHARACTERS[kind];
        built.bytes.push_back(built.text.size());
        built.code_points.push_back(built.code_points.back() + 1);
        built.utf16.push_back(built.utf16.back() + CODE_UNITS[kind]);
    }
    return built;
}

uint64_t expected(const Built& built, size_t boundary, OffsetUnit unit) {
    switch (unit) {
        case OffsetUnit::CodePoint:
            return built.code_points[boundary];
        case OffsetUnit::Utf16:
            return built.utf16[boundary];
        case OffsetUnit::Utf8:
            return built.bytes[boundary];
    }
    return 0;
}

constexpr OffsetUnit UNITS[] = {OffsetUnit::CodePoint, OffsetUnit::Utf16, OffsetUnit::Utf8};

// Random texts long enough for the word-at-a-time count (and short ones for the byte loop), every
// boundary converted ascending, then descending, then in a random order; count_units of the
// whole text and of every prefix agrees.
TEST(OffsetUnits, EveryBoundaryOfRandomTextsInEveryOrder) {
    std::mt19937_64 random(20240601);
    for (int round = 0; round < 300; ++round) {
        std::vector<int> kinds(random() % 90);
        for (int& kind : kinds) kind = int(random() % 4);
        const Built built = build(kinds);
        for (const OffsetUnit unit : UNITS) {
            const size_t boundaries = built.bytes.size();
            ASSERT_EQ(snippet::count_units(built.text, unit), expected(built, boundaries - 1, unit));
            OffsetConverter ascending(built.text, unit);
            for (size_t b = 0; b < boundaries; ++b) {
                ASSERT_EQ(ascending(built.bytes[b]), expected(built, b, unit)) << "boundary " << b;
                ASSERT_EQ(snippet::count_units(std::string_view(built.text).substr(0, built.bytes[b]), unit),
                          expected(built, b, unit));
            }
            OffsetConverter descending(built.text, unit);
            for (size_t b = boundaries; b-- > 0;) ASSERT_EQ(descending(built.bytes[b]), expected(built, b, unit));
            OffsetConverter shuffled(built.text, unit);
            for (int probe = 0; probe < 40; ++probe) {
                const size_t b = size_t(random() % boundaries);
                ASSERT_EQ(shuffled(built.bytes[b]), expected(built, b, unit));
            }
        }
    }
}

// A run of one kind only, at every length around the word size, so that a character straddles
// each position of an 8-byte word.
TEST(OffsetUnits, RunsOfOneKindAcrossWordEdges) {
    for (int kind = 0; kind < 4; ++kind) {
        for (size_t length = 0; length < 40; ++length) {
            const Built built = build(std::vector<int>(length, kind));
            for (const OffsetUnit unit : UNITS) {
                EXPECT_EQ(snippet::count_units(built.text, unit), expected(built, length, unit))
                    << "kind " << kind << " length " << length;
            }
        }
    }
}

TEST(OffsetUnits, AnOffsetThatIsNotABoundaryIsABrokenInvariant) {
    const std::string text = "a\xf0\x9f\x98\x80" "b";  // a U+1F600 b
    for (const uint64_t inside : {2, 3, 4}) {
        OffsetConverter converter(text, OffsetUnit::Utf16);
        EXPECT_THROW(converter(inside), snippet::InternalError) << inside;
    }
    OffsetConverter converter(text, OffsetUnit::CodePoint);
    EXPECT_THROW(converter(text.size() + 1), snippet::InternalError);
    EXPECT_EQ(converter(text.size()), 3u);
}

}  // namespace
