"""Every path through the function, results and errors alike, releases what it creates.

A reference leaked per call shows as traced memory that grows with the number of calls. The
results are kept above 256 so that they are not the interpreter's cached small integers. Memory
that the core allocates with operator new is invisible to tracemalloc, so a long run of every kind
of call also watches the resident size of the process.
"""

from __future__ import annotations

import gc
import itertools
import tracemalloc

import pytest
from _helpers import current_rss_bytes, under_address_sanitizer

from _snippet import bm25_snippet_with_stride as f

PADDING = " " * 300
WORDS = PADDING + " ".join(f"w{i}" for i in range(400))


class RaisingIndex:
    def __index__(self):
        raise LookupError("from __index__")


# (name, call) pairs; each call either returns or raises.
CALLS = [
    ("whole content", lambda: f("w1", PADDING + "one two")),
    ("general case", lambda: f("w350 w351", WORDS, 10, 3)),
    ("keywords", lambda: f(content=WORDS, query="w10", language="generic", stride=7, window_size=5)),
    ("binding error", lambda: f("q", WORDS, bogus=1)),
    ("missing argument", lambda: f(query="q")),
    ("str type error", lambda: f("q", b"bytes")),
    ("integer type error", lambda: f("q", WORDS, None)),
    ("overflow", lambda: f("q", WORDS, 2**70)),
    ("encoding error", lambda: f("\ud800", WORDS)),
    ("__index__ error", lambda: f("q", WORDS, RaisingIndex())),
    ("window value", lambda: f("q", WORDS, 0)),
    ("stride value", lambda: f("q", WORDS, 5, -1)),
    ("language value", lambda: f("q", WORDS, 5, 5, "e\u0301nglish")),
]

# Calls that reach every structure of the core: lowercasing into the scratch buffer, the word-like
# set, unigram and bigram dictionaries with their postings, windows of every layout.
# Cyrillic ZHE with a number, Tokyo in Kanji with a digit, German Strasse with a sharp s.
MIXED = PADDING + " ".join(f"\u0416{i} \u6771\u4eac{i % 7} Stra\u00dfe{i % 5} {i}" for i in range(100))
CORE_CALLS = [
    ("non-ASCII bigrams", lambda: f("\u6771\u4eac3 stra\u00dfe2 \u043610", MIXED, 7, 3, "german")),
    ("stride past the end", lambda: f("\u043699 99", MIXED, 40, 10_000, "russian")),
    ("every window", lambda: f("\u04361 \u04362 \u04363", MIXED, 1, 1, "generic")),
]

ROUNDS = 3000
# Far below one object per call (the smallest object is 16 bytes; a tuple or an exception is more).
ALLOWED_GROWTH = ROUNDS * 4


def call_repeatedly(call, rounds: int) -> None:
    for _ in range(rounds):
        try:
            call()
        except Exception:
            pass


@pytest.mark.parametrize("call", [c for _, c in CALLS + CORE_CALLS], ids=[n for n, _ in CALLS + CORE_CALLS])
def test_calls_do_not_leak(call):
    call_repeatedly(call, 200)
    gc.collect()
    tracemalloc.start()
    try:
        # Bounded caches of the interpreter may still fill while tracing (with PYTHONMALLOC=malloc
        # they were seen to take a few hundred objects in steps); only growth after that counts.
        call_repeatedly(call, ROUNDS)
        gc.collect()
        before = tracemalloc.get_traced_memory()[0]
        call_repeatedly(call, ROUNDS)
        gc.collect()
        growth = tracemalloc.get_traced_memory()[0] - before
    finally:
        tracemalloc.stop()
    assert growth < ALLOWED_GROWTH


LONG_RUN_CALLS = 300_000
LONG_RUN_WARM_UP = 20_000
# Each of the 16 kinds of call runs about 19 000 times, so even the smallest heap block (32 bytes
# with its header) lost by one kind alone adds about 0.9 MB; a flat run stays within a few pages.
ALLOWED_TRACED_GROWTH = 64 * 1024
ALLOWED_RSS_GROWTH = 512 * 1024


def run_mixture(calls, count: int) -> None:
    for call in itertools.islice(itertools.cycle(calls), count):
        try:
            call()
        except Exception:
            pass


def test_long_run_of_every_call_keeps_memory_flat():
    calls = [c for _, c in CALLS + CORE_CALLS]
    run_mixture(calls, LONG_RUN_WARM_UP)
    gc.collect()
    rss_before = current_rss_bytes()
    tracemalloc.start()
    try:
        traced_before = tracemalloc.get_traced_memory()[0]
        run_mixture(calls, LONG_RUN_CALLS)
        gc.collect()
        traced_growth = tracemalloc.get_traced_memory()[0] - traced_before
    finally:
        tracemalloc.stop()
    rss_growth = current_rss_bytes() - rss_before
    assert traced_growth < ALLOWED_TRACED_GROWTH
    if not under_address_sanitizer():  # its quarantine holds freed blocks back on purpose
        assert rss_growth < ALLOWED_RSS_GROWTH, f"RSS grew by {rss_growth} bytes over {LONG_RUN_CALLS} calls"
