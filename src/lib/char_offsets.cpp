/*
 * Picks the winning window from its scores and converts byte ranges to character ranges by
 * counting scalar values, raising an internal error on an empty score list or a range outside the
 * content.
 */
#include "lib/char_offsets.hpp"

#include "base/internal_error.hpp"
#include "base/utf8.hpp"

namespace snippet {

uint64_t best_window_index(std::span<const double> scores) {
    if (scores.empty()) raise_internal_error("internal error: no window to choose from");
    uint64_t best = 0;
    for (uint64_t w = 1; w < scores.size(); ++w) {
        if (scores[w] > scores[best]) best = w;
    }
    return best;
}

CharSpan whole_content_span(std::string_view content) {
    return CharSpan{0, utf8::count_scalar_values(content)};
}

CharSpan byte_range_char_span(std::string_view content, ByteSpan bytes) {
    // Ordering is tested too, as the unsigned bytes.end - bytes.start below would wrap for a
    // reversed range.
    if (bytes.start > bytes.end || bytes.end > content.size()) {
        raise_internal_error("internal error: window bytes outside the content");
    }
    const uint64_t start = utf8::count_scalar_values(content.substr(0, bytes.start));
    const uint64_t length = utf8::count_scalar_values(content.substr(bytes.start, bytes.end - bytes.start));
    // For "é ab" and bytes 3 to 5, the prefix counts 2 and the window 2, giving (2, 4).
    return CharSpan{start, start + length};
}

}  // namespace snippet
