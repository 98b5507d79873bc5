#include "lib/bm25_windows.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <type_traits>

#include "base/bit_count.hpp"
#include "base/internal_error.hpp"
#include "base/packed_bytes.hpp"
#include "base/small_vector.hpp"

namespace snippet {

namespace {

// BM25 parameters. k1 + 1 and 1 - b are stored rather than computed so that every build rounds
// them the same way; the smoothing and the offset keep idf positive even for a term that occurs in
// every window.
constexpr double K1 = 1.2;
constexpr double B = 0.75;
constexpr double K1_PLUS_1 = 2.2;
constexpr double ONE_MINUS_B = 0.25;
constexpr double IDF_SMOOTHING = 0.5;
constexpr double IDF_OFFSET = 1.0;

using packed_bytes::BITS_PER_WORD;

// The first index at or after `from` whose item is not `below`, where `below` holds for a prefix
// of `items`. The windows ascend, so the point sought is usually where it was for the previous
// window or a few items on: the item at `from` is tested first, then the search gallops (1, 2, 4,
// ... items further) and bisects the last step, costing the logarithm of the distance moved
// instead of that of the whole remaining list.
template <typename Item, typename Below>
size_t gallop_partition_point(std::span<const Item> items, size_t from, Below below) {
    const size_t size = items.size();
    if (from == size || !below(items[from])) return from;
    size_t low = from + 1;  // every item before this one is below
    size_t high = size;     // the item here, if any, is not
    for (size_t step = 1; from + step < size; step *= 2) {
        if (!below(items[from + step])) {
            high = from + step;
            break;
        }
        low = from + step + 1;
    }
    return size_t(std::partition_point(items.begin() + ptrdiff_t(low), items.begin() + ptrdiff_t(high), below) -
                  items.begin());
}

// The windows of a layout, with the one query on them that the walk over a term's windows needs:
// the lowest index at or after `from` whose start is at least `position`.
class LaidOutStarts {
public:
    explicit LaidOutStarts(const WindowLayout& layout) : layout_(layout) {}

