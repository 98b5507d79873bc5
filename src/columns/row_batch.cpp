/*
 * Runs a computation over paired rows and reports the first row that is not valid UTF-8. The
 * ranges are spread over threads, and each range notes its own bad row in its own slot, so no lock
 * is needed. A shared flag lets the other ranges skip computing once a bad row is known, and the
 * slots are compared after the threads have finished.
 */
#include "columns/row_batch.hpp"

#include <atomic>
#include <optional>
#include <string>

#include "columns/batch_runner.hpp"
#include "columns/column_error.hpp"

namespace snippet::columns {

namespace {

struct BadRow {
    InvalidRow where;
    const char* column;
};

// The earlier row wins; at the same row the content is named, as it is checked first.
void keep_first(std::optional<BadRow>& kept, const std::optional<InvalidRow>& found, const char* column) {
    if (found && (!kept || found->row < kept->where.row)) kept = BadRow{*found, column};
}

}  // namespace

std::vector<uint8_t> for_each_row_pair(const TextColumn& queries, bool one_query, const TextColumn& contents,
                                       unsigned threads, const RowCompute& compute) {
    const uint64_t rows = contents.size();
    if (one_query ? queries.size() != 1 : queries.size() != rows) {
        throw ColumnError(ColumnFault::Mismatch, "the query column has " + std::to_string(queries.size()) +
                                                     " rows and the content column " + std::to_string(rows));
    }
    const TextRow* const query_rows = queries.rows().data();
    const TextRow* const content_rows = contents.rows().data();
    const auto row_bytes = [&](uint64_t row) {
        // A single query adds the same size to every row, so it is left out of the cost.
        return content_rows[row].size + (one_query ? 0 : query_rows[row].size);
    };
    const std::vector<RowRange> ranges = split_rows(rows, row_bytes, threads);

    std::vector<uint8_t> computed(size_t(rows), 0);
    std::vector<std::optional<BadRow>> bad_rows(ranges.size());
    std::atomic<bool> any_bad{false};
    const bool check_contents = contents.needs_utf8_check();
    const bool check_queries = !one_query && queries.needs_utf8_check();
    run_ranges(ranges, threads, [&](const RowRange& range) {
        // run_ranges passes references to the elements of `ranges`, so the pointer difference is
        // the index of this range. Handing over a copy would break this.
        std::optional<BadRow>& bad = bad_rows[size_t(&range - ranges.data())];
        if (check_contents) keep_first(bad, contents.first_invalid_row(range.begin, range.end), "contents");
        if (check_queries) keep_first(bad, queries.first_invalid_row(range.begin, range.end), "queries");
        if (bad) any_bad.store(true, std::memory_order_relaxed);
        for (uint64_t row = range.begin; row < range.end; ++row) {
            // Tested only after this range's checks, so its bad row is recorded even when another
            // range failed first. A flag seen late costs only some rows of work, as the results
            // are dropped.
            if (any_bad.load(std::memory_order_relaxed)) return;
            const TextRow& query = query_rows[one_query ? 0 : row];
            const TextRow& content = content_rows[row];
            if (query.is_null() || content.is_null()) continue;
            compute(row, query.view(), content.view());
            // Whole bytes can be written by several threads at once; the packed bits of a
            // vector<bool> could not.
            computed[size_t(row)] = 1;
        }
    });

    std::optional<BadRow> first;
    // Slots follow the order of cost, not of rows: a range with bad row 42 may come before one
    // with bad row 7, so all are compared.
    for (const auto& bad : bad_rows) {
        if (bad && (!first || bad->where.row < first->where.row)) first = bad;
    }
    if (first) {
        throw ColumnError(ColumnFault::Malformed, "row " + std::to_string(first->where.row) + " of the " +
                                                      first->column + " is not valid UTF-8 (byte offset " +
                                                      std::to_string(first->where.byte) + ")");
    }
    return computed;
}

}  // namespace snippet::columns
