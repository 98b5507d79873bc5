#include "analyze/lowercase.hpp"

#include <algorithm>
#include <cstddef>
#include <iterator>

#include "base/ascii_words.hpp"
#include "base/internal_error.hpp"
#include "base/utf8.hpp"
#include "generated/lowercase_data.hpp"

namespace snippet {
namespace {

namespace gen = generated;

// ---- The ASCII rule, per byte and per 64-bit word ------------------------------------------------

using ascii_words::ASCII_CASE_BIT;
using ascii_words::capital_bits;
using ascii_words::HIGH_BIT_BYTE;
using ascii_words::load;
using ascii_words::store;
using ascii_words::WORD_BYTES;

constexpr uint8_t CAPITAL_SPAN = 'Z' - 'A';  // a capital is 'A' + 0 .. 'A' + CAPITAL_SPAN

constexpr size_t WORDS_PER_BLOCK = 4;
constexpr size_t BLOCK_BYTES = WORDS_PER_BLOCK * WORD_BYTES;  // 32

constexpr uint8_t lower_byte(uint8_t byte) {
    return uint8_t(byte | (uint8_t(uint8_t(byte - 'A') <= CAPITAL_SPAN) * ASCII_CASE_BIT));
}

bool has_capital(std::string_view term) {
    const char* p = term.data();
    const size_t n = term.size();
    size_t i = 0;
    for (; i + WORD_BYTES <= n; i += WORD_BYTES) {
        if (capital_bits(load(p + i)) != 0) return true;
    }
    for (; i < n; ++i) {
        if (uint8_t(uint8_t(p[i]) - 'A') <= CAPITAL_SPAN) return true;
    }
    return false;
}

void lower_ascii_in_place(char* p, size_t n) {
    size_t i = 0;
    for (; i + BLOCK_BYTES <= n; i += BLOCK_BYTES) {
        for (size_t k = 0; k < WORDS_PER_BLOCK; ++k) {
            char* at = p + i + k * WORD_BYTES;
            store(at, ascii_words::lower(load(at)));
        }
    }
    for (; i + WORD_BYTES <= n; i += WORD_BYTES) store(p + i, ascii_words::lower(load(p + i)));
    for (; i < n; ++i) p[i] = char(lower_byte(uint8_t(p[i])));
}

// ---- The Unicode path ------------------------------------------------------------------------------

// Every character's lowercase form fits in the longest UTF-8 sequence there is.
constexpr size_t RESERVED_BYTES_PER_CHARACTER = utf8::encoded_length(utf8::MAX_CODE_POINT);
static_assert(gen::LOWERCASE_MAX_FORM_BYTES <= RESERVED_BYTES_PER_CHARACTER);

constexpr char32_t PLANE_LOW_MASK = (char32_t(1) << gen::LOWERCASE_PLANE_BITS) - 1;
static_assert(gen::LOWERCASE_TABLE_LAST >> gen::LOWERCASE_PLANE_BITS == gen::LOWERCASE_TABLE_PLANES - 1);
static_assert(std::size(gen::LOWERCASE_RANGE_PLANE_START) == gen::LOWERCASE_TABLE_PLANES + 1);
static_assert(std::size(gen::LOWERCASE_EXCEPTION_PLANE_START) == gen::LOWERCASE_TABLE_PLANES + 1);
static_assert(gen::LOWERCASE_EXCEPTION_UNITS == std::size(LowercaseMapping{}.code_points));
static_assert(gen::LOWERCASE_TABLE_FIRST >= HIGH_BIT_BYTE, "the ASCII rule must cover all of ASCII");

constexpr LowercaseMapping single(char32_t c) { return {1, {c, 0, 0}}; }

}  // namespace

LowercaseMapping lowercase_mapping(char32_t c) {
    if (c < gen::LOWERCASE_TABLE_FIRST) {
        return single(c < HIGH_BIT_BYTE ? char32_t(lower_byte(uint8_t(c))) : c);
    }
    if (c > gen::LOWERCASE_TABLE_LAST) return single(c);

    const unsigned plane = unsigned(c >> gen::LOWERCASE_PLANE_BITS);
    const char32_t plane_base = c & ~PLANE_LOW_MASK;
    const uint16_t low = uint16_t(c & PLANE_LOW_MASK);

    const gen::LowercaseRange* ranges_begin = gen::LOWERCASE_RANGES + gen::LOWERCASE_RANGE_PLANE_START[plane];
    const gen::LowercaseRange* ranges_end = gen::LOWERCASE_RANGES + gen::LOWERCASE_RANGE_PLANE_START[plane + 1];
    const gen::LowercaseRange* after = std::upper_bound(
        ranges_begin, ranges_end, low, [](uint16_t key, const gen::LowercaseRange& r) { return key < r.start; });
    if (after != ranges_begin) {
        const gen::LowercaseRange& range = after[-1];
        const unsigned offset = unsigned(low - range.start);
        if (offset <= range.extent && (offset & range.parity_mask) == 0) {
            return single(plane_base | uint16_t(low + range.delta));
        }
    }

    const gen::LowercaseException* exceptions_begin =
        gen::LOWERCASE_EXCEPTIONS + gen::LOWERCASE_EXCEPTION_PLANE_START[plane];
    const gen::LowercaseException* exceptions_end =
        gen::LOWERCASE_EXCEPTIONS + gen::LOWERCASE_EXCEPTION_PLANE_START[plane + 1];
    const gen::LowercaseException* found = std::lower_bound(
        exceptions_begin, exceptions_end, low, [](const gen::LowercaseException& e, uint16_t key) { return e.key < key; });
    if (found != exceptions_end && found->key == low) {
        LowercaseMapping mapping{0, {0, 0, 0}};
        for (uint16_t unit : found->units) {
            if (unit == 0) break;
            mapping.code_points[mapping.length++] = plane_base | unit;
        }
        return mapping;
    }
    return single(c);
}

void lowercase_term(std::string_view& term, std::string& scratch, bool ascii_only) {
    if (ascii_only && !has_capital(term)) return;

    const bool in_scratch = term.data() == scratch.data() && term.size() == scratch.size();
    if (!in_scratch) scratch.assign(term);

    if (ascii_only) {
        lower_ascii_in_place(scratch.data(), scratch.size());
        term = scratch;
        return;
    }

    const size_t original = scratch.size();
    const size_t reserved = RESERVED_BYTES_PER_CHARACTER * size_t(utf8::count_scalar_values(scratch));
    scratch.resize(original + reserved);

    auto* bytes = reinterpret_cast<uint8_t*>(scratch.data());
    uint8_t* out = bytes + original;
    size_t written = 0;
    for (size_t i = 0; i < original;) {
        const utf8::Decoded decoded = utf8::decode_unchecked(bytes + i);
        i += decoded.length;
        if (decoded.code_point < HIGH_BIT_BYTE) {
            out[written++] = lower_byte(uint8_t(decoded.code_point));
            continue;
        }
        const LowercaseMapping mapping = lowercase_mapping(decoded.code_point);
        for (uint8_t k = 0; k < mapping.length; ++k) written += utf8::encode(mapping.code_points[k], out + written);
    }
    if (written > reserved) raise_internal_error("lowercased output should not exceed reserved space");

    scratch.resize(original + written);
    scratch.erase(0, original);
    term = scratch;
}

}  // namespace snippet
