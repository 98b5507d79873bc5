// Hashing keyed by a per-process secret, for the tables built from a caller's text.
//
// Query words come from the users of a search box. A table indexed by a fixed hash can be flooded:
// anyone who can read the source can compute many words that land in one run of slots, and every
// insert and every lookup then walks that run. The functions here mix a secret into every step,
// so that which words collide is unknown without the secret; only speed depends on it, never a
// result (tables compare the keys themselves).
//
// The secret is one 64-bit seed drawn once per process from the operating system's randomness
// (getrandom, else /dev/urandom, else std::random_device) by the first call of process_hash_key(),
// which spreads it into the four words of a HashKey. The seed lives in one atomic word, neither
// behind a lock nor in a function-local static with a guard: threads that race to fill it each
// draw a seed and the first store wins (a second draw is the whole cost of a race), and a process
// forked at any moment finds the word either empty or filled, never half-written or locked. A
// forked child keeps its parent's key. The four words are kept beside the seed (atomic words too,
// with a flag set after them), so that only the first calls spread it.
//
// The mixing step multiplies two 64-bit words into 128 bits and folds the halves (one
// multiplication instruction on 64-bit targets); hash_words mixes two words, hash_bytes any
// string, 16 bytes per step. Neither is a cryptographic hash: the aim is that no one who lacks the
// key can predict collisions, at the cost of a multiplication per 16 bytes.
//
// Thread-safety: pure functions of their arguments and the key, which never changes once set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace snippet {

struct HashKey {
    uint64_t words[4];
};

// The process's key; draws its seed on the first call.
HashKey process_hash_key();

namespace detail {

#ifdef __SIZEOF_INT128__
__extension__ typedef unsigned __int128 Product128;

inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
    const Product128 product = Product128(a) * b;
    return uint64_t(product) ^ uint64_t(product >> 64);
}
#else
// The same 128-bit product from four 32-bit ones, for compilers without a 128-bit type.
inline uint64_t fold_multiply(uint64_t a, uint64_t b) {
    constexpr uint64_t LOW = 0xFFFFFFFF;
    const uint64_t low_low = (a & LOW) * (b & LOW);
    const uint64_t high_low = (a >> 32) * (b & LOW);
    const uint64_t low_high = (a & LOW) * (b >> 32);
    const uint64_t high_high = (a >> 32) * (b >> 32);
    const uint64_t middle = (low_low >> 32) + (high_low & LOW) + low_high;
    const uint64_t low = (middle << 32) | (low_low & LOW);
    const uint64_t high = high_high + (high_low >> 32) + (middle >> 32);
    return low ^ high;
}
#endif

inline uint64_t load_word(const char* p) {
    uint64_t word;
    std::memcpy(&word, p, sizeof(word));
    return word;
}

}  // namespace detail

// A hash of the pair (a, b); a and b are not interchangeable.
inline uint64_t hash_words(const HashKey& key, uint64_t a, uint64_t b) {
    return detail::fold_multiply(detail::fold_multiply(a ^ key.words[0], b ^ key.words[1]) ^ key.words[2],
                                 key.words[3]);
}

// A hash of the bytes of `text`.
inline uint64_t hash_bytes(const HashKey& key, std::string_view text) {
    constexpr size_t STEP = 2 * sizeof(uint64_t);
    const char* p = text.data();
    size_t left = text.size();
    uint64_t state = key.words[2] ^ text.size();
    for (; left > STEP; left -= STEP, p += STEP) {
        state = detail::fold_multiply(detail::load_word(p) ^ key.words[0], detail::load_word(p + 8) ^ key.words[1] ^ state);
    }
    // The last 1 to 16 bytes, zero-padded (the length is already in the state).
    char tail[STEP] = {};
    std::memcpy(tail, p, left);
    state = detail::fold_multiply(detail::load_word(tail) ^ key.words[0], detail::load_word(tail + 8) ^ key.words[1] ^ state);
    return detail::fold_multiply(state ^ key.words[3], key.words[0] | 1);
}

}  // namespace snippet
