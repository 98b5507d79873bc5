// One computation per row of a query column and a content column, on native threads.
//
// for_each_row_pair(queries, one_query, contents, threads, compute) checks that the columns fit
// (the same length, or one query for every row), splits the rows by size (columns/batch_runner.hpp)
// and, for each range of rows on some thread: checks every row of the range that came from Arrow
// for UTF-8, then, unless a bad row has been found anywhere, calls compute(row, query, content)
// for every row whose query and content are both present. Each row is checked whatever happens
// elsewhere, so the row reported is the first bad one of the column, on any number of threads:
// ColumnError (Malformed) naming the row, the column and the byte offset. Nothing a thread
// computed is returned in that case; compute's own exceptions pass through (the first one).
//
// Returns one byte per row: 1 where compute ran, 0 for a null row. compute is called concurrently
// for distinct rows and must write only that row's results.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "columns/text_column.hpp"

namespace snippet::columns {

using RowCompute = std::function<void(uint64_t row, std::string_view query, std::string_view content)>;

std::vector<uint8_t> for_each_row_pair(const TextColumn& queries, bool one_query, const TextColumn& contents,
                                       unsigned threads, const RowCompute& compute);

}  // namespace snippet::columns
