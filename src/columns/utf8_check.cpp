#include "columns/utf8_check.hpp"

#include <algorithm>
#include <array>

#include "base/packed_bytes.hpp"
#include "base/utf8.hpp"

namespace snippet::columns {

namespace {

// The check is a finite automaton over byte classes: each byte moves the state by one table read,
// with no branch on the byte's value. The classes split the bytes where the table of well-formed
// sequences draws its limits.
enum ByteClass : uint8_t {
    ASCII,             // 00..7F
    CONTINUATION_LOW,  // 80..8F
    CONTINUATION_MID,  // 90..9F
    CONTINUATION_HIGH, // A0..BF
    NEVER,             // C0..C1, F5..FF: in no well-formed sequence
    LEAD_2,            // C2..DF
    LEAD_3_E0,         // E0: the second byte is A0..BF (no overlong forms)
    LEAD_3,            // E1..EC, EE..EF
    LEAD_3_ED,         // ED: the second byte is 80..9F (no surrogates)
    LEAD_4_F0,         // F0: the second byte is 90..BF (no overlong forms)
    LEAD_4,            // F1..F3
    LEAD_4_F4,         // F4: the second byte is 80..8F (nothing above U+10FFFF)
    CLASS_COUNT,
};

// What is still expected: nothing (between sequences), any continuation byte (1, 2 or 3 more),
// or the restricted second byte after one of the four special leads.
enum State : uint8_t {
    BETWEEN,
    REJECTED,
    NEED_1,
    NEED_2,
    NEED_3,
    AFTER_E0,
    AFTER_ED,
    AFTER_F0,
    AFTER_F4,
    STATE_COUNT,
};

constexpr std::array<uint8_t, 256> make_classes() {
    std::array<uint8_t, 256> classes{};
    for (unsigned b = 0; b < 256; ++b) {
        uint8_t c = NEVER;
        if (b < utf8::CONTINUATION_FIRST) c = ASCII;
        else if (b < 0x90) c = CONTINUATION_LOW;
        else if (b < 0xA0) c = CONTINUATION_MID;
        else if (b < utf8::TWO_BYTE_LEAD_FIRST) c = CONTINUATION_HIGH;
        else if (b >= 0xC2 && b <= 0xDF) c = LEAD_2;
        else if (b == utf8::THREE_BYTE_LEAD_FIRST) c = LEAD_3_E0;
        else if (b == 0xED) c = LEAD_3_ED;
        else if (b >= 0xE1 && b <= 0xEF) c = LEAD_3;
        else if (b == utf8::FOUR_BYTE_LEAD_FIRST) c = LEAD_4_F0;
        else if (b >= 0xF1 && b <= 0xF3) c = LEAD_4;
        else if (b == 0xF4) c = LEAD_4_F4;
        classes[b] = c;
    }
    return classes;
}

constexpr std::array<std::array<uint8_t, CLASS_COUNT>, STATE_COUNT> make_transitions() {
    std::array<std::array<uint8_t, CLASS_COUNT>, STATE_COUNT> next{};
    for (auto& row : next) row.fill(REJECTED);
    next[BETWEEN][ASCII] = BETWEEN;
    next[BETWEEN][LEAD_2] = NEED_1;
    next[BETWEEN][LEAD_3_E0] = AFTER_E0;
    next[BETWEEN][LEAD_3] = NEED_2;
    next[BETWEEN][LEAD_3_ED] = AFTER_ED;
    next[BETWEEN][LEAD_4_F0] = AFTER_F0;
    next[BETWEEN][LEAD_4] = NEED_3;
    next[BETWEEN][LEAD_4_F4] = AFTER_F4;
    for (const uint8_t c : {CONTINUATION_LOW, CONTINUATION_MID, CONTINUATION_HIGH}) {
        next[NEED_1][c] = BETWEEN;
        next[NEED_2][c] = NEED_1;
        next[NEED_3][c] = NEED_2;
    }
    next[AFTER_E0][CONTINUATION_HIGH] = NEED_1;
    next[AFTER_ED][CONTINUATION_LOW] = NEED_1;
    next[AFTER_ED][CONTINUATION_MID] = NEED_1;
    next[AFTER_F0][CONTINUATION_MID] = NEED_2;
    next[AFTER_F0][CONTINUATION_HIGH] = NEED_2;
    next[AFTER_F4][CONTINUATION_LOW] = NEED_2;
    return next;
}

constexpr std::array<uint8_t, 256> CLASSES = make_classes();
constexpr std::array<std::array<uint8_t, CLASS_COUNT>, STATE_COUNT> TRANSITIONS = make_transitions();

// The same automaton packed for speed: a state is a bit offset (STATE_BITS per state) into a
// 64-bit row per byte value, and the row holds, at each state's offset, the offset of the next
// state. One load (which does not wait for the state) and one shift per byte; the bits above the
// low STATE_BITS are left from the row and ignored.
constexpr unsigned STATE_BITS = 6;
constexpr uint64_t STATE_MASK = (uint64_t(1) << STATE_BITS) - 1;
static_assert(STATE_COUNT * STATE_BITS <= 64);

constexpr std::array<uint64_t, 256> make_shift_rows() {
    std::array<uint64_t, 256> rows{};
    for (unsigned b = 0; b < 256; ++b) {
        for (unsigned state = 0; state < STATE_COUNT; ++state) {
            rows[b] |= uint64_t(TRANSITIONS[state][CLASSES[b]] * STATE_BITS) << (state * STATE_BITS);
        }
    }
    return rows;
}

constexpr std::array<uint64_t, 256> SHIFT_ROWS = make_shift_rows();
constexpr uint64_t BETWEEN_OFFSET = BETWEEN * STATE_BITS;

// Where the first bad sequence starts: one state step per byte, remembering each start.
uint64_t locate_invalid(const uint8_t* p, uint64_t n) {
    uint8_t state = BETWEEN;
    uint64_t sequence_start = 0;
    for (uint64_t i = 0; i < n; ++i) {
        if (state == BETWEEN) sequence_start = i;
        state = TRANSITIONS[state][CLASSES[p[i]]];
        if (state == REJECTED) return sequence_start;
    }
    return state == BETWEEN ? n : sequence_start;
}

// The automaton over [i, end) from `state`, with eight ASCII bytes at a time skipped between
// sequences; returns the state at end.
uint64_t run_automaton(const char* text, uint64_t i, uint64_t end, uint64_t state) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    while (i < end) {
        if ((state & STATE_MASK) == BETWEEN_OFFSET && end - i >= packed_bytes::WORD_BYTES &&
            (packed_bytes::load(text + i) & packed_bytes::HIGH_BITS) == 0) {
            i += packed_bytes::WORD_BYTES;
            continue;
        }
        // A word's worth of steps before the next look for ASCII.
        const uint64_t stop = end - i < packed_bytes::WORD_BYTES ? end : i + packed_bytes::WORD_BYTES;
        // Only the low STATE_BITS of the state count: the shift's own count masking (x86 takes the
        // count modulo 64) drops the rest, so the mask costs nothing in the loop.
        for (; i < stop; ++i) state = SHIFT_ROWS[p[i]] >> (state & STATE_MASK);
    }
    return state;
}

// One automaton is a chain of dependent loads, about one byte per load latency outside ASCII. A
// long text is cut into STREAMS pieces, each starting at a byte that is not a continuation byte,
// and the pieces run side by side so that their chains overlap. The cut is exact: a text is well
// formed if and only if every piece is, since a well-formed text has a sequence start at each such
// byte and well-formed pieces joined are well formed.
constexpr unsigned STREAMS = 4;
constexpr uint64_t STREAM_STEP_BYTES = packed_bytes::WORD_BYTES;
// Below this a text is one piece: the cutting and the four tails would cost more than they save.
constexpr uint64_t MIN_STREAM_BYTES = 16 * STREAM_STEP_BYTES;

bool pieces_well_formed(const char* text, uint64_t n) {
    const auto* p = reinterpret_cast<const uint8_t*>(text);
    std::array<uint64_t, STREAMS + 1> cut{};
    cut[STREAMS] = n;
    for (unsigned k = 1; k < STREAMS; ++k) {
        uint64_t at = std::max(cut[k - 1], n / STREAMS * k);
        while (at < n && utf8::is_continuation(p[at])) ++at;
        cut[k] = at;
    }
    std::array<uint64_t, STREAMS> at{};
    std::array<uint64_t, STREAMS> state{};
    uint64_t shortest = n;
    for (unsigned k = 0; k < STREAMS; ++k) {
        at[k] = cut[k];
        state[k] = BETWEEN_OFFSET;
        shortest = std::min(shortest, cut[k + 1] - cut[k]);
    }
    // Every piece takes STREAM_STEP_BYTES per round, skipped as ASCII between sequences or stepped
    // through, while the shortest piece has a round left; each then finishes alone.
    // Zero when piece k is between sequences and its next word is ASCII, to be skipped.
    const auto must_step = [&](unsigned k) {
        return ((state[k] & STATE_MASK) ^ BETWEEN_OFFSET) | (packed_bytes::load(text + at[k]) & packed_bytes::HIGH_BITS);
    };
    for (uint64_t round = shortest / STREAM_STEP_BYTES; round > 0; --round) {
        for (unsigned k = 0; k < STREAMS; ++k) {
            const uint64_t i = at[k];
            if (must_step(k) != 0) {
                uint64_t s = state[k];
                for (uint64_t j = i; j < i + STREAM_STEP_BYTES; ++j) s = SHIFT_ROWS[p[j]] >> (s & STATE_MASK);
                state[k] = s;
            }
            at[k] = i + STREAM_STEP_BYTES;
        }
    }
    bool well_formed = true;
    for (unsigned k = 0; k < STREAMS; ++k) {
        well_formed &= (run_automaton(text, at[k], cut[k + 1], state[k]) & STATE_MASK) == BETWEEN_OFFSET;
    }
    return well_formed;
}

}  // namespace

// Rejection is a state that never leaves, so the pass needs no test per byte: the final states say
// whether the text is well formed, and only a text that is not is walked again to find where.
uint64_t first_invalid_utf8(std::string_view text) {
    const uint64_t n = text.size();
    const bool well_formed = n < MIN_STREAM_BYTES
                                 ? (run_automaton(text.data(), 0, n, BETWEEN_OFFSET) & STATE_MASK) == BETWEEN_OFFSET
                                 : pieces_well_formed(text.data(), n);
    return well_formed ? n : locate_invalid(reinterpret_cast<const uint8_t*>(text.data()), n);
}

}  // namespace snippet::columns
