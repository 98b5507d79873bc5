/*
 * Checks a nested list column of passages from two sides. The first test builds a column from
 * hand-written rows, exports it through the Arrow C structs and decodes the raw buffers with its
 * own reader, so a layout error cannot cancel out between writer and reader. The second runs the
 * batch search over random texts and compares each row, through the column's accessors, with a
 * direct single-text call. Passage and match indexes run through the whole column, and a row or
 * passage owns a half-open range of them.
 */
#include "columns/passage_column.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "lib/passages.hpp"

namespace {

using snippet::ByteSpan;
using snippet::Passage;
using namespace snippet::columns;

// Copies the value out with memcpy because Arrow buffers are untyped. The index counts whole
// values from the start of the buffer; the array's own offset is not added.
template <typename Value>
Value at(const ArrowArray& array, size_t buffer, int64_t index) {
    Value value;
    std::memcpy(&value, static_cast<const char*>(array.buffers[buffer]) + sizeof(Value) * size_t(index), sizeof(Value));
    return value;
}

// An independent reader of list<struct<start, end, score, matches: list<struct<start, end>>>>.
std::vector<std::optional<std::vector<Passage>>> read_back(const ArrowArray& list) {
    EXPECT_EQ(list.n_buffers, 2);
    EXPECT_EQ(list.n_children, 1);
    const ArrowArray& item = *list.children[0];
    EXPECT_EQ(item.n_children, 4);
    const ArrowArray& matches = *item.children[3];
    const ArrowArray& match = *matches.children[0];
    const auto* validity = static_cast<const uint8_t*>(list.buffers[0]);
    std::vector<std::optional<std::vector<Passage>>> rows;
    for (int64_t row = 0; row < list.length; ++row) {
        // Arrow stores validity lowest bit first, and a null bitmap pointer means no row is null.
        // Presence 1, 0, 1, 1 gives low bits 1101, so shifting by 1 for row 1 yields 0.
        if (validity != nullptr && (validity[row / 8] >> (row % 8) & 1) == 0) {
            rows.emplace_back();
            continue;
        }
        std::vector<Passage> passages;
        // Row i spans offsets i to i + 1, so the buffer holds one entry more than there are rows.
        // Rows of 2, 0, 1 and 0 passages have offsets 0, 2, 2, 3, 3.
        for (int32_t p = at<int32_t>(list, 1, row); p < at<int32_t>(list, 1, row + 1); ++p) {
            Passage passage{.span = {uint64_t(at<int64_t>(*item.children[0], 1, p)),
                                     uint64_t(at<int64_t>(*item.children[1], 1, p))},
                            .score = at<double>(*item.children[2], 1, p), .matches = {}};
            // These offsets are indexed by the column-wide passage number p, not by the row.
            for (int32_t m = at<int32_t>(matches, 1, p); m < at<int32_t>(matches, 1, p + 1); ++m) {
                passage.matches.push_back({uint64_t(at<int64_t>(*match.children[0], 1, m)),
                                           uint64_t(at<int64_t>(*match.children[1], 1, m))});
            }
            passages.push_back(passage);
        }
        rows.emplace_back(std::move(passages));
    }
    return rows;
}

// Scores are compared exactly, since export should copy them without arithmetic; the order of
// passages and matches counts too.
bool same(const std::vector<Passage>& a, const std::vector<Passage>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (!(a[i].span == b[i].span) || a[i].score != b[i].score || a[i].matches != b[i].matches) return false;
    }
    return true;
}

