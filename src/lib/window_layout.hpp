// The windows of one content, and the byte offsets that place them in the text.
//
// A window is a run of window_size consecutive source tokens. Windows start at every multiple of
// the stride up to n - window_size and, when the stride does not land on it, once more at
// n - window_size, so that the last window ends at the last token. A content of at most
// window_size tokens is one window starting at 0 (WindowLayout::whole).
//
// WindowLayout is that rule as arithmetic: a start is one multiplication, the first window at or
// after a position one multiplication by the stride's reciprocal (a division past 2^32 tokens), and
// no list of starts is stored. It is the one definition of the layout; everything that numbers
// windows asks it.
//
// WindowEdges is the layout seen from a stream of tokens whose count is known only at its end. It
// keeps the start of every token at a multiple of the stride (the first token of stepped window j
// is the j-th of them), the end of every token at window_size - 1 plus a multiple of the stride
// (the last token of stepped window j is the j-th of them), and the starts of the last
// window_size tokens in a ring, whose oldest entry is the first token of the final window. It is
// asked for a window of the finished layout, and refuses a layout that does not fit the tokens it
// saw.
//
// Costs: WindowEdges works once per batch of tokens, not per token: a loop over the multiples of
// the stride inside the batch, and a copy of at most window_size starts into the ring; no
// division. Memory per token: 16 / stride bytes of edges (plus vector growth) and the ring of
// 8 * min(window_size, n) bytes.
//
// Thread-safety: WindowLayout is an immutable value; WindowEdges is owned by one call.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <span>
#include <vector>

#include "base/small_vector.hpp"
#include "base/types.hpp"

namespace snippet {

class WindowLayout {
public:
    // The windows of token_count tokens. Requires token_count > window_size >= 1 and stride >= 1;
    // there are then at least two windows.
    WindowLayout(uint64_t token_count, uint64_t window_size, uint64_t stride);
    // The one window of a content of at most window_size tokens.
    static WindowLayout whole(uint64_t window_size);

    uint64_t size() const { return size_; }
    uint64_t window_size() const { return window_size_; }
    uint64_t stride() const { return stride_; }
    // The windows that start at a multiple of the stride, 0 .. stepped_count() - 1; a final
    // window may follow them.
    uint64_t stepped_count() const { return stepped_; }
    // The first token of window w < size().
    uint64_t operator[](uint64_t w) const { return w < stepped_ ? w * stride_ : last_; }
    // The lowest window index whose start is at least `position`, or size() when none is. Inline:
    // the scorer asks it at every run of windows.
    uint64_t first_starting_at(uint64_t position) const {
        if (position == 0) return 0;
        // The multiples of the stride below `position` are those of 0 .. (position - 1) / stride.
        const uint64_t multiple = divided_by_stride(position - 1) + 1;
        if (multiple < stepped_) return multiple;
        return position <= last_ ? stepped_ : size_;
    }

private:
    WindowLayout() = default;

    // n / stride. A 64-bit division takes tens of cycles, and the scorer waits on one per run of
    // windows; for n below 2^32 and a stride of 2 .. 2^32 - 1 the quotient is the high half of
    // n * reciprocal_, where reciprocal_ = ceil(2^64 / stride) = (2^64 + e) / stride, 0 <= e <
    // stride. That product over 2^64 is n / stride plus n * e / (stride * 2^64), which is below
    // 1 / stride because n * e < 2^64; and the fraction of n / stride is at most 1 - 1 / stride,
    // so the sum never reaches the next integer: the same quotient for every such n.
    uint64_t divided_by_stride(uint64_t n) const {
#ifdef __SIZEOF_INT128__
        if (reciprocal_ != 0 && n <= UINT32_MAX) {
            __extension__ typedef unsigned __int128 Product;
            return uint64_t((Product(n) * reciprocal_) >> 64);
        }
#endif
        return n / stride_;
    }

    uint64_t window_size_ = 0;
    uint64_t stride_ = 0;
    uint64_t last_ = 0;     // token_count - window_size, the start of the final window
    uint64_t stepped_ = 0;  // windows at multiples of the stride, 0 .. last_
    uint64_t size_ = 0;     // stepped_, plus one when the stride does not land on last_
    uint64_t reciprocal_ = 0;  // ceil(2^64 / stride) for a stride of 2 .. 2^32 - 1, else 0
};

// One token as WindowEdges reads it: its bytes (WordSegment has them); its ordinal is its place
// among the tokens added.
template <typename Token>
concept EdgeToken = requires(const Token& token) {
    { token.span } -> std::convertible_to<ByteSpan>;
};

class WindowEdges {
public:
    // Requires window_size >= 1 and stride >= 1 (the scan's caller checks them).
    WindowEdges(uint64_t window_size, uint64_t stride)
        : window_size_(window_size), stride_(stride), next_end_(window_size - 1) {}

