#include "lib/window_layout.hpp"

#include <algorithm>

#include "base/internal_error.hpp"

namespace snippet {

WindowLayout::WindowLayout(uint64_t token_count, uint64_t window_size, uint64_t stride)
    : window_size_(window_size), stride_(stride) {
    if (window_size == 0 || stride == 0 || token_count <= window_size) {
        raise_internal_error("internal error: windows laid out without room for two of them");
    }
    last_ = token_count - window_size;
    stepped_ = last_ / stride + 1;
    size_ = stepped_ + (last_ % stride != 0 ? 1 : 0);
    // floor((2^64 - 1) / stride) + 1 is the ceiling of 2^64 / stride for every stride above 1.
    if (stride >= 2 && stride <= UINT32_MAX) reciprocal_ = UINT64_MAX / stride + 1;
}

WindowLayout WindowLayout::whole(uint64_t window_size) {
    if (window_size == 0) raise_internal_error("internal error: empty window");
    WindowLayout layout;
    layout.window_size_ = window_size;
    // Nonzero because first_starting_at divides by it.
    layout.stride_ = 1;
    layout.stepped_ = 1;
    layout.size_ = 1;
    return layout;
}

// Called only while the ring is not yet full, so nothing has wrapped and the copied starts keep
// their order.
void WindowEdges::grow_ring(size_t size) {
    // Geometric growth up to the window size: the ring is copied a logarithmic number of times.
    recent_.reserve(std::max(size, std::min(size_t(window_size_), 2 * recent_.capacity())));
    recent_.resize_for_overwrite(size);
}

ByteSpan WindowEdges::window_bytes(const WindowLayout& layout, uint64_t w) const {
    // The token_count_ test comes before the subtraction, which would otherwise wrap; it also
    // refuses a layout made by whole().
    if (layout.window_size() != window_size_ || layout.stride() != stride_ || token_count_ <= window_size_ ||
        layout[layout.size() - 1] != token_count_ - window_size_ || w >= layout.size()) {
        raise_internal_error("internal error: window outside the tokens seen");
    }
    if (w < layout.stepped_count()) {
        if (w >= starts_.size() || w >= ends_.size()) raise_internal_error("internal error: window edge not kept");
        return ByteSpan{starts_[size_t(w)], ends_[size_t(w)]};
    }
    // The final window: window_size tokens before the end, the oldest start of the full ring.
    return ByteSpan{recent_[size_t(ring_next_)], last_end_};
}

}  // namespace snippet
