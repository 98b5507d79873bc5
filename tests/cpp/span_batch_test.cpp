/*
 * Tests the path from columns of text rows to a column of start and end offsets, and its export
 * through the Arrow C interface. Rows enter either as host strings or as an Arrow array,
 * best_spans computes a span for each pair of query and content, and the results are compared with
 * select_best_window called row by row. Separate tests cover how rows are split into ranges and
 * how threads run them. The export tests release structs in different orders, since exported
 * arrays must stay readable after the column handle or the stream is gone.
 */
#include "columns/span_column.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "arrow_producer.hpp"
#include "columns/batch_runner.hpp"
#include "columns/column_error.hpp"
#include "lib/select_best_window.hpp"

namespace {

using snippet::CharSpan;
using snippet::Language;
using namespace snippet::columns;
using snippet::testing::produce;
using snippet::testing::Rows;
using snippet::testing::string_array;
using snippet::testing::TestSchema;

// Rows that the caller keeps alive, as the host's strings are: `rows` must outlive the column.
TextColumn host_column(const Rows& rows) {
    TextColumn column;
    for (const auto& row : rows) column.append_row(row ? TextRow{row->data(), row->size()} : TextRow{});
    return column;
}

// Passes the rows through an Arrow array of format "u", UTF-8 strings with 32-bit offsets. The
// array is a local and is not released here, while the column is used after the return, so
// append_array has to take over what the column needs.
TextColumn arrow_column(const Rows& rows) {
    TestSchema schema("u");
    ArrowArray array = produce(string_array(rows, false));
    TextColumn column;
    column.append_array(schema.schema, array);
    return column;
}

// About one row in seven is null. The others have 0 to max_words words, so an empty but non-null
// row can occur as well. Some words contain two-byte characters, which makes byte offsets differ
// from character offsets.
Rows random_rows(std::mt19937_64& random, size_t count, size_t max_words) {
    static const char* const WORDS[] = {"river", "stone", "the", "and", "\xC3\xA9t\xC3\xA9", "bridge", "of",
                                        "light", "\xD0\xBC\xD0\xB8\xD1\x80", "x"};
    Rows rows;
    for (size_t i = 0; i < count; ++i) {
        if (random() % 7 == 0) {
            rows.push_back(std::nullopt);
            continue;
        }
        std::string text;
        const size_t words = random() % (max_words + 1);
        for (size_t w = 0; w < words; ++w) {
            text += WORDS[random() % std::size(WORDS)];
            text += random() % 5 == 0 ? ", " : " ";
        }
        rows.push_back(text);
    }
    return rows;
}

TEST(BestSpans, EveryRowEqualsTheSingleCallOnAnyNumberOfThreads) {
    std::mt19937_64 random(11);
    Rows contents = random_rows(random, 300, 60);
    // This row is 200114 bytes long, far more than its neighbours, so an even split by row count
    // would give very uneven work.
    contents.push_back(std::string(200000, 'w') + " river bridge " + std::string(100, 'q'));  // one huge row
    for (int i = 0; i < 2000; ++i) contents.push_back("stone of light and river " + std::to_string(i));
    const Rows queries = random_rows(random, contents.size(), 4);
    const std::string one_query = "river bridge light";
    const TextColumn content_column = arrow_column(contents);
    const TextColumn query_column = arrow_column(queries);
    // These rows need a name because single_query refers to them through all passes of the loops
    // below.
    const Rows one_query_rows = {one_query};
    const TextColumn single_query = host_column(one_query_rows);
    for (const unsigned threads : {1u, 2u, 3u, 8u}) {
        for (const bool per_row : {false, true}) {
            BatchOptions options{.window_size = 7, .stride = 3, .language = Language(threads % 14), .threads = threads};
            // The flag says whether the one query serves all content rows (true) or the two
            // columns are paired row by row (false).
            const SpanColumn spans = per_row ? best_spans(query_column, false, content_column, options)
                                             : best_spans(single_query, true, content_column, options);
            ASSERT_EQ(spans.size(), contents.size());
            for (size_t row = 0; row < contents.size(); ++row) {
                // The conditional yields a temporary optional in both cases, and binding it to a
                // const reference keeps it alive until the end of the pass.
                const std::optional<std::string>& query = per_row ? queries[row] : std::optional(one_query);
                // A null on either side gives a null span; an empty string does not, and goes
                // through the single call like other text.
                if (!contents[row] || !query) {
                    ASSERT_TRUE(spans.is_null(row)) << row;
                    continue;
                }
                const CharSpan expected =
                    snippet::select_best_window(*query, *contents[row], options.window_size, options.stride,
                                                options.language);
                ASSERT_FALSE(spans.is_null(row)) << row;
                ASSERT_EQ(spans.start(row), int64_t(expected.start)) << row << " threads " << threads;
                ASSERT_EQ(spans.end(row), int64_t(expected.end)) << row << " threads " << threads;
            }
        }
    }
}

TEST(BestSpans, TheFirstBadRowIsReportedWhicheverThreadFindsIt) {
    Rows contents;
    for (int i = 0; i < 5000; ++i) contents.push_back(std::string(300, 'a'));
    // The byte 0xC0 never occurs in valid UTF-8. It follows the 8 bytes of "ok then ", hence
    // offset 8 in the message. Of the three bad rows the lowest, 1700, must be named, even if
    // another thread reaches 3100 or 4999 sooner.
    for (const int bad : {4999, 3100, 1700}) contents[size_t(bad)] = "ok then \xC0 bad";
    Rows queries(contents.size(), std::string("a"));
    queries[1200] = "\xFF";
    const TextColumn content_column = arrow_column(contents);
    for (const unsigned threads : {1u, 4u, 16u}) {
        BatchOptions options{.threads = threads};
        try {
            best_spans(host_column({"a"}), true, content_column, options);
            FAIL() << "accepted";
        } catch (const ColumnError& error) {
            EXPECT_EQ(error.fault(), ColumnFault::Malformed);
            EXPECT_STREQ(error.what(), "row 1700 of the contents is not valid UTF-8 (byte offset 8)");
        }
        try {
            // Both columns hold bad rows in this call, and row 1200 of the queries is the one that
            // must be reported, not row 1700 of the contents.
            best_spans(arrow_column(queries), false, content_column, options);
            FAIL() << "accepted";
        } catch (const ColumnError& error) {
            EXPECT_STREQ(error.what(), "row 1200 of the queries is not valid UTF-8 (byte offset 0)");
        }
    }
    // Host strings are valid by construction and not checked again.
    EXPECT_FALSE(host_column({"a"}).needs_utf8_check());
}

TEST(BestSpans, ColumnsOfDifferentLengthsAreRefused) {
    const TextColumn contents = host_column({"a", "b", "c"});
    try {
        // With the flag false the rows are paired, so 2 queries cannot be matched with 3 contents.
        best_spans(host_column({"a", "b"}), false, contents, BatchOptions{});
        FAIL() << "accepted";
    } catch (const ColumnError& error) {
        EXPECT_EQ(error.fault(), ColumnFault::Mismatch);
        EXPECT_STREQ(error.what(), "the query column has 2 rows and the content column 3");
    }
}

TEST(SplitRows, RangesCoverEveryRowOnceLargestFirstAndAHugeRowStandsAlone) {
    std::vector<uint64_t> sizes(20000, 100);
    sizes[19990] = 50'000'000;
    sizes[7] = 3'000'000;
    const auto ranges = split_rows(sizes.size(), [&](uint64_t row) { return sizes[row]; }, 8);
    std::vector<int> seen(sizes.size(), 0);
    for (size_t i = 0; i < ranges.size(); ++i) {
        const RowRange& range = ranges[i];
        ASSERT_LT(range.begin, range.end);
        uint64_t cost = 0;
        // Recomputes the cost independently: the size of each row plus a fixed overhead per row,
        // so that even empty rows count for something.
        for (uint64_t row = range.begin; row < range.end; ++row) {
            ++seen[row];
            cost += sizes[row] + ROW_OVERHEAD_BYTES;
        }
        EXPECT_EQ(range.cost, cost);
        if (i > 0) {
            EXPECT_GE(ranges[i - 1].cost, range.cost);
        }
    }
    // Counts of exactly 1 throughout mean no gap and no overlap: a skipped row would put 0 into
    // the set, and a row in two ranges would put 2.
    EXPECT_EQ(std::set<int>(seen.begin(), seen.end()), std::set<int>{1});
    // The largest row comes first although it is near the end of the column. Its range holds one
    // row, so the overhead is added once.
    EXPECT_EQ(ranges[0], (RowRange{19990, 19991, 50'000'000 + ROW_OVERHEAD_BYTES}));
    EXPECT_EQ(ranges[1], (RowRange{7, 8, 3'000'000 + ROW_OVERHEAD_BYTES}));

    // A small column is one range: starting threads would cost more than the work.
    const auto small = split_rows(100, [](uint64_t) { return uint64_t(100); }, 8);
    EXPECT_EQ(small.size(), 1u);
}

TEST(RunRanges, EveryRangeRunsOnceAndTheFirstFailureStopsTheRest) {
    std::vector<RowRange> ranges;
    for (uint64_t i = 0; i < 200; ++i) ranges.push_back(RowRange{i, i + 1, 1});
    for (const unsigned threads : {1u, 2u, 7u, 64u}) {
        // Each range covers one row, so range.begin serves as the index of its counter. The
        // counters are atomic because several threads may run the callback at once.
        std::vector<std::atomic<int>> runs(ranges.size());
        run_ranges(ranges, threads, [&](const RowRange& range) { ++runs[range.begin]; });
        for (const auto& count : runs) ASSERT_EQ(count.load(), 1) << threads;

        std::atomic<int> started{0};
        // The exception is thrown inside the callback, possibly on another thread, and must still
        // reach the caller of run_ranges.
        EXPECT_THROW(run_ranges(ranges, threads,
                                [&](const RowRange& range) {
                                    ++started;
                                    if (range.begin == 3) throw std::runtime_error("stop");
                                }),
                     std::runtime_error);
        // On one thread the order is fixed: ranges 0 to 3 ran, none after the failure.
        if (threads == 1) {
            // Ranges 0, 1, 2 and 3 make four starts, the failing one included. With more threads,
            // others may already have started further ranges, so no number is checked there.
            EXPECT_EQ(started.load(), 4);
        }
    }
}

// An independent reader of the exported struct<start: int64, end: int64>.
struct ReadSpan {
    bool valid;
    int64_t start;
    int64_t end;
    friend bool operator==(const ReadSpan&, const ReadSpan&) = default;
};

// Reads the arrays by the Arrow layout: buffer 0 of the struct is the validity bitmap, lowest bit
// first, and a null pointer there means no nulls. Buffer 1 of each child holds the 8-byte values.
// For bits 101, row 1 gives 5 >> 1 & 1 = 0 and is null.
std::vector<ReadSpan> read_struct(const ArrowArray& array) {
    EXPECT_EQ(array.n_buffers, 1);
    EXPECT_EQ(array.n_children, 2);
    std::vector<ReadSpan> rows;
    const auto* validity = static_cast<const uint8_t*>(array.buffers[0]);
    for (int64_t i = 0; i < array.length; ++i) {
        const bool valid = validity == nullptr || (validity[i / 8] >> (i % 8) & 1) != 0;
        int64_t start;
        int64_t end;
        std::memcpy(&start, static_cast<const char*>(array.children[0]->buffers[1]) + 8 * i, 8);
        std::memcpy(&end, static_cast<const char*>(array.children[1]->buffers[1]) + 8 * i, 8);
        // Null rows get zeros, so a comparison does not depend on what the children hold there.
        rows.push_back(valid ? ReadSpan{true, start, end} : ReadSpan{false, 0, 0});
    }
    return rows;
}

TEST(SpanExport, FreshStructsPerExportThatOutliveTheColumn) {
    const Rows contents = {"one two three four", std::nullopt, "five"};
    auto spans = std::make_shared<SpanColumn>(
        best_spans(host_column({"three"}), true, host_column(contents), BatchOptions{.window_size = 2, .stride = 1}));
    // Windows are two words wide: "two three" covers characters 4 to 13, end excluded, and is
    // preferred to the later "three four", which also contains the query word. "five" has a single
    // word and gives 0 to 4.
    const std::vector<ReadSpan> expected = {{true, 4, 13}, {false, 0, 0}, {true, 0, 4}};

    ArrowSchema schema;
    export_schema(SpanColumn::arrow_schema(), &schema);
    EXPECT_STREQ(schema.format, "+s");
    ASSERT_EQ(schema.n_children, 2);
    EXPECT_STREQ(schema.children[0]->format, "l");
    EXPECT_STREQ(schema.children[0]->name, "start");
    EXPECT_STREQ(schema.children[1]->name, "end");
    EXPECT_EQ(schema.flags & ARROW_FLAG_NULLABLE, ARROW_FLAG_NULLABLE);
    schema.release(&schema);
    // A null release pointer is how the Arrow C interface marks a struct as released.
    EXPECT_EQ(schema.release, nullptr);

    ArrowArray first;
    ArrowArray second;
    export_array(spans, spans->arrow_layout(), &first);
    export_array(spans, spans->arrow_layout(), &second);
    // Each export has its own private data, so releasing the first must leave the second readable.
    EXPECT_NE(first.private_data, second.private_data);
    EXPECT_EQ(first.null_count, 1);
    first.release(&first);
    EXPECT_EQ(first.release, nullptr);
    spans.reset();  // the export keeps the buffers alive
    EXPECT_EQ(read_struct(second), expected);
    // A consumer may move a child out and release it on its own.
    ArrowArray child = *second.children[1];
    // Clearing the pointer marks the child as moved, so the parent's release skips it. Without
    // this the child would be released twice.
    second.children[1]->release = nullptr;
    second.release(&second);
    child.release(&child);
}

TEST(SpanExport, AStreamGivesItsSchemaAsOftenAsAskedAndTheArrayOnce) {
    auto spans = std::make_shared<SpanColumn>(best_spans(host_column({"q"}), true, host_column({"a", "b"}), BatchOptions{}));
    ArrowArrayStream stream;
    export_stream(spans, SpanColumn::arrow_schema(), spans->arrow_layout(), &stream);
    spans.reset();
    for (int i = 0; i < 2; ++i) {
        ArrowSchema schema;
        ASSERT_EQ(stream.get_schema(&stream, &schema), 0);
        EXPECT_STREQ(schema.format, "+s");
        schema.release(&schema);
    }
    ArrowArray array;
    ASSERT_EQ(stream.get_next(&stream, &array), 0);
    ASSERT_NE(array.release, nullptr);
    // The query occurs in neither row, yet the spans are not null: each covers its whole
    // one-character row.
    EXPECT_EQ(read_struct(array), (std::vector<ReadSpan>{{true, 0, 1}, {true, 0, 1}}));
    ArrowArray end;
    ASSERT_EQ(stream.get_next(&stream, &end), 0);
    // The end of a stream is not an error: get_next returns 0 and hands back an array whose
    // release is null.
    EXPECT_EQ(end.release, nullptr);
    EXPECT_EQ(stream.get_last_error(&stream), nullptr);
    stream.release(&stream);
    EXPECT_EQ(stream.release, nullptr);
    array.release(&array);  // the array outlives its stream
}

}  // namespace