    uint64_t size() const { return layout_.size(); }
    uint64_t window_size() const { return layout_.window_size(); }
    uint64_t operator[](uint64_t w) const { return layout_[w]; }
    uint64_t first_starting_at(uint64_t position, uint64_t from) const {
        return std::max(from, layout_.first_starting_at(position));
    }

private:
    const WindowLayout& layout_;
};

// Calls visit(first, last, tf) for every run of windows first .. last - 1, ascending, each of which
// wholly holds the same tf >= 1 items; the windows outside the runs hold none. An item spans the
// positions first_of(item) .. last_of(item): a unigram occurrence is one position, a bigram
// occurrence runs from its first word to its second. The lists are sorted in both ends, so the
// items that begin before a window's start are a prefix (`begun`), those that end before its end
// are another (`ended`), and the window holds the items between the two when ended > begun. A
// single bigram occurrence that spans the whole window (only dropped words between its members)
// puts ended before begun; the window then holds none. Both starts and ends of the windows ascend,
// so both prefixes only grow.
//
// A run lasts until one of the two prefixes grows: until a start passes the first word of item
// `begun` or an end passes the last word of item `ended`. Both are found as the first window
// starting at some position, so a long window, where tf stays put for many windows at a time,
// costs two such searches per change of tf rather than two partition points per window.
//
// Past a window that holds nothing the walk jumps: item `begun` is then the first that any later
// window can hold (those before it have begun before every later start), it ends at or after this
// window's end, and no window ending at or before its last word can hold it or any item after it
// (their last words are no earlier). So the next window worth visiting is the first whose end
// passes that last word.
template <typename Item, typename FirstOf, typename LastOf, typename Visit>
void for_each_run_holding(const LaidOutStarts& starts, std::span<const Item> items, FirstOf first_of, LastOf last_of,
                          Visit visit) {
    const uint64_t window_count = starts.size();
    const uint64_t window_size = starts.window_size();
    size_t begun = 0;
    size_t ended = 0;
    uint64_t w = 0;
    while (w < window_count) {
        const uint64_t start = starts[w];
        begun = gallop_partition_point(items, begun, [&](const Item& item) { return first_of(item) < start; });
        if (begun == items.size()) return;  // every item begins before this window and so before any later one
        const uint64_t end = start + window_size;
        ended = gallop_partition_point(items, ended, [&](const Item& item) { return last_of(item) < end; });
        // Item `ended`, and item `begun` when ended <= begun, ends at or after this window's end,
        // so its last word + 1 - window_size is above this start: every search below lands past
        // the current window and the walk moves on.
        if (ended > begun) {
            uint64_t run_end = starts.first_starting_at(first_of(items[begun]) + 1, w + 1);
            if (ended < items.size()) {
                run_end = std::min(run_end, starts.first_starting_at(last_of(items[ended]) + 1 - window_size, w + 1));
            }
            visit(w, run_end, uint64_t(ended - begun));
            w = run_end;
        } else {
            w = starts.first_starting_at(last_of(items[begun]) + 1 - window_size, w + 1);
        }
    }
}

// Two doubles in one vector register (SSE2 on x86-64): each lane of an operation rounds exactly as
// the scalar operation does, so paired arithmetic gives the scalar bits.
using DoublePair = double __attribute__((vector_size(2 * sizeof(double))));

// K1 * (1 - b + b * dl / avgdl) of one window, in the fixed order of operations of the
// contribution's denominator (see add_term), of which it is the part that depends on the window
// only through its length.
double length_norm(uint64_t length, double average_length) {
    return ((double(length) / average_length) * B + ONE_MINUS_B) * K1;
}

// length_norm for every length a window can have, from a table when the longest window is shorter
// than the number of windows: the table then costs fewer divisions and no more memory than a
// per-window array would, and it turns the contribution's two divisions into one. Otherwise (few
// windows, each long) every norm is computed where it is needed. Both give the same bits.
class LengthNorms {
public:
    LengthNorms(double average_length, uint64_t longest, uint64_t window_count) : average_length_(average_length) {
        if (average_length == 0.0 || longest >= window_count) return;
        table_.resize(size_t(longest) + 1);
        for (uint64_t length = 0; length <= longest; ++length) {
            table_[size_t(length)] = length_norm(length, average_length);
        }
    }