    // The next tokens, ordinals token_count() .. token_count() + tokens.size() - 1.
    template <EdgeToken Token>
    void add(std::span<const Token> tokens);

    uint64_t token_count() const { return token_count_; }
    // Byte range from the first token of window w of `layout` to the end of its last token;
    // `layout` must be the layout of the tokens added, with this window size and stride.
    ByteSpan window_bytes(const WindowLayout& layout, uint64_t w) const;

private:
    // In-place room for the edges of a small call (a few hundred words: a 2 KB text has about 35
    // window starts at the default stride).
    static constexpr size_t SMALL_WINDOWS = 64;
    // In-place room for the ring of a window of up to this many words (the usual window is 50).
    static constexpr size_t SMALL_RING = 64;

    void grow_ring(size_t size);
    // Appends edge_of(token) for the tokens next, next + stride, ... of the batch (numbered from
    // token_count()) to `edges`; returns the first such token past the batch. Room for a whole
    // batch is made once, so the loop only loads and stores.
    template <typename Token, typename EdgeOf>
    uint64_t keep_every_stride(std::span<const Token> tokens, uint64_t next, SmallVector<uint64_t, SMALL_WINDOWS>& edges,
                               EdgeOf edge_of) {
        const uint64_t end = token_count_ + tokens.size();
        if (next >= end) return next;
        const size_t size = edges.size();
        // Room for the edges this batch keeps, not for the whole batch: a small call's edges then
        // stay in the in-place storage.
        const size_t kept = size_t((end - 1 - next) / stride_ + 1);
        if (size + kept > edges.capacity()) edges.reserve(std::max(2 * edges.capacity(), size + kept));
        uint64_t* out = edges.data() + size;
        for (;;) {
            *out++ = edge_of(tokens[size_t(next - token_count_)]);
            if (end - next <= stride_) break;
            next += stride_;
        }
        edges.resize_for_overwrite(size_t(out - edges.data()));
        // Past the batch; saturated, so that no stride wraps round to an early token.
        return stride_ > UINT64_MAX - next ? UINT64_MAX : next + stride_;
    }

    uint64_t window_size_;
    uint64_t stride_;
    uint64_t token_count_ = 0;
    SmallVector<uint64_t, SMALL_WINDOWS> starts_;  // of tokens 0, stride, 2 * stride, ...
    SmallVector<uint64_t, SMALL_WINDOWS> ends_;    // of tokens window_size - 1 + j * stride
    uint64_t next_start_ = 0;                      // the next token whose start is kept
    uint64_t next_end_;                            // the next token whose end is kept
    // The starts of the last min(window_size, tokens) tokens in order, circularly: the next start
    // goes to slot ring_next_, which holds the oldest once the ring is full.
    SmallVector<uint64_t, SMALL_RING> recent_;
    uint64_t ring_next_ = 0;
    uint64_t last_end_ = 0;  // end of the last token
};

template <EdgeToken Token>
void WindowEdges::add(std::span<const Token> tokens) {
    if (tokens.empty()) return;
    const uint64_t first = token_count_;
    const uint64_t count = tokens.size();
    next_start_ = keep_every_stride(tokens, next_start_, starts_, [](const Token& token) { return token.span.start; });
    next_end_ = keep_every_stride(tokens, next_end_, ends_, [](const Token& token) { return token.span.end; });
    // The ring holds min(window_size, tokens so far) starts; only the last window_size tokens of
    // the batch can stay in it, and they are written in order from the next slot on, so the
    // order stays circular (older ones would only have been overwritten).
    const uint64_t seen = first + count;
    const uint64_t ring_size = seen < window_size_ ? seen : window_size_;
    if (recent_.size() < ring_size) {
        if (ring_size <= recent_.capacity()) {
            recent_.resize_for_overwrite(size_t(ring_size));
        } else {
            grow_ring(size_t(ring_size));
        }
    }
    // In at most two straight runs, the second from slot 0 on, so that the copy tests no slot for
    // the wrap.
    const uint64_t kept = count < ring_size ? count : ring_size;
    const uint64_t slot = ring_next_;
    const uint64_t before_wrap = std::min(kept, window_size_ - slot);
    const Token* from = tokens.data() + (count - kept);
    uint64_t* const ring = recent_.data();
    for (uint64_t i = 0; i < before_wrap; ++i) ring[size_t(slot + i)] = from[i].span.start;
    for (uint64_t i = before_wrap; i < kept; ++i) ring[size_t(i - before_wrap)] = from[i].span.start;
    ring_next_ = kept == before_wrap ? slot + kept : kept - before_wrap;
    if (ring_next_ == window_size_) ring_next_ = 0;
    token_count_ = seen;
    last_end_ = tokens[size_t(count - 1)].span.end;
}

}  // namespace snippet
