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
}

WindowLayout WindowLayout::whole(uint64_t window_size) {
    if (window_size == 0) raise_internal_error("internal error: empty window");
    WindowLayout layout;
    layout.window_size_ = window_size;
    layout.stride_ = 1;
    layout.stepped_ = 1;
    layout.size_ = 1;
    return layout;
}

uint64_t WindowLayout::first_starting_at(uint64_t position) const {
    if (position == 0) return 0;
    // The multiples of the stride below `position` are those of 0 .. (position - 1) / stride.
    const uint64_t multiple = (position - 1) / stride_ + 1;
    if (multiple < stepped_) return multiple;
    return position <= last_ ? stepped_ : size_;
}

WindowEdges::WindowEdges(uint64_t window_size, uint64_t stride)
    : window_size_(window_size), stride_(stride), next_end_(window_size - 1) {
    if (window_size == 0 || stride == 0) raise_internal_error("internal error: empty window or stride");
}

void WindowEdges::grow_ring(size_t size) {
    // Geometric growth up to the window size: the ring is copied a logarithmic number of times.
    recent_.reserve(std::max(size, std::min(size_t(window_size_), 2 * recent_.capacity())));
    recent_.resize_for_overwrite(size);
}

uint64_t WindowEdges::start_of(uint64_t token) const {
    if (token % stride_ == 0 && token / stride_ < starts_.size()) return starts_[size_t(token / stride_)];
    if (token < token_count_ && token_count_ - token <= recent_.size()) return recent_[size_t(token % window_size_)];
    raise_internal_error("internal error: window start not recorded");
}

uint64_t WindowEdges::end_of(uint64_t token) const {
    if (token + 1 >= window_size_) {
        const uint64_t from_first_end = token + 1 - window_size_;
        if (from_first_end % stride_ == 0 && from_first_end / stride_ < ends_.size()) {
            return ends_[size_t(from_first_end / stride_)];
        }
    }
    if (token + 1 == token_count_) return last_end_;
    raise_internal_error("internal error: window end not recorded");
}

ByteSpan WindowEdges::window_bytes(const WindowLayout& layout, uint64_t w) const {
    if (w >= layout.size() || layout.window_size() != window_size_ || layout.stride() != stride_) {
        raise_internal_error("internal error: window outside the layout");
    }
    const uint64_t first = layout[w];
    return ByteSpan{start_of(first), end_of(first + window_size_ - 1)};
}

}  // namespace snippet
