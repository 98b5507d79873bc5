/*
 * Turns passages computed row by row into flat Arrow buffers. Worker threads first fill one vector
 * of passages per row; when they are done, the constructor counts passages and matches, refuses
 * totals that 32-bit offsets cannot hold, and appends everything in row order. The schema and the
 * layout describe those buffers as two parallel trees, so a change to the nesting or the order of
 * fields has to be made in both.
 */
#include "columns/passage_column.hpp"

#include <algorithm>
#include <limits>
#include <string>

#include "columns/column_error.hpp"
#include "columns/row_batch.hpp"

namespace snippet::columns {

namespace {

constexpr uint64_t MOST_LIST_ENTRIES = uint64_t(std::numeric_limits<int32_t>::max());

// The limit itself is allowed, because the last offset of a list equals the number of its entries:
// 2147483647 still fits an int32_t, one more does not.
void check_fits(uint64_t count, const char* what) {
    if (count > MOST_LIST_ENTRIES) {
        throw ColumnError(ColumnFault::Mismatch, "the result holds " + std::to_string(count) + " " + what +
                                                     ", more than an Arrow list holds; pass fewer rows per call");
    }
}

// Buffers that a consumer reads are never null, not even when they hold nothing.
template <typename Value>
void reserve_one(std::vector<Value>& values, uint64_t count) {
    // A vector without capacity may return null from data(). Room for one value gives it an
    // address while its size stays 0.
    values.reserve(size_t(count > 0 ? count : 1));
}

}  // namespace

PassageColumn::PassageColumn(const std::vector<std::vector<Passage>>& rows, const std::vector<uint8_t>& present) {
    uint64_t passages = 0;
    uint64_t matches = 0;
    for (size_t row = 0; row < rows.size(); ++row) {
        // The filling loop below skips the same rows, so these totals match what it appends and
        // the int32_t casts there cannot overflow.
        if (present[row] == 0) {
            ++null_count_;
            continue;
        }
        passages += rows[row].size();
        for (const Passage& passage : rows[row]) matches += passage.matches.size();
    }
    check_fits(passages, "passages");
    check_fits(matches, "matches");

    list_offsets_.reserve(rows.size() + 1);
    reserve_one(starts_, passages);
    reserve_one(ends_, passages);
    reserve_one(scores_, passages);
    match_offsets_.reserve(size_t(passages + 1));
    reserve_one(match_starts_, matches);
    reserve_one(match_ends_, matches);
    // One bit per row, rounded up to whole bytes: 9 rows take 2 bytes. All bits start at 0,
    // meaning null, and present rows set theirs. Without nulls the bitmap stays empty, which
    // is_null and arrow_layout read as every row being present.
    if (null_count_ != 0) validity_.assign((rows.size() + 7) / 8, 0);

    list_offsets_.push_back(0);
    match_offsets_.push_back(0);
    for (size_t row = 0; row < rows.size(); ++row) {
        if (present[row] != 0) {
            // Bits count from the lowest: row 10 sets bit 2 of byte 1.
            if (!validity_.empty()) validity_[row / 8] |= uint8_t(1u << (row % 8));
            for (const Passage& passage : rows[row]) {
                starts_.push_back(int64_t(passage.span.start));
                ends_.push_back(int64_t(passage.span.end));
                scores_.push_back(passage.score);
                for (const ByteSpan& match : passage.matches) {
                    match_starts_.push_back(int64_t(match.start));
                    match_ends_.push_back(int64_t(match.end));
                }
                // Offsets run on across rows: passages with 1, 0 and 3 matches give 0, 1, 1, 4.
                match_offsets_.push_back(int32_t(match_starts_.size()));
            }
        }
        // Appended for null rows too, so that row i always lies between offsets i and i + 1. Rows
        // with 2 passages, null and 1 passage give 0, 2, 2, 3.
        list_offsets_.push_back(int32_t(starts_.size()));
    }
}

bool PassageColumn::is_null(uint64_t row) const {
    return !validity_.empty() && (validity_[size_t(row / 8)] >> (row % 8) & 1) == 0;
}

SchemaLayout PassageColumn::arrow_schema() {
    SchemaLayout match = leaf_schema("+s", "item");
    match.nullable = false;
    match.children = {leaf_schema("l", "start"), leaf_schema("l", "end")};
    SchemaLayout matches = leaf_schema("+l", "matches");
    matches.children = {std::move(match)};
    SchemaLayout passage = leaf_schema("+s", "item");
    passage.nullable = false;
    passage.children = {leaf_schema("l", "start"), leaf_schema("l", "end"), leaf_schema("g", "score"),
                        std::move(matches)};
    SchemaLayout list = leaf_schema("+l", "");
    list.children = {std::move(passage)};
    return list;
}

// The tree holds bare pointers into this object's vectors, so the column must outlive each use of
// it; an export ensures that through its owner.
ArrayLayout PassageColumn::arrow_layout() const {
    const auto passages = int64_t(starts_.size());
    const auto matches = int64_t(match_starts_.size());
    // A struct array has a validity buffer only, while lists and numbers have a second one for
    // offsets or values. A null validity pointer goes with a null count of 0.
    ArrayLayout match = leaf_array(matches, 0, {nullptr});
    match.children = {leaf_array(matches, 0, {nullptr, match_starts_.data()}),
                      leaf_array(matches, 0, {nullptr, match_ends_.data()})};
    ArrayLayout match_list = leaf_array(passages, 0, {nullptr, match_offsets_.data()});
    match_list.children = {std::move(match)};
    ArrayLayout passage = leaf_array(passages, 0, {nullptr});
    passage.children = {leaf_array(passages, 0, {nullptr, starts_.data()}),
                        leaf_array(passages, 0, {nullptr, ends_.data()}),
                        leaf_array(passages, 0, {nullptr, scores_.data()}), std::move(match_list)};
    ArrayLayout list = leaf_array(int64_t(size()), int64_t(null_count_),
                                  {validity_.empty() ? nullptr : validity_.data(), list_offsets_.data()});
    list.children = {std::move(passage)};
    return list;
}

PassageColumn top_passages(const TextColumn& queries, bool one_query, const TextColumn& contents,
                           const PassageOptions& options) {
    // Sized up front, so that concurrent tasks each move their result into their own slot and the
    // vector never reallocates under them.
    std::vector<std::vector<Passage>> rows(size_t(contents.size()));
    const BatchOptions& batch = options.batch;
    const std::vector<uint8_t> present = for_each_row_pair(
        queries, one_query, contents, batch.threads,
        [&](uint64_t row, std::string_view query, std::string_view content) {
            std::vector<Passage> passages = select_passages(query, content, batch.window_size, batch.stride,
                                                            batch.language, options.top_k, options.overlap);
            convert_passage_offsets(content, options.unit, passages);
            if (options.by_position) {
                // Whole passages are swapped, so score and matches stay with their span.
                std::sort(passages.begin(), passages.end(),
                          [](const Passage& a, const Passage& b) { return a.span.start < b.span.start; });
            }
            rows[size_t(row)] = std::move(passages);
        });
    return PassageColumn(rows, present);
}

}  // namespace snippet::columns
