// The result of top passages over a column: for each row, a list of passages, or null.
//
// Laid out as Arrow lays out list<struct<start: int64, end: int64, score: float64,
// matches: list<struct<start: int64, end: int64>>>>, so that export hands the buffers over as they
// are: the rows' list offsets (int32) and validity bitmap; one entry per passage of all rows in
// the start, end and score buffers and in the matches' list offsets; one entry per match of all
// passages in the two match buffers. Only the rows can be null; a null row is an empty list.
// Offsets are in the unit the options name, the passages of a row in rank or document order.
//
// top_passages(queries, contents, options) computes row i as select_passages(query_i, content_i,
// ...) with convert_passage_offsets (lib/passages.hpp) on options.batch.threads threads
// (columns/row_batch.hpp: the same column checks, UTF-8 check and errors as best spans), then lays
// the rows end to end in one pass. A result with more than 2^31 - 1 passages or matches does not
// fit the 32-bit list offsets and is refused (ColumnError, Mismatch) before it is laid out.
//
// Thread-safety: a finished PassageColumn is read-only and may be exported from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "columns/arrow_export.hpp"
#include "columns/span_column.hpp"
#include "columns/text_column.hpp"
#include "lib/offset_units.hpp"
#include "lib/passages.hpp"

namespace snippet::columns {

struct PassageOptions {
    BatchOptions batch;
    uint64_t top_k = 3;
    bool overlap = false;
    bool by_position = false;  // document order instead of rank order
    OffsetUnit unit = OffsetUnit::CodePoint;
};

class PassageColumn {
public:
    // Lays out `rows` (the passages of each row; ignored where present[row] is 0).
    PassageColumn(const std::vector<std::vector<Passage>>& rows, const std::vector<uint8_t>& present);

    uint64_t size() const { return list_offsets_.size() - 1; }
    bool is_null(uint64_t row) const;
    // Passages first .. last (exclusive) of all rows belong to `row`.
    uint64_t first_passage(uint64_t row) const { return uint64_t(list_offsets_[size_t(row)]); }
    uint64_t end_passage(uint64_t row) const { return uint64_t(list_offsets_[size_t(row) + 1]); }
    int64_t start(uint64_t passage) const { return starts_[size_t(passage)]; }
    int64_t end(uint64_t passage) const { return ends_[size_t(passage)]; }
    double score(uint64_t passage) const { return scores_[size_t(passage)]; }
    uint64_t first_match(uint64_t passage) const { return uint64_t(match_offsets_[size_t(passage)]); }
    uint64_t end_match(uint64_t passage) const { return uint64_t(match_offsets_[size_t(passage) + 1]); }
    int64_t match_start(uint64_t match) const { return match_starts_[size_t(match)]; }
    int64_t match_end(uint64_t match) const { return match_ends_[size_t(match)]; }

    static SchemaLayout arrow_schema();
    ArrayLayout arrow_layout() const;

private:
    std::vector<uint8_t> validity_;  // empty when no row is null
    uint64_t null_count_ = 0;
    std::vector<int32_t> list_offsets_;
    std::vector<int64_t> starts_;
    std::vector<int64_t> ends_;
    std::vector<double> scores_;
    std::vector<int32_t> match_offsets_;
    std::vector<int64_t> match_starts_;
    std::vector<int64_t> match_ends_;
};

PassageColumn top_passages(const TextColumn& queries, bool one_query, const TextColumn& contents,
                           const PassageOptions& options);

}  // namespace snippet::columns