TEST(PassageColumn, TheExportedListsHoldEveryPassageAndMatch) {
    const std::vector<std::vector<Passage>> rows = {
        {{.span = {0, 9}, .score = 1.5, .matches = {{0, 3}, {5, 9}}}, {.span = {12, 20}, .score = 0.25, .matches = {}}},
        {},
        {{.span = {4, 7}, .score = 0.0, .matches = {}}},
        {},
    };
    // Rows 1 and 3 are both empty but only row 1 is absent, which separates a null list from an
    // empty one.
    const std::vector<uint8_t> present = {1, 0, 1, 1};
    auto column = std::make_shared<PassageColumn>(rows, present);
    ArrowArray array;
    export_array(column, column->arrow_layout(), &array);
    // Drops the test's own reference before reading, so the exported array must keep the buffers
    // alive until its release.
    column.reset();
    const auto read = read_back(array);
    ASSERT_EQ(read.size(), 4u);
    EXPECT_TRUE(read[0] && same(*read[0], rows[0]));
    EXPECT_FALSE(read[1].has_value());
    EXPECT_TRUE(read[2] && same(*read[2], rows[2]));
    EXPECT_TRUE(read[3] && read[3]->empty()) << "a present row may hold no passage";
    EXPECT_EQ(array.null_count, 1);
    array.release(&array);

    ArrowSchema schema;
    export_schema(PassageColumn::arrow_schema(), &schema);
    EXPECT_STREQ(schema.format, "+l");
    const ArrowSchema& item = *schema.children[0];
    EXPECT_STREQ(item.format, "+s");
    // The formats must agree with the types read_back uses: "l" is int64, "g" is double, and "+l"
    // is a list with 32-bit offsets.
    const char* const fields[][2] = {{"start", "l"}, {"end", "l"}, {"score", "g"}, {"matches", "+l"}};
    ASSERT_EQ(item.n_children, 4);
    for (int i = 0; i < 4; ++i) {
        EXPECT_STREQ(item.children[i]->name, fields[i][0]);
        EXPECT_STREQ(item.children[i]->format, fields[i][1]);
    }
    schema.release(&schema);
}

TEST(PassageColumn, EveryRowEqualsSelectPassagesOnAnyNumberOfThreads) {
    std::mt19937_64 random(3);
    // The last word takes 5 bytes but 3 UTF-16 units, so offsets left in bytes would differ after
    // it.
    const char* const words[] = {"river", "stone", "the", "bridge", "light", "\xC3\xA9t\xC3\xA9"};
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        std::string text;
        for (uint64_t w = random() % 80; w > 0; --w) text += std::string(words[random() % 6]) + " ";
        texts.push_back(text);
    }
    TextColumn contents;
    // The texts vector is complete before any pointer is taken, so no later growth can move the
    // strings.
    for (const std::string& text : texts) contents.append_row(TextRow{text.data(), text.size()});
    const std::string query = "river bridge";
    TextColumn queries;
    queries.append_row(TextRow{query.data(), query.size()});
    for (const unsigned threads : {1u, 4u}) {
        for (const bool by_position : {false, true}) {
            // Window 5, stride 2, top 3 and no overlap are repeated in the select_passages call
            // below; change both together.
            PassageOptions options{.batch = {.window_size = 5, .stride = 2, .threads = threads}, .top_k = 3,
                                   .overlap = false, .by_position = by_position, .unit = snippet::OffsetUnit::Utf16};
            const PassageColumn column = top_passages(queries, true, contents, options);
            for (size_t row = 0; row < texts.size(); ++row) {
                std::vector<Passage> expected = snippet::select_passages(query, texts[row], 5, 2,
                                                                         snippet::Language::English, 3, false);
                snippet::convert_passage_offsets(texts[row], snippet::OffsetUnit::Utf16, expected);
                // Position order rearranges the passages already selected by score; it does not
                // change which ones are selected.
                if (by_position) {
                    std::sort(expected.begin(), expected.end(),
                              [](const Passage& a, const Passage& b) { return a.span.start < b.span.start; });
                }
                // A differing count stops the test here, before the loop could index past the
                // row's passages.
                ASSERT_EQ(column.end_passage(row) - column.first_passage(row), expected.size()) << row;
                for (size_t i = 0; i < expected.size(); ++i) {
                    const uint64_t p = column.first_passage(row) + i;
                    ASSERT_EQ(uint64_t(column.start(p)), expected[i].span.start);
                    ASSERT_EQ(uint64_t(column.end(p)), expected[i].span.end);
                    ASSERT_EQ(column.score(p), expected[i].score);
                    ASSERT_EQ(column.end_match(p) - column.first_match(p), expected[i].matches.size());
                }
            }
        }
    }
}

}  // namespace
