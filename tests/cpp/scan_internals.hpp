// The content scan's internals in the terms of the tests' reference (reference/bm25.hpp): the kept
// positions read from its bitmap, and every query term's list by id, empty for a term that does
// not occur.
#pragma once

#include <cstdint>

#include "lib/content_scan.hpp"
#include "reference/bm25.hpp"

namespace snippet::testing {

inline reference::Postings scan_internals(const ContentScan& scan) {
    reference::Postings internals;
    const auto bits = scan.kept_bits();
    for (uint64_t p = 0; p < scan.token_count(); ++p) {
        if ((bits[size_t(p / 64)] >> (p % 64)) & 1) internals.kept.push_back(p);
    }
    internals.unigrams.resize(size_t(scan.query_index().unigram_count()));
    internals.bigrams.resize(size_t(scan.query_index().bigram_count));
    const ContentPostings& postings = scan.postings();
    for (size_t i = 0; i < scan.occurring_unigram_ids().size(); ++i) {
        internals.unigrams.at(scan.occurring_unigram_ids()[i]) = postings.unigram_positions.at(i);
    }
    for (size_t i = 0; i < scan.occurring_bigram_ids().size(); ++i) {
        for (const PositionPair& pair : postings.bigram_occurrences.at(i)) {
            internals.bigrams.at(scan.occurring_bigram_ids()[i]).emplace_back(pair.first, pair.second);
        }
    }
    return internals;
}

}  // namespace snippet::testing
