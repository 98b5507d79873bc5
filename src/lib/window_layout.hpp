// The windows of one content, and the byte offsets that place them in the text.
//
// A window is a run of window_size consecutive source tokens. Windows start at every multiple of
// the stride up to n - window_size and, when the stride does not land on it, once more at
// n - window_size, so that the last window ends at the last token. A content of at most
// window_size tokens is one window starting at 0 (WindowLayout::whole).
//
// WindowLayout is that rule as arithmetic: a start is one multiplication, and no list of starts is
// stored. It is the one definition of the layout; everything that numbers windows asks it.
//
// WindowEdges keeps, while the tokens of a content go by and before their count is known, the
// bytes of every token that can start or end a window: the start of each token at a multiple of
// the stride, the end of each token at window_size - 1 plus a multiple of the stride, and the
// starts of the last window_size tokens (a ring), which hold the first token of the final window.
// It is asked for a window of the finished layout by the tokens the layout names, and refuses a
// token it did not keep, so the two agree by construction and not by numbering.
//
// Costs: WindowEdges works once per batch of tokens, not per token: a loop over the multiples of
// the stride inside the batch, and a copy of at most window_size starts into the ring. Memory per
// token: 16 / stride bytes of edges (plus vector growth) and the ring of 8 * min(window_size, n)
// bytes.
//
// Thread-safety: WindowLayout is an immutable value; WindowEdges is owned by one call.
#pragma once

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
    // The lowest window index whose start is at least `position`, or size() when none is.
    uint64_t first_starting_at(uint64_t position) const;

private:
    WindowLayout() = default;

    uint64_t window_size_ = 0;
    uint64_t stride_ = 0;
    uint64_t last_ = 0;     // token_count - window_size, the start of the final window
    uint64_t stepped_ = 0;  // windows at multiples of the stride, 0 .. last_
    uint64_t size_ = 0;     // stepped_, plus one when the stride does not land on last_
};

// One token as WindowEdges reads it: its ordinal and its bytes (WordSegment has this shape).
template <typename Token>
concept EdgeToken = requires(const Token& token) {
    { token.index } -> std::convertible_to<uint64_t>;
    { token.span } -> std::convertible_to<ByteSpan>;
};

class WindowEdges {
public:
    WindowEdges(uint64_t window_size, uint64_t stride);

    // The next tokens, ordinals token_count() .. token_count() + tokens.size() - 1.
    template <EdgeToken Token>
    void add(std::span<const Token> tokens);

    uint64_t token_count() const { return token_count_; }
    // Byte range from the first token of window w of `layout` to the end of its last token;
    // `layout` must be the layout of the tokens added, with this window size and stride.
    ByteSpan window_bytes(const WindowLayout& layout, uint64_t w) const;

private:
    // In-place room for the edges of a small call (a few hundred words).
    static constexpr size_t SMALL_WINDOWS = 32;

    void grow_ring(size_t size);
    uint64_t start_of(uint64_t token) const;
    uint64_t end_of(uint64_t token) const;

    uint64_t window_size_;
    uint64_t stride_;
    uint64_t token_count_ = 0;
    SmallVector<uint64_t, SMALL_WINDOWS> starts_;  // of tokens 0, stride, 2 * stride, ...
    SmallVector<uint64_t, SMALL_WINDOWS> ends_;    // of tokens window_size - 1 + j * stride
    uint64_t next_start_ = 0;                      // the next token whose start is kept
    uint64_t next_end_;                            // the next token whose end is kept
    SmallVector<uint64_t, SMALL_WINDOWS> recent_;  // start of token t at t % window_size, the last window_size tokens
    uint64_t last_end_ = 0;                        // end of the last token
};

template <EdgeToken Token>
void WindowEdges::add(std::span<const Token> tokens) {
    if (tokens.empty()) return;
    const uint64_t first = token_count_;
    const uint64_t count = tokens.size();
    for (; next_start_ < first + count; next_start_ += stride_) {
        starts_.push_back(tokens[size_t(next_start_ - first)].span.start);
    }
    for (; next_end_ < first + count; next_end_ += stride_) {
        ends_.push_back(tokens[size_t(next_end_ - first)].span.end);
    }
    // The ring holds min(window_size, tokens so far) starts; only the last window_size tokens of
    // the batch can stay in it.
    const uint64_t seen = first + count;
    const uint64_t ring_size = seen < window_size_ ? seen : window_size_;
    if (recent_.size() < ring_size) grow_ring(size_t(ring_size));
    const uint64_t kept = count < window_size_ ? count : window_size_;
    uint64_t slot = (first + count - kept) % window_size_;
    for (uint64_t i = count - kept; i < count; ++i) {
        recent_[size_t(slot)] = tokens[size_t(i)].span.start;
        if (++slot == window_size_) slot = 0;
    }
    token_count_ = seen;
    last_end_ = tokens[size_t(count - 1)].span.end;
}

}  // namespace snippet
