// CodePointInversionList: a set of code points as a sorted list of range boundaries.
//
// The list is a strictly increasing sequence of entries c0 < c1 < ... < c(2n-1); the set is the
// union of the half-open ranges [c(2k), c(2k+1)). Each entry is stored in 3 bytes, unsigned
// little-endian (ENTRY_BYTES), which is enough for any code point and for the end marker 0x110000,
// and keeps the generated tables a quarter smaller than 32-bit entries.
//
// contains is a binary search, about log2(size) entry reads; ranges() yields the inclusive
// (first, last) pairs in order without allocating. The structure only views a constant byte array
// (generated data in the module image); any number of threads may read it at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <span>

#include "base/internal_error.hpp"

namespace snippet {

inline constexpr const char* INVERSION_LIST_INDEX_MESSAGE = "index out of bounds: inversion list entry";

// One range of a set, inclusive at both ends.
struct CodePointInclusiveRange {
    char32_t first;
    char32_t last;

    friend constexpr bool operator==(const CodePointInclusiveRange&, const CodePointInclusiveRange&) = default;
};

struct CodePointInversionList {
    static constexpr size_t ENTRY_BYTES = 3;

    std::span<const uint8_t> bytes;

    constexpr size_t size() const { return bytes.size() / ENTRY_BYTES; }

    // Entry i; an index past the end is an internal error (a list of odd length read as pairs).
    constexpr char32_t entry(size_t i) const {
        if (i >= size()) raise_internal_error(INVERSION_LIST_INDEX_MESSAGE);
        return entry_unchecked(i);
    }

    constexpr char32_t entry_unchecked(size_t i) const {
        const uint8_t* p = bytes.data() + i * ENTRY_BYTES;
        return char32_t{p[0]} | char32_t{p[1]} << 8 | char32_t{p[2]} << 16;
    }

    // Membership from the position of c among the entries: an entry equal to c is a member
    // exactly when it starts a range (even position); otherwise, with i entries below c, c lies
    // inside a range exactly when i is odd and the list goes on after it.
    constexpr bool contains(char32_t c) const {
        size_t below = 0;  // entries < c
        size_t count = size();
        while (count > 0) {
            const size_t half = count / 2;
            if (entry_unchecked(below + half) < c) {
                below += half + 1;
                count -= half + 1;
            } else {
                count = half;
            }
        }
        if (below < size() && entry_unchecked(below) == c) return below % 2 == 0;
        return below % 2 == 1 && below < size();
    }

    // The ranges as inclusive pairs, for (CodePointInclusiveRange r : list.ranges()).
    class RangeView {
    public:
        class iterator {
        public:
            using value_type = CodePointInclusiveRange;
            using difference_type = std::ptrdiff_t;

            constexpr iterator() = default;
            constexpr iterator(const CodePointInversionList* list, size_t pair) : list_(list), pair_(pair) {}
            constexpr CodePointInclusiveRange operator*() const {
                return {list_->entry(2 * pair_), list_->entry(2 * pair_ + 1) - 1};
            }
            constexpr iterator& operator++() {
                ++pair_;
                return *this;
            }
            constexpr iterator operator++(int) {
                iterator old = *this;
                ++pair_;
                return old;
            }
            friend constexpr bool operator==(const iterator& a, const iterator& b) { return a.pair_ == b.pair_; }

        private:
            const CodePointInversionList* list_ = nullptr;
            size_t pair_ = 0;
        };

        constexpr explicit RangeView(const CodePointInversionList* list) : list_(list) {}
        constexpr iterator begin() const { return {list_, 0}; }
        // An odd last entry counts as a pair, so that reading it reports the missing end.
        constexpr iterator end() const { return {list_, (list_->size() + 1) / 2}; }
        constexpr size_t size() const { return (list_->size() + 1) / 2; }

    private:
        const CodePointInversionList* list_;
    };

    constexpr RangeView ranges() const { return RangeView(this); }
};

}  // namespace snippet
