#include "base/keyed_hash.hpp"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <iterator>
#include <random>

#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__) && __has_include(<sys/random.h>)
#include <sys/random.h>
#define SNIPPET_HAVE_GETRANDOM 1
#endif

namespace snippet {

namespace {

// Zero means "not drawn yet"; a drawn seed is made odd.
std::atomic<uint64_t> process_seed{0};
// The key spread from the seed, kept so that a call does not spread it again: a pure function of
// the seed, so threads that race to store it store the same words, and `key_spread` is set only
// after them.
std::atomic<uint64_t> key_words[4] = {0, 0, 0, 0};
std::atomic<bool> key_spread{false};

bool read_all(int fd, char* out, size_t size) {
    while (size > 0) {
        const ssize_t got = ::read(fd, out, size);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        out += got;
        size -= size_t(got);
    }
    return true;
}

bool seed_from_os(uint64_t& seed) {
    char* out = reinterpret_cast<char*>(&seed);
#ifdef SNIPPET_HAVE_GETRANDOM
    if (::getrandom(out, sizeof(seed), 0) == ssize_t(sizeof(seed))) return true;
#endif
    const int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool read = read_all(fd, out, sizeof(seed));
    ::close(fd);
    return read;
}

uint64_t draw_seed() {
    uint64_t seed = 0;
    if (!seed_from_os(seed)) {
        // No OS source (a sandbox without /dev): the library's own device, else the clock.
        try {
            std::random_device device;
            seed = (uint64_t(device()) << 32) ^ device();
        } catch (...) {
            seed = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count());
        }
    }
    return seed | 1;
}

// One step of a 64-bit mixing generator: spreads one seed into independent-looking words.
uint64_t next_key_word(uint64_t& state) {
    state += 0x9E3779B97F4A7C15ULL;
    uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

HashKey process_hash_key() {
    HashKey key{};
    static_assert(std::size(key_words) == std::size(key.words));
    if (key_spread.load(std::memory_order_acquire)) [[likely]] {
        for (size_t i = 0; i < std::size(key.words); ++i) key.words[i] = key_words[i].load(std::memory_order_relaxed);
        return key;
    }
    uint64_t seed = process_seed.load(std::memory_order_relaxed);
    if (seed == 0) [[unlikely]] {
        const uint64_t drawn = draw_seed();
        // The first store wins; a thread that lost the race takes the winner's seed.
        seed = process_seed.compare_exchange_strong(seed, drawn, std::memory_order_relaxed) ? drawn : seed;
    }
    for (uint64_t& word : key.words) word = next_key_word(seed);
    for (size_t i = 0; i < std::size(key.words); ++i) key_words[i].store(key.words[i], std::memory_order_relaxed);
    key_spread.store(true, std::memory_order_release);
    return key;
}

}  // namespace snippet
