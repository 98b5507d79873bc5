#include "lib/char_offsets.hpp"

#include <algorithm>

#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "uax29/word/ascii_run_scanner.hpp"

namespace snippet {

#if SNIPPET_VECTOR_RUN_SCAN
namespace {

constexpr size_t VECTOR_BYTES = sizeof(__m128i);
// A continuation byte, 0x80..0xBF, is -128..-65 as a signed byte: below the signed value of the
// first two-byte lead, 0xC0.
constexpr char FIRST_LEAD_AS_SIGNED = char(utf8::TWO_BYTE_LEAD_FIRST);
// A byte lane of the running count takes one per step, so it is summed out before it wraps.
constexpr size_t STEPS_PER_SUM = UINT8_MAX;

}  // namespace

uint64_t count_characters(std::string_view text) {
    const char* const p = text.data();
    const size_t n = text.size();
    const __m128i lead_limit = _mm_set1_epi8(FIRST_LEAD_AS_SIGNED);
    const __m128i zero = _mm_setzero_si128();
    uint64_t continuation = 0;
    size_t i = 0;
    while (n - i >= VECTOR_BYTES) {
        const size_t steps = std::min((n - i) / VECTOR_BYTES, STEPS_PER_SUM);
        __m128i lanes = zero;
        for (size_t s = 0; s < steps; ++s, i += VECTOR_BYTES) {
            const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + i));
            // A compare's true lanes are -1: subtracting them counts.
            lanes = _mm_sub_epi8(lanes, _mm_cmplt_epi8(bytes, lead_limit));
        }
        const __m128i sums = _mm_sad_epu8(lanes, zero);
        continuation += uint64_t(_mm_cvtsi128_si64(sums)) + uint64_t(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sums, sums)));
    }
    return (i - continuation) + utf8::count_scalar_values(text.substr(i));
}
#else
uint64_t count_characters(std::string_view text) { return utf8::count_scalar_values(text); }
#endif

uint64_t best_window_index(std::span<const double> scores) {
    if (scores.empty()) raise_internal_error("internal error: no window to choose from");
    uint64_t best = 0;
    for (uint64_t w = 1; w < scores.size(); ++w) {
        if (scores[w] > scores[best]) best = w;
    }
    return best;
}

CharSpan whole_content_span(std::string_view content) {
    return CharSpan{0, count_characters(content)};
}

CharSpan byte_range_char_span(std::string_view content, ByteSpan bytes) {
    if (bytes.start > bytes.end || bytes.end > content.size()) {
        raise_internal_error("internal error: window bytes outside the content");
    }
    const uint64_t start = count_characters(content.substr(0, bytes.start));
    const uint64_t length = count_characters(content.substr(bytes.start, bytes.end - bytes.start));
    return CharSpan{start, start + length};
}

}  // namespace snippet