    double operator()(uint64_t length) const {
        return length < table_.size() ? table_[size_t(length)] : length_norm(length, average_length_);
    }

private:
    double average_length_;
    std::vector<double> table_;
};

// out[w] = length_norm(length_of(w), average_length) for the windows 0 .. count - 1, two windows a
// step: the same bits as LengthNorms gives, table or not.
template <typename LengthOf>
void window_norms(double average_length, LengthOf length_of, uint64_t count, std::span<double> out) {
    const DoublePair averages = {average_length, average_length};
    const DoublePair b = {B, B};
    const DoublePair one_minus_b = {ONE_MINUS_B, ONE_MINUS_B};
    const DoublePair k1 = {K1, K1};
    uint64_t w = 0;
    for (; count - w >= 2; w += 2) {
        const DoublePair lengths = {double(length_of(w)), double(length_of(w + 1))};
        const DoublePair norms = ((lengths / averages) * b + one_minus_b) * k1;
        out[size_t(w)] = norms[0];
        out[size_t(w) + 1] = norms[1];
    }
    if (w < count) out[size_t(w)] = length_norm(length_of(w), average_length);
}

// scores[w] += numerator / (norms(length_of(w)) + frequency) for the windows first .. last - 1.
// A long window holds a frequent term in almost every window, and then this division is the
// scoring's main cost. The windows are taken in pairs so that one vector division does two
// (SSE2, the x86-64 baseline, divides two doubles in about the time of one); the compiler does not
// pair them by itself because of the table read per window. Each lane rounds exactly as a scalar
// division does, so the scores are the same bits. Inlined into both ways of adding a term (the
// replayed runs and the second walk): left to itself, GCC calls it out of line once it has two.
template <typename LengthOf>
[[gnu::always_inline]] inline void add_quotients(std::span<double> scores, uint64_t first, uint64_t last,
                                                 double numerator, double frequency, const LengthNorms& norms,
                                                 LengthOf length_of) {
    using Pair = DoublePair;
    const Pair numerators = {numerator, numerator};
    uint64_t w = first;
    for (; last - w >= 2; w += 2) {
        const Pair denominators = {norms(length_of(w)) + frequency, norms(length_of(w + 1)) + frequency};
        const Pair quotients = numerators / denominators;
        scores[size_t(w)] += quotients[0];
        scores[size_t(w) + 1] += quotients[1];
    }
    if (w < last) scores[size_t(w)] += numerator / (norms(length_of(w)) + frequency);
}

// One run of windows first .. last - 1 that all hold tf items (for_each_run_holding).
struct WindowRun {
    uint64_t first;
    uint64_t last;
    uint64_t tf;
};

// The runs of a term that the first walk keeps for the second, so that a small call's searches
// are made once. Only a term of at most half as many entries keeps them: a term has at most about
// two runs per entry, and a frequent one (a long content's) is walked twice as before and pays
// nothing for the keeping. More runs than fit are walked twice all the same.
constexpr size_t KEPT_RUNS = 64;

// The idf of a term held by df of the window_count windows, in its one order of operations.
double inverse_document_frequency(double window_count, double document_frequency) {
    return std::log(((window_count - document_frequency) + IDF_SMOOTHING) / (document_frequency + IDF_SMOOTHING) +
                    IDF_OFFSET);
}

// Layouts of at most this many windows (a small call's: a 2 KB text has about 30) add their terms
// window by window: the denominators' length parts of every window are computed once for all
// terms of a kind (two windows a step), the tf of every window is counted at once from where
// each item's windows begin and end, and the windows that hold the term get their contributions
// two at a time. A frequent term of a short text otherwise costs a pair of searches and two
// divisions per run of windows, and a run there is a window or two long; here a term costs one
// paired division per two windows that hold it.
constexpr uint64_t WINDOW_BY_WINDOW = 64;

// add_term for a layout of at most WINDOW_BY_WINDOW windows, with norms[w] the length norm of
// window w (window_norms). The windows that hold an item are those starting at or after its last
// word + 1 - window_size and at or before its first word: one run, from the first window starting
// at the former to the first starting past the latter. The run's ends are marked in `changes` (tf
// of window w less that of w - 1, modulo 2^64), whose running sum is each window's tf. The same
// tf, df and idf as the walk, and each contribution the same expression, whose lanes round as
// the scalar operations do, added in the same term order: the same bits.
template <typename Item, typename FirstOf, typename LastOf>
void add_term_window_by_window(const LaidOutStarts& starts, std::span<const Item> items, FirstOf first_of,
                               LastOf last_of, std::span<const double> norms, std::span<double> scores) {
    const uint64_t window_count = starts.size();
    const uint64_t window_size = starts.window_size();
    std::array<uint64_t, WINDOW_BY_WINDOW + 1> changes;
    std::fill_n(changes.begin(), size_t(window_count) + 1, uint64_t(0));
    for (const Item& item : items) {
        const uint64_t last = last_of(item);
        const uint64_t first_window = starts.first_starting_at(last + 1 > window_size ? last + 1 - window_size : 0, 0);
        const uint64_t past_windows = starts.first_starting_at(first_of(item) + 1, 0);
        if (first_window < past_windows) {
            ++changes[size_t(first_window)];
            --changes[size_t(past_windows)];
        }
    }
    // The tf of every window, and the windows that hold the term, in order.
    std::array<uint64_t, WINDOW_BY_WINDOW> tf;
    std::array<uint32_t, WINDOW_BY_WINDOW> holding;
    size_t df = 0;
    uint64_t running = 0;
    for (uint64_t w = 0; w < window_count; ++w) {
        running += changes[size_t(w)];
        tf[size_t(w)] = running;
        holding[df] = uint32_t(w);
        df += running != 0 ? 1 : 0;
    }
    if (df == 0) return;
    const double idf = inverse_document_frequency(double(window_count), double(df));
    const DoublePair idfs = {idf, idf};
    const DoublePair k1_plus_1 = {K1_PLUS_1, K1_PLUS_1};
    size_t k = 0;
    for (; df - k >= 2; k += 2) {
        const uint32_t a = holding[k];
        const uint32_t b = holding[k + 1];
        const DoublePair frequencies = {double(tf[a]), double(tf[b])};
        const DoublePair numerators = (frequencies * k1_plus_1) * idfs;
        const DoublePair denominators = DoublePair{norms[a], norms[b]} + frequencies;
        const DoublePair quotients = numerators / denominators;
        scores[a] += quotients[0];
        scores[b] += quotients[1];
    }
    if (k < df) {
        const uint32_t a = holding[k];
        const double frequency = double(tf[a]);
        const double numerator = (frequency * K1_PLUS_1) * idf;
        scores[a] += numerator / (norms[a] + frequency);
    }
}

// Adds one term's contribution to every window that holds it. The expressions are written in the
// one order of operations that every build must follow; do not regroup them.
template <typename Item, typename FirstOf, typename LastOf, typename LengthOf>
void add_term(const LaidOutStarts& starts, std::span<const Item> items, FirstOf first_of, LastOf last_of, LengthOf length_of,
              double average_length, const LengthNorms& norms, std::span<double> scores) {
    if (items.empty()) return;
    uint64_t df = 0;
    // Written before read, so not cleared.
    std::array<WindowRun, KEPT_RUNS> runs;
    size_t run_count = 0;
    bool replay = items.size() <= KEPT_RUNS / 2;
    for_each_run_holding(starts, items, first_of, last_of, [&](uint64_t first, uint64_t last, uint64_t tf) {
        df += last - first;
        if (!replay) return;
        if (run_count < KEPT_RUNS) {
            runs[run_count++] = WindowRun{first, last, tf};
        } else {
            replay = false;
        }
    });
    // A zero average means every window is empty, so no term occurs anywhere; the test keeps the
    // divisions below well defined regardless.
    if (df == 0 || average_length == 0.0) return;
    const double window_count = double(scores.size());
    const double document_frequency = double(df);
    const double idf = inverse_document_frequency(window_count, document_frequency);
    const auto add_run = [&](uint64_t first, uint64_t last, uint64_t tf) {
        const double frequency = double(tf);
        const double numerator = (frequency * K1_PLUS_1) * idf;
        add_quotients(scores, first, last, numerator, frequency, norms, length_of);
    };
    if (replay) {
        for (size_t r = 0; r < run_count; ++r) add_run(runs[r].first, runs[r].last, runs[r].tf);
    } else {
        for_each_run_holding(starts, items, first_of, last_of, add_run);
    }
}

uint64_t bigram_length(uint64_t unigram_length) { return unigram_length == 0 ? 0 : unigram_length - 1; }

// The scores of every window, into `scores` (one per window), from the window lengths
// (unigram_length_of(w), bigram_length_of(w), each at most the given longest) and the postings:
// all unigrams by index, then all bigrams.
template <typename UnigramLengthOf, typename BigramLengthOf>
void score_each_window(const LaidOutStarts& starts, UnigramLengthOf unigram_length_of,
                       BigramLengthOf bigram_length_of, double unigram_average, double bigram_average,
                       uint64_t longest_unigram, uint64_t longest_bigram, const ContentPostings& postings,
                       std::span<double> scores) {
    const uint64_t window_count = starts.size();
    std::fill(scores.begin(), scores.end(), 0.0);
    if (window_count == 0) return;

    const auto position = [](uint64_t p) { return p; };
    const auto first_word = [](const PositionPair& p) { return p.first; };
    const auto second_word = [](const PositionPair& p) { return p.second; };
    // The terms of one kind, unigrams or bigrams, each list in order.
    const auto add_kind = [&](const auto& lists, auto first_of, auto last_of, auto length_of, double average,
                              uint64_t longest) {
        using Item = typename std::decay_t<decltype(lists)>::value_type::value_type;
        bool any = false;
        for (const auto& list : lists) any |= !list.empty();
        if (!any) return;
        if (window_count <= WINDOW_BY_WINDOW) {
            // A zero average means every window of the kind is empty, so none of its terms occurs.
            if (average == 0.0) return;
            std::array<double, WINDOW_BY_WINDOW> norms;
            const std::span<double> room(norms.data(), size_t(window_count));
            window_norms(average, length_of, window_count, room);
            for (const auto& list : lists) {
                add_term_window_by_window(starts, std::span<const Item>(list), first_of, last_of,
                                          std::span<const double>(room), scores);
            }
            return;
        }
        const LengthNorms norms(average, longest, window_count);
        for (const auto& list : lists) {
            add_term(starts, std::span<const Item>(list), first_of, last_of, length_of, average, norms, scores);
        }
    };
    add_kind(postings.unigram_positions, position, position, unigram_length_of, unigram_average, longest_unigram);
    add_kind(postings.bigram_occurrences, first_word, second_word, bigram_length_of, bigram_average, longest_bigram);
}

// The integer sums turn into the two averages here only, so that every way of measuring agrees to
// the bit.
double average(uint64_t sum, uint64_t window_count) { return double(sum) / double(window_count); }

// The set bits of one word of the bitmap. Instruction: by the compiler's builtin, which becomes
// the population-count instruction only where the function it is inlined into is built for it (the
// measuring of a layout below, chosen at run time on x86-64) and is a library call anywhere else;
// so it is inlined by force. Otherwise by count_ones, which is the instruction on targets that
// always have one.
template <bool Instruction>
[[gnu::always_inline]] inline unsigned ones(uint64_t x) {
    if constexpr (Instruction) {
        return unsigned(__builtin_popcountll(x));
    } else {
        return count_ones(x);
    }
}

// Counts the set bits below a position that never decreases between calls. The cursor keeps the
// count of the whole words before the one it last read, so a count is the words it passes since
// (each word of the bitmap is counted once over all calls) and one masked count of the word the
// position falls in: no branch on the distance moved, and no word assembled from two. Words past
// the end of the bitmap count as empty.
template <bool Instruction>
class PrefixPopcount {
public:
    explicit PrefixPopcount(std::span<const uint64_t> bits) : bits_(bits) {}

