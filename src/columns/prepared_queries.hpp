// The queries of a column call, analysed once each where that pays.
//
// PreparedQueries(queries, one_query, language) analyses (index_query) the one query of a call, or
// every distinct value of a dictionary-encoded query column when values repeat (on average at
// least MIN_ROWS_PER_VALUE rows per value: otherwise analysing them all up front, on one thread,
// would cost more than each row analysing its own, which it does only when its content is longer
// than one window). Rows with the same dictionary value share one view, so values are told apart
// by (pointer, size) without reading their bytes. for_row(row) is the index to use, or null when
// the row's own call analyses its query.
//
// Thread-safety: built by one thread; afterwards for_row and the indexes are read by many.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "base/types.hpp"
#include "columns/text_column.hpp"
#include "lib/query_index.hpp"

namespace snippet::columns {

class PreparedQueries {
public:
    static constexpr uint64_t MIN_ROWS_PER_VALUE = 4;

    PreparedQueries(const TextColumn& queries, bool one_query, Language language);

    const QueryIndex* for_row(uint64_t row) const {
        if (indexes_.empty()) return nullptr;
        if (row_index_.empty()) return indexes_.front().get();
        const uint32_t i = row_index_[size_t(row)];
        return i == NONE ? nullptr : indexes_[i].get();
    }

private:
    static constexpr uint32_t NONE = UINT32_MAX;

    std::vector<std::unique_ptr<QueryIndex>> indexes_;
    std::vector<uint32_t> row_index_;  // per row, for a dictionary column; empty for one query
};

}  // namespace snippet::columns
