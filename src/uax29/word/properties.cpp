#include "uax29/word/properties.hpp"

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <optional>
#include <vector>

#include "base/utf8.hpp"

namespace snippet {

namespace {

std::atomic<uint64_t> build_count{0};

template <typename List>
void append_ranges(const List& list, std::vector<WordLikeRange>& out) {
    for (const CodePointInclusiveRange r : list.ranges()) out.push_back({r.first, r.last});
}

// Walks a trie range by range from U+0000, joining neighbouring ranges on which `wanted` agrees,
// and appends every joined run that is wanted.
template <typename Value, typename Wanted>
void append_trie_runs(const CodePointTrie<Value>& trie, Wanted wanted, std::vector<WordLikeRange>& out) {
    std::optional<WordLikeRange> run;
    bool run_wanted = false;
    char32_t next = 0;
    while (const std::optional<CodePointRange<Value>> r = trie.get_range(next)) {
        const bool is_wanted = wanted(r->value);
        if (run && is_wanted == run_wanted) {
            run->end = r->end;
        } else {
            if (run && run_wanted) out.push_back(*run);
            run = WordLikeRange{r->start, r->end};
            run_wanted = is_wanted;
        }
        next = r->end + 1;
    }
    if (run && run_wanted) out.push_back(*run);
}

std::span<const WordLikeRange> build_word_like_set() {
    build_count.fetch_add(1, std::memory_order_relaxed);
    std::vector<WordLikeRange> list;
    append_ranges(EMOJI_PICTOGRAPHIC, list);
    append_ranges(IDEOGRAPHIC, list);
    append_trie_runs(SCRIPT_TRIE, is_specific_script, list);
    append_trie_runs(GENERAL_CATEGORY_TRIE, [](uint8_t gc) { return gc == GENERAL_CATEGORY_OTHER_NUMBER; }, list);

    std::sort(list.begin(), list.end(), [](const WordLikeRange& a, const WordLikeRange& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    std::vector<WordLikeRange> merged;
    for (const WordLikeRange& r : list) {
        // uint64_t so that an end of U+10FFFF plus one cannot wrap.
        if (!merged.empty() && uint64_t{r.start} <= uint64_t{merged.back().end} + 1) {
            merged.back().end = std::max(merged.back().end, r.end);
        } else {
            merged.push_back(r);
        }
    }

    // Lives until the process ends: readers keep spans into it without any lifetime protocol.
    auto* ranges = new WordLikeRange[merged.size()];
    std::copy(merged.begin(), merged.end(), ranges);
    return {ranges, merged.size()};
}

}  // namespace

std::span<const WordLikeRange> WordLikeSet::ranges() const {
    static const std::span<const WordLikeRange> built = build_word_like_set();
    return built;
}

namespace {

// The position of the last range that starts at or below c (0 when c is below them all); the set
// is not empty.
size_t range_at_or_below(std::span<const WordLikeRange> set, char32_t c) {
    size_t base = 0;
    for (size_t size = set.size(); size > 1;) {
        const size_t half = size / 2;
        if (c >= set[base + half].start) base += half;
        size -= half;
    }
    return base;
}

}  // namespace

bool WordLikeSet::contains(char32_t c) const {
    const std::span<const WordLikeRange> set = ranges();
    if (set.empty()) return false;
    const WordLikeRange& found = set[range_at_or_below(set, c)];
    return found.start <= c && c <= found.end;
}

WordLikeSpan WordLikeSet::span_of(char32_t c) const {
    const std::span<const WordLikeRange> set = ranges();
    if (set.empty()) return {{0, utf8::MAX_CODE_POINT}, false};
    const size_t base = range_at_or_below(set, c);
    const WordLikeRange& found = set[base];
    if (c < found.start) return {{0, found.start - 1}, false};  // below the first range
    if (c <= found.end) return {found, true};
    // Between found and the next range (ranges are disjoint and not adjacent), or past the last.
    const uint32_t gap_end =
        base + 1 < set.size() ? set[base + 1].start - 1 : uint32_t(utf8::MAX_CODE_POINT);
    return {{found.end + 1, gap_end}, false};
}

namespace detail {

uint64_t word_like_set_build_count() { return build_count.load(std::memory_order_relaxed); }

}  // namespace detail

}  // namespace snippet
