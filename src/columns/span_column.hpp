// The result of best spans over a column: one (start, end) in code points per row, or null.
//
// Laid out as Arrow lays out struct<start: int64, end: int64>, so that export hands the buffers
// over as they are: two int64 value buffers and one validity bitmap (bit i of byte i / 8, 1 for a
// row that has a span), which the struct and both fields share, so that a consumer reading a
// field alone sees the nulls too. A column without a null row has no bitmap. The values of a null
// row are 0.
//
// best_spans(queries, contents, options) computes row i as select_best_window(query_i, content_i,
// ...) on options.threads threads (columns/batch_runner.hpp), null where either text is null; one
// query serves every row when `one_query` is set (queries then has one row), analysed once for
// the call, and the values of a dictionary-encoded query column once each when they repeat
// (columns/prepared_queries.hpp). Before any row's result is kept, every row is checked for UTF-8
// (when its column came from Arrow): the first bad row is reported as a ColumnError, whichever
// thread found it, and so are columns of different lengths. Memory: 16 bytes and a bit per row,
// besides the core's own per call.
//
// Thread-safety: a finished SpanColumn is read-only and may be exported from any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/types.hpp"
#include "columns/arrow_export.hpp"
#include "columns/text_column.hpp"

namespace snippet::columns {

struct BatchOptions {
    uint64_t window_size = 50;
    uint64_t stride = 10;
    Language language = Language::English;
    unsigned threads = 1;
};

class SpanColumn {
public:
    explicit SpanColumn(uint64_t length);

    uint64_t size() const { return starts_.size(); }
    uint64_t null_count() const { return null_count_; }
    bool is_null(uint64_t row) const;
    int64_t start(uint64_t row) const { return starts_[size_t(row)]; }
    int64_t end(uint64_t row) const { return ends_[size_t(row)]; }

    void set(uint64_t row, CharSpan span);
    // Marks the rows left null; called once, after every row has been set or left alone.
    void finish(const std::vector<uint8_t>& has_span);

    static SchemaLayout arrow_schema();
    ArrayLayout arrow_layout() const;

private:
    std::vector<int64_t> starts_;
    std::vector<int64_t> ends_;
    std::vector<uint8_t> validity_;  // empty when no row is null
    uint64_t null_count_ = 0;
};

// Options for a column of queries against a column of contents; see the essay above.
SpanColumn best_spans(const TextColumn& queries, bool one_query, const TextColumn& contents,
                      const BatchOptions& options);

}  // namespace snippet::columns
