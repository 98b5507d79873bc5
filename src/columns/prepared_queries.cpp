#include "columns/prepared_queries.hpp"

#include <functional>
#include <unordered_map>

#include "columns/utf8_check.hpp"

namespace snippet::columns {

namespace {

struct ViewKey {
    const char* data;
    uint64_t size;
    friend bool operator==(const ViewKey&, const ViewKey&) = default;
};

// Pointers into the producer's buffers, not the caller's words: a plain hash is enough.
struct ViewKeyHash {
    size_t operator()(const ViewKey& key) const noexcept {
        return std::hash<const char*>{}(key.data) ^ (std::hash<uint64_t>{}(key.size) << 1);
    }
};

}  // namespace

PreparedQueries::PreparedQueries(const TextColumn& queries, bool one_query, Language language) {
    if (one_query) {
        if (queries.size() == 1 && !queries[0].is_null()) {
            indexes_.push_back(std::make_unique<QueryIndex>(index_query(queries[0].view(), language)));
        }
        return;
    }
    if (!queries.has_dictionary_rows() || queries.size() == 0) return;
    std::unordered_map<ViewKey, uint32_t, ViewKeyHash> values;
    row_index_.assign(size_t(queries.size()), NONE);
    for (uint64_t row = 0; row < queries.size(); ++row) {
        const TextRow& query = queries[row];
        if (query.is_null()) continue;
        const auto [found, added] = values.try_emplace(ViewKey{query.data, query.size}, uint32_t(values.size()));
        row_index_[size_t(row)] = found->second;
        if (values.size() * MIN_ROWS_PER_VALUE > queries.size()) {
            // Too many distinct values: each row analyses its own query.
            row_index_.clear();
            return;
        }
    }
    // The values are analysed only now, when it is known that they repeat. The analysis trusts its
    // text to be UTF-8, so a value that is not is left out (its rows, should any be computed, would
    // analyse their own; the batch refuses the column before that, naming the first such row).
    std::vector<TextRow> by_id(values.size());
    for (const auto& [key, id] : values) by_id[id] = TextRow{key.data, key.size};
    for (const TextRow& value : by_id) {
        const bool valid = !queries.needs_utf8_check() || first_invalid_utf8(value.view()) == value.size;
        indexes_.push_back(valid ? std::make_unique<QueryIndex>(index_query(value.view(), language)) : nullptr);
    }
}

}  // namespace snippet::columns
