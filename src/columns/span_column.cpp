/*
 * Computes one best span per row and keeps the starts and ends in two flat arrays that Arrow can
 * read directly. Tasks write spans by row index while they run concurrently; the validity bitmap
 * is built afterwards, on one thread, from the bytes that tell which rows were computed. Queries
 * analysed beforehand are shared by the tasks, which only read them.
 */
#include "columns/span_column.hpp"

#include "columns/prepared_queries.hpp"
#include "columns/row_batch.hpp"
#include "lib/query_index.hpp"
#include "lib/select_best_window.hpp"

namespace snippet::columns {

// The full length is set here so that set can write by index. Rows never set, the null ones, keep
// 0 and 0.
SpanColumn::SpanColumn(uint64_t length) : starts_(size_t(length), 0), ends_(size_t(length), 0) {}

bool SpanColumn::is_null(uint64_t row) const {
    return !validity_.empty() && (validity_[size_t(row / 8)] >> (row % 8) & 1) == 0;
}

void SpanColumn::set(uint64_t row, CharSpan span) {
    starts_[size_t(row)] = int64_t(span.start);
    ends_[size_t(row)] = int64_t(span.end);
}

// Eight rows share a byte of the bitmap, so setting bits from concurrent tasks would race; this
// runs once they are done.
void SpanColumn::finish(const std::vector<uint8_t>& has_span) {
    null_count_ = 0;
    for (const uint8_t present : has_span) null_count_ += present == 0 ? 1 : 0;
    validity_.clear();
    if (null_count_ == 0) return;
    validity_.assign(size_t((has_span.size() + 7) / 8), 0);
    for (uint64_t row = 0; row < has_span.size(); ++row) {
        // The value itself is shifted, so it must be 0 or 1: rows 1, 0, 1 give the byte 5.
        validity_[size_t(row / 8)] |= uint8_t(has_span[size_t(row)] << (row % 8));
    }
}

SchemaLayout SpanColumn::arrow_schema() {
    return SchemaLayout{
        .format = "+s",
        .name = "",
        .nullable = true,
        .children = {leaf_schema("l", "start"), leaf_schema("l", "end")},
    };
}

ArrayLayout SpanColumn::arrow_layout() const {
    const auto length = int64_t(size());
    const auto nulls = int64_t(null_count_);
    const void* validity = validity_.empty() ? nullptr : validity_.data();
    // The struct and both children point to the same bitmap and report the same null count, so a
    // null row is null in each of them.
    return ArrayLayout{
        .length = length,
        .null_count = nulls,
        .buffers = {validity},
        .children = {leaf_array(length, nulls, {validity, starts_.data()}),
                     leaf_array(length, nulls, {validity, ends_.data()})},
    };
}

SpanColumn best_spans(const TextColumn& queries, bool one_query, const TextColumn& contents,
                      const BatchOptions& options) {
    SpanColumn result(contents.size());
    const PreparedQueries prepared(queries, one_query, options.language);
    const std::vector<uint8_t> has_span = for_each_row_pair(
        queries, one_query, contents, options.threads,
        [&](uint64_t row, std::string_view query, std::string_view content) {
            // Without a prepared index, the overload taking the query text is used for this row.
            const QueryIndex* index = prepared.for_row(one_query ? 0 : row);
            result.set(row, index != nullptr
                                ? select_best_window(*index, content, options.window_size, options.stride,
                                                     options.language)
                                : select_best_window(query, content, options.window_size, options.stride,
                                                     options.language));
        });
    result.finish(has_span);
    return result;
}

}  // namespace snippet::columns