    [[gnu::always_inline]] uint64_t below(uint64_t position) {
        const uint64_t word = position / BITS_PER_WORD;
        const uint64_t whole = std::min<uint64_t>(word, bits_.size());
        for (; counted_ < whole; ++counted_) before_ += ones<Instruction>(bits_[size_t(counted_)]);
        if (word >= bits_.size()) return before_;
        const uint64_t below_in_word = (uint64_t(1) << (position % BITS_PER_WORD)) - 1;
        return before_ + ones<Instruction>(bits_[size_t(word)] & below_in_word);
    }

private:
    std::span<const uint64_t> bits_;
    uint64_t counted_ = 0;  // the words whose bits are in before_
    uint64_t before_ = 0;   // set bits of words 0 .. counted_ - 1
};

// kept_inside for measure_into from the bitmap: two cursors, one per window edge.
template <bool Instruction>
class BitmapCounter {
public:
    explicit BitmapCounter(std::span<const uint64_t> kept_bits) : before_start_(kept_bits), before_end_(kept_bits) {}

    [[gnu::always_inline]] uint64_t operator()(uint64_t start, uint64_t end) {
        return before_end_.below(end) - before_start_.below(start);
    }

private:
    PrefixPopcount<Instruction> before_start_;
    PrefixPopcount<Instruction> before_end_;
};

struct LengthTotals {
    uint64_t unigram_sum = 0;
    uint64_t bigram_sum = 0;
    uint64_t longest = 0;
};

// lengths[w] = kept_inside(start, end), the number of kept words at positions start .. end - 1 of
// window w; the windows ascend, so the counter may walk forward. Every non-empty window's bigram
// length is one less than its length and an empty one's is 0, so the bigram sum is the unigram sum
// less the number of non-empty windows, the same integer as the sum taken window by window.
template <typename KeptInside, typename Length>
[[gnu::always_inline]] inline LengthTotals measure_into(const LaidOutStarts& starts, KeptInside kept_inside, std::span<Length> lengths) {
    LengthTotals totals;
    uint64_t non_empty = 0;
    const uint64_t window_size = starts.window_size();
    for (uint64_t w = 0; w < starts.size(); ++w) {
        const uint64_t start = starts[w];
        const uint64_t length = kept_inside(start, start + window_size);
        lengths[size_t(w)] = Length(length);
        totals.unigram_sum += length;
        non_empty += length != 0 ? 1 : 0;
        totals.longest = std::max(totals.longest, length);
    }
    totals.bigram_sum = totals.unigram_sum - non_empty;
    return totals;
}

// measure_into for a layout over a bitmap, by the cheapest way the shape allows; all three give
// the same counts.
//
// Stride 1 (every window, the most of them): each window differs from the one before by the
// token that leaves and the token that enters, so its length is the previous one plus two bit
// tests.
//
// A stride that divides window_size (the default shape among them): both edges of every window at
// a multiple of the stride are multiples of the stride, window j running from boundary j to
// boundary j + window_size / stride. One cursor stepping over the boundaries then serves both
// edges, one masked count per window instead of two: lengths[j] holds the count below its start
// until the cursor reaches its end. The final window, if the stride does not land on it, is
// counted on its own.
//
// Any other shape: two cursors, one per edge.
//
// Length is any unsigned type that holds window_size (a length never exceeds it). The counts
// below a boundary that the second way parks in lengths[] can be larger; they are kept modulo the
// type's range, and since the true difference fits the type, the difference taken in it is exact.
template <bool Instruction, typename Length>
[[gnu::always_inline]] inline LengthTotals measure_layout(const WindowLayout& layout,
                                                          std::span<const uint64_t> kept_bits,
                                                          std::span<Length> lengths) {
    using Prefix = PrefixPopcount<Instruction>;
    const uint64_t stride = layout.stride();
    const uint64_t window_size = layout.window_size();
    if (window_size % stride != 0) {
        return measure_into(LaidOutStarts(layout), BitmapCounter<Instruction>(kept_bits), lengths);
    }

    LengthTotals totals;
    uint64_t non_empty = 0;
    const auto finish = [&](uint64_t w, uint64_t length) {
        lengths[size_t(w)] = Length(length);
        totals.unigram_sum += length;
        non_empty += length != 0 ? 1 : 0;
        totals.longest = std::max(totals.longest, length);
    };
    if (stride == 1) {
        const auto kept = [&](uint64_t position) {
            const uint64_t word = position / BITS_PER_WORD;
            return word < kept_bits.size() ? (kept_bits[size_t(word)] >> (position % BITS_PER_WORD)) & 1 : 0;
        };
        uint64_t length = Prefix(kept_bits).below(window_size);
        for (uint64_t w = 0;; ++w) {
            finish(w, length);
            if (w + 1 == layout.size()) break;
            // Token w leaves and w + window_size enters; when w was kept it was counted, so no wrap.
            length = length + kept(w + window_size) - kept(w);
        }
    } else {
        const uint64_t stepped = layout.stepped_count();
        const uint64_t boundaries_per_window = window_size / stride;
        Prefix below_boundary(kept_bits);
        // The last boundary, (stepped - 1) * stride + window_size, is at most the token count.
        for (uint64_t boundary = 0; boundary < stepped + boundaries_per_window; ++boundary) {
            const uint64_t below = below_boundary.below(boundary * stride);
            if (boundary >= boundaries_per_window) {
                const uint64_t w = boundary - boundaries_per_window;
                finish(w, Length(Length(below) - lengths[size_t(w)]));
            }
            if (boundary < stepped) lengths[size_t(boundary)] = Length(below);
        }
        if (layout.size() > stepped) {
            const uint64_t start = layout[stepped];
            const uint64_t below_end = Prefix(kept_bits).below(start + window_size);
            finish(stepped, below_end - Prefix(kept_bits).below(start));
        }
    }
    totals.bigram_sum = totals.unigram_sum - non_empty;
    return totals;
}

// measure_layout by count_ones, and by the population-count instruction: baseline x86-64 lacks
// it, so there it is a function of its own built for it, taken when the processor has it. The
// counts are the same integers either way.
template <typename Length>
LengthTotals measure_layout_by_count_ones(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                          std::span<Length> lengths) {
    return measure_layout<false>(layout, kept_bits, lengths);
}

#if SNIPPET_POPCNT_BY_DISPATCH
#define SNIPPET_POPCNT_TARGET [[gnu::target("popcnt")]]
#else
#define SNIPPET_POPCNT_TARGET
#endif
template <typename Length>
SNIPPET_POPCNT_TARGET LengthTotals measure_layout_by_instruction(const WindowLayout& layout,
                                                                 std::span<const uint64_t> kept_bits,
                                                                 std::span<Length> lengths) {
    return measure_layout<true>(layout, kept_bits, lengths);
}
#undef SNIPPET_POPCNT_TARGET

// score_windows over a layout into `scores`, with the window lengths stored as Length.
template <typename Length>
void score_layout(detail::BitCounting counting, const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                  const ContentPostings& postings, std::span<double> scores) {
    // Every entry is written before it is read, so the array is not zero-filled first.
    // In place for the few windows of a small call.
    constexpr size_t SMALL_WINDOW_COUNT = 64;
    SmallVector<Length, SMALL_WINDOW_COUNT> lengths;
    lengths.resize_for_overwrite(size_t(layout.size()));
    const std::span<Length> room(lengths.data(), lengths.size());
    const LengthTotals totals = counting == detail::BitCounting::Instruction
                                    ? measure_layout_by_instruction(layout, kept_bits, room)
                                    : measure_layout_by_count_ones(layout, kept_bits, room);
    score_each_window(
        LaidOutStarts(layout), [&](uint64_t w) { return uint64_t(lengths[size_t(w)]); },
        [&](uint64_t w) { return bigram_length(lengths[size_t(w)]); }, average(totals.unigram_sum, layout.size()),
        average(totals.bigram_sum, layout.size()), totals.longest, bigram_length(totals.longest), postings, scores);
}

}  // namespace

bool has_occurrence(const ContentPostings& postings) {
    const auto occurs = [](const auto& list) { return !list.empty(); };
    return std::any_of(postings.unigram_positions.begin(), postings.unigram_positions.end(), occurs) ||
           std::any_of(postings.bigram_occurrences.begin(), postings.bigram_occurrences.end(), occurs);
}

namespace detail {

BitCounting best_bit_counting() {
#if SNIPPET_POPCNT_BY_DISPATCH
    return __builtin_cpu_supports("popcnt") ? BitCounting::Instruction : BitCounting::CountOnes;
#else
    return BitCounting::Instruction;
#endif
}

void score_windows_counting_into(BitCounting counting, const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                 const ContentPostings& postings, std::span<double> scores) {
    if (scores.size() != layout.size()) throw InternalError("score_windows: one score per window");
    // Without an occurrence no term adds anything and the lengths are never read: every score is
    // the 0.0 it starts at.
    if (!has_occurrence(postings)) {
        std::fill(scores.begin(), scores.end(), 0.0);
        return;
    }
    // A window holds at most window_size kept words. The lengths are the one array besides the
    // scores that grows with the number of windows, and a large array is fresh memory on every
    // call (page faults as it is first written), so they are stored in two bytes when that is
    // enough, which covers every usual window.
    if (layout.window_size() <= std::numeric_limits<uint16_t>::max()) {
        score_layout<uint16_t>(counting, layout, kept_bits, postings, scores);
    } else {
        score_layout<uint64_t>(counting, layout, kept_bits, postings, scores);
    }
}

std::vector<double> score_windows_counting(BitCounting counting, const WindowLayout& layout,
                                           std::span<const uint64_t> kept_bits, const ContentPostings& postings) {
    std::vector<double> scores(size_t(layout.size()));
    score_windows_counting_into(counting, layout, kept_bits, postings, scores);
    return scores;
}

}  // namespace detail

std::vector<double> score_windows(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                                  const ContentPostings& postings) {
    return detail::score_windows_counting(detail::best_bit_counting(), layout, kept_bits, postings);
}

void score_windows_into(const WindowLayout& layout, std::span<const uint64_t> kept_bits,
                        const ContentPostings& postings, std::span<double> scores) {
    detail::score_windows_counting_into(detail::best_bit_counting(), layout, kept_bits, postings, scores);
}

}  // namespace snippet
