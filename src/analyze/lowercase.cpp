#include "analyze/lowercase.hpp"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstring>
#include <iterator>

#include "base/internal_error.hpp"
#include "base/packed_bytes.hpp"
#include "base/utf8.hpp"
#include "generated/lowercase_data.hpp"

namespace snippet {
namespace {

namespace gen = generated;

// ---- The ASCII rule, per byte and per 64-bit word ------------------------------------------------

using packed_bytes::ASCII_CASE_BIT;
using packed_bytes::capital_bits;
using packed_bytes::HIGH_BIT_BYTE;
using packed_bytes::load;
using packed_bytes::store;
using packed_bytes::WORD_BYTES;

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
            store(at, packed_bytes::lower(load(at)));
        }
    }
    for (; i + WORD_BYTES <= n; i += WORD_BYTES) store(p + i, packed_bytes::lower(load(p + i)));
    for (; i < n; ++i) p[i] = char(lower_byte(uint8_t(p[i])));
}

// ---- Short copies ---------------------------------------------------------------------------------

// Terms are short, and a library copy costs more in dispatch than in bytes; up to this many bytes
// the copy is done here with at most four 8-byte words.
constexpr size_t SHORT_COPY_BYTES = 4 * WORD_BYTES;
constexpr size_t HALF_WORD_BYTES = WORD_BYTES / 2;

inline uint32_t load_half(const char* p) {
    uint32_t half;
    std::memcpy(&half, p, HALF_WORD_BYTES);
    return half;
}

inline void store_half(char* p, uint32_t half) { std::memcpy(p, &half, HALF_WORD_BYTES); }

