#include "analyze/stop_words.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "generated/short_stop_words_data.hpp"
#include "generated/stop_words_data.hpp"

namespace snippet {
namespace {

namespace gen = generated;

// ---- English, matched in code ---------------------------------------------------------------------

constexpr size_t ENGLISH_SHORTEST = 1;
constexpr size_t ENGLISH_LONGEST = 5;
// The words spelled out below; the generated data record the count of the reviewable list.
constexpr uint32_t ENGLISH_WORD_COUNT = 33;

constexpr unsigned ENGLISH = unsigned(Language::English);
static_assert(gen::STOP_WORD_SETS[ENGLISH].max_length == 0, "English has no generated set");
static_assert(gen::STOP_WORD_SETS[ENGLISH].entry_count == ENGLISH_WORD_COUNT,
              "data/stopwords/english.txt and the words below must agree");

// Whether the bytes after the first equal `tail`; the caller has fixed the length already.
bool tail_is(std::string_view term, std::string_view tail) {
    return std::memcmp(term.data() + 1, tail.data(), tail.size()) == 0;
}

// a an and are as at be but by for if in into is it no not of on or such that the their then there
// these they this to was will with
bool is_english_stop_word(std::string_view term) {
    // One unsigned comparison rejects the empty term and everything longer than "their".
    if (term.size() - ENGLISH_SHORTEST > ENGLISH_LONGEST - ENGLISH_SHORTEST) return false;
    const char first = term[0];
    switch (term.size()) {
        case 1:
            return first == 'a';
        case 2: {
            const char second = term[1];
            switch (first) {
                case 'a': return second == 'n' || second == 's' || second == 't';
                case 'b': return second == 'e' || second == 'y';
                case 'i': return second == 'f' || second == 'n' || second == 's' || second == 't';
                case 'n': return second == 'o';
                case 'o': return second == 'f' || second == 'n' || second == 'r';
                case 't': return second == 'o';
                default: return false;
            }
        }
        case 3:
            switch (first) {
                case 'a': return tail_is(term, "nd") || tail_is(term, "re");
                case 'b': return tail_is(term, "ut");
                case 'f': return tail_is(term, "or");
                case 'n': return tail_is(term, "ot");
                case 't': return tail_is(term, "he");
                case 'w': return tail_is(term, "as");
                default: return false;
            }
        case 4:
            switch (first) {
                case 'i': return tail_is(term, "nto");
                case 's': return tail_is(term, "uch");
                case 't':
                    return tail_is(term, "hat") || tail_is(term, "hen") || tail_is(term, "hey") || tail_is(term, "his");
                case 'w': return tail_is(term, "ill") || tail_is(term, "ith");
                default: return false;
            }
        case 5:
            return first == 't' && (tail_is(term, "heir") || tail_is(term, "here") || tail_is(term, "hese"));
        default:
            return false;
    }
}

// ---- The generated perfect-hash sets ----------------------------------------------------------------

static_assert(gen::STOP_WORD_SET_COUNT == unsigned(Language::Generic), "one set per Language before Generic");

// A set is present when it has a longest entry; comparing a table's address with nullptr would
// not be a constant expression under the sanitizers.
constexpr bool every_other_set_present() {
    for (unsigned value = 0; value < gen::STOP_WORD_SET_COUNT; ++value) {
        if (value != ENGLISH && gen::STOP_WORD_SETS[value].max_length == 0) return false;
    }
    return true;
}
static_assert(every_other_set_present());

// The generator's hash, byte for byte: seeded FNV-1a, then a multiply-xorshift finaliser that
// carries the influence of the last bytes up into the bucket bits.
uint64_t stop_word_hash(uint64_t seed, std::string_view term) {
    uint64_t h = gen::STOP_WORD_HASH_OFFSET_BASIS ^ seed;
    for (const char byte : term) h = (h ^ uint8_t(byte)) * gen::STOP_WORD_HASH_PRIME;
    h ^= h >> gen::STOP_WORD_HASH_FINAL_SHIFT;
    h *= gen::STOP_WORD_HASH_FINAL_MULTIPLIER;
    h ^= h >> gen::STOP_WORD_HASH_FINAL_SHIFT;
    return h;
}

bool contains(const gen::StopWordSet& set, std::string_view term) {
    // Empty slots have length 0, so the empty term must not reach the comparison.
    if (term.empty() || term.size() > set.max_length) return false;
    const uint64_t h = stop_word_hash(set.seed, term);
    const uint16_t displacement = set.displacements[h >> set.bucket_shift];
    const gen::StopWordSlot& slot = set.slots[(uint32_t(h) ^ displacement) & set.slot_mask];
    return slot.length == term.size() && std::memcmp(set.pool + slot.offset, term.data(), term.size()) == 0;
}

static_assert(gen::SHORT_STOP_WORD_TABLE_COUNT == gen::STOP_WORD_SET_COUNT, "one short table per list");

}  // namespace

ShortTermSet short_stop_words(Language language) {
    const unsigned value = unsigned(language);
    if (value >= gen::SHORT_STOP_WORD_TABLE_COUNT) return ShortTermSet{};
    return ShortTermSet(gen::SHORT_STOP_WORD_TABLES[value]);
}

bool is_stop_word(Language language, std::string_view term) {
    const unsigned value = unsigned(language);
    if (value == ENGLISH) return is_english_stop_word(term);
    // Generic has no list; it is never asked, but answering false keeps the lookup in bounds.
    if (value >= gen::STOP_WORD_SET_COUNT) return false;
    return contains(gen::STOP_WORD_SETS[value], term);
}

}  // namespace snippet