// memmove of n bytes. Every load comes before the first store, so the two ranges may overlap;
// the loads of one size class overlap each other to cover any n in the class.
inline void move_bytes(char* to, const char* from, size_t n) {
    if (n > SHORT_COPY_BYTES) {
        std::memmove(to, from, n);
    } else if (n > 2 * WORD_BYTES) {
        const uint64_t a = load(from), b = load(from + WORD_BYTES);
        const uint64_t c = load(from + n - 2 * WORD_BYTES), d = load(from + n - WORD_BYTES);
        store(to, a);
        store(to + WORD_BYTES, b);
        store(to + n - 2 * WORD_BYTES, c);
        store(to + n - WORD_BYTES, d);
    } else if (n >= WORD_BYTES) {
        const uint64_t a = load(from), b = load(from + n - WORD_BYTES);
        store(to, a);
        store(to + n - WORD_BYTES, b);
    } else if (n >= HALF_WORD_BYTES) {
        const uint32_t a = load_half(from), b = load_half(from + n - HALF_WORD_BYTES);
        store_half(to, a);
        store_half(to + n - HALF_WORD_BYTES, b);
    } else if (n > 0) {
        const char a = from[0], b = from[n / 2], c = from[n - 1];
        to[0] = a;
        to[n / 2] = b;
        to[n - 1] = c;
    }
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

// ---- Shortcuts of the Unicode path, read straight from the UTF-8 bytes ----------------------------

using utf8::CONTINUATION_BITS;
using utf8::CONTINUATION_PAYLOAD;
using utf8::THREE_BYTE_LEAD_PAYLOAD;
using utf8::TWO_BYTE_LEAD_PAYLOAD;
constexpr unsigned TWO_BYTE_LEAD_BITS = std::countr_one(TWO_BYTE_LEAD_PAYLOAD);
constexpr unsigned THREE_BYTE_LEAD_BITS = std::countr_one(THREE_BYTE_LEAD_PAYLOAD);
constexpr uint8_t TWO_BYTE_LEAD = utf8::TWO_BYTE_LEAD_FIRST;
constexpr uint8_t THREE_BYTE_LEAD = utf8::THREE_BYTE_LEAD_FIRST;
constexpr uint8_t FOUR_BYTE_LEAD = utf8::FOUR_BYTE_LEAD_FIRST;
static_assert(TWO_BYTE_LEAD == uint8_t(~0u << (TWO_BYTE_LEAD_BITS + 1)) &&
              THREE_BYTE_LEAD == uint8_t(~0u << (THREE_BYTE_LEAD_BITS + 1)) &&
              FOUR_BYTE_LEAD == uint8_t(~0u << THREE_BYTE_LEAD_BITS));
constexpr unsigned BITS_PER_BYTE = packed_bytes::BITS_PER_BYTE;
constexpr size_t TWO_BYTES = 2;
constexpr size_t THREE_BYTES = 3;

static_assert(gen::LOWERCASE_TWO_BYTE_FIRST == HIGH_BIT_BYTE);
static_assert(utf8::encoded_length(gen::LOWERCASE_TWO_BYTE_LAST) == TWO_BYTES);
static_assert(utf8::encoded_length(gen::LOWERCASE_TWO_BYTE_LAST + 1) == THREE_BYTES);
static_assert(gen::LOWERCASE_TWO_BYTE_LAST + 1 == char32_t(1) << (TWO_BYTE_LEAD_BITS + CONTINUATION_BITS));
static_assert(std::size(gen::LOWERCASE_TWO_BYTE_FORMS) ==
              gen::LOWERCASE_TWO_BYTE_LAST - gen::LOWERCASE_TWO_BYTE_FIRST + 1);
static_assert(gen::LOWERCASE_TWO_BYTE_GENERAL >> BITS_PER_BYTE < TWO_BYTE_LEAD,
              "the marker must not look like the bytes of a two-byte form");
// One 64-bit word per three-byte lead, one bit per first continuation byte.
static_assert(gen::LOWERCASE_BLOCK_BITS == CONTINUATION_BITS);
static_assert(std::size(gen::LOWERCASE_THREE_BYTE_CHANGING_BLOCKS) == size_t(1) << THREE_BYTE_LEAD_BITS);
static_assert(sizeof(gen::LOWERCASE_THREE_BYTE_CHANGING_BLOCKS[0]) * BITS_PER_BYTE == size_t(1) << CONTINUATION_BITS);

// The two UTF-8 bytes of a two-byte character's lowercase form, or the general-path marker.
inline uint16_t two_byte_form(uint8_t lead, uint8_t trail) {
    const unsigned code_point =
        unsigned(lead & TWO_BYTE_LEAD_PAYLOAD) << CONTINUATION_BITS | unsigned(trail & CONTINUATION_PAYLOAD);
    return gen::LOWERCASE_TWO_BYTE_FORMS[code_point - gen::LOWERCASE_TWO_BYTE_FIRST];
}

// False when no character of the 64-code-point block that the two bytes open has another form.
inline bool three_byte_block_may_change(uint8_t lead, uint8_t first_continuation) {
    return (gen::LOWERCASE_THREE_BYTE_CHANGING_BLOCKS[lead & THREE_BYTE_LEAD_PAYLOAD] >>
            (first_continuation & CONTINUATION_PAYLOAD)) & 1u;
}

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

bool lowercase_same_length(std::string_view term, char* out_chars) {
    // The form from the shortcut tables alone, when every character has one of the same length
    // there (ASCII, two-byte characters with a two-byte form, three-byte characters of blocks
    // without cased letters); false at the first character that would need the general lookup.
    const auto* bytes = reinterpret_cast<const uint8_t*>(term.data());
    auto* out = reinterpret_cast<uint8_t*>(out_chars);
    const size_t size = term.size();
    for (size_t i = 0; i < size;) {
        const uint8_t lead = bytes[i];
        if (lead < HIGH_BIT_BYTE) {
            out[i] = lower_byte(lead);
            ++i;
        } else if (lead < THREE_BYTE_LEAD) {
            const uint16_t form = two_byte_form(lead, bytes[i + 1]);
            if (form == gen::LOWERCASE_TWO_BYTE_GENERAL) return false;
            out[i] = uint8_t(form >> BITS_PER_BYTE);
            out[i + 1] = uint8_t(form);
            i += TWO_BYTES;
        } else if (lead < FOUR_BYTE_LEAD) {
            if (three_byte_block_may_change(lead, bytes[i + 1])) return false;
            std::memcpy(out + i, bytes + i, THREE_BYTES);
            i += THREE_BYTES;
        } else {
            return false;
        }
    }
    return true;
}

void lowercase_term(std::string_view& term, std::string& scratch, bool ascii_only) {
    if (ascii_only && !has_capital(term)) return;

    const bool in_scratch = term.data() == scratch.data() && term.size() == scratch.size();

    if (ascii_only) {
        if (!in_scratch) scratch.assign(term);
        lower_ascii_in_place(scratch.data(), scratch.size());
        term = scratch;
        return;
    }

    // The term followed by its reserved tail of zero bytes. A view is copied into the emptied
    // buffer after the one resize, which is cheaper for a short term than appending it first.
    const size_t original = term.size();
    const size_t reserved = RESERVED_BYTES_PER_CHARACTER * size_t(utf8::count_scalar_values(term));
    if (in_scratch) {
        scratch.resize(original + reserved);
    } else {
        scratch.clear();
        scratch.resize(original + reserved);
        move_bytes(scratch.data(), term.data(), original);
    }

    auto* bytes = reinterpret_cast<uint8_t*>(scratch.data());
    uint8_t* out = bytes + original;
    size_t written = 0;
    for (size_t i = 0; i < original;) {
        const uint8_t lead = bytes[i];
        if (lead < HIGH_BIT_BYTE) {
            out[written++] = lower_byte(lead);
            ++i;
            continue;
        }
        // Most characters of non-ASCII words are settled by one of the two shortcut tables without
        // decoding; the rest (U+0130, forms of another length, cased three-byte blocks, four-byte
        // characters) take the general lookup below.
        if (lead < THREE_BYTE_LEAD) {
            const uint16_t form = two_byte_form(lead, bytes[i + 1]);
            if (form != gen::LOWERCASE_TWO_BYTE_GENERAL) {
                out[written] = uint8_t(form >> BITS_PER_BYTE);
                out[written + 1] = uint8_t(form);
                written += TWO_BYTES;
                i += TWO_BYTES;
                continue;
            }
        } else if (lead < FOUR_BYTE_LEAD && !three_byte_block_may_change(lead, bytes[i + 1])) {
            std::memcpy(out + written, bytes + i, THREE_BYTES);
            written += THREE_BYTES;
            i += THREE_BYTES;
            continue;
        }
        const utf8::Decoded decoded = utf8::decode_unchecked(bytes + i);
        i += decoded.length;
        const LowercaseMapping mapping = lowercase_mapping(decoded.code_point);
        for (uint8_t k = 0; k < mapping.length; ++k) written += utf8::encode(mapping.code_points[k], out + written);
    }
    if (written > reserved) raise_internal_error("lowercased output should not exceed reserved space");

    // Dropping the original prefix.
    move_bytes(scratch.data(), scratch.data() + original, written);
    scratch.resize(written);
    term = scratch;
}

}  // namespace snippet
