"""Figures of the installed module for long queries and for the fixed cost of small calls.

Imported by bench/bench_module.py, which writes what these functions return into module.json under
"long_queries" and "small_calls"; bench/report.py prints the rows and checks the targets.

Long queries. A query is analysed only when the content holds more words than one window, so each
query row calls with a short content of SHORT_CONTENT_WORDS words of prose (its own cost is a few
microseconds) and compares the call with the same bytes passed as the content beside a 3-word
query, in the same run:

- a prose query: the 1 MB document as the query;
- a query of distinct words only (DISTINCT_WORDS invented words of 4 to 8 letters, none a stop
  word, in a fixed order): its cost per word at 5,000 and at 1,000,000 words, and the 160,000-word
  query (about 1.2 MB) beside the same bytes as content;
- the peak resident memory a call adds with the 1,000,000-word query, per distinct word, in a
  fresh interpreter (as bench_module.peak_call_memory does for a large content).

Small calls. A 17-word sentence with window_size 8 and stride 2 (more words than the window, so
the whole general path runs) beside the same sentence with the default window (the whole-content
answer); and English prose of 1, 2 and 4 KB (prefixes of the 1 MB document cut at a space, default
window and stride) in MB/s beside the 1 MB document.

A thread keeps the analysed form of its last short query, so the calls above, which repeat one
query, do not analyse it again. The 2 KB call and the sentence are also timed with two queries in
turn that differ in bytes but not in terms (OTHER_QUERY), so that every call analyses its query,
as the first call of a new query does.
"""

from __future__ import annotations

import random
import subprocess
import sys
from collections.abc import Callable

import _snippet

snippet = _snippet.bm25_snippet_with_stride

QUERY = "free software license"
OTHER_QUERY = "Free software license"
SHORT_CONTENT_WORDS = 120
DISTINCT_WORD_COUNTS = (5_000, 160_000, 1_000_000)
MEMORY_WORD_COUNT = 1_000_000
SENTENCE = "The quick brown fox jumps over the lazy dog while the farmer watches from his wooden porch."
SENTENCE_WINDOW = 8
SENTENCE_STRIDE = 2
SMALL_SIZES = (1024, 2048, 4096)
LETTERS = "abcdefghijklmnopqrstuvwxyz"


def distinct_words(count: int) -> str:
    """`count` distinct lowercase words of 4 to 8 letters, space-separated, the same on every run."""
    rng = random.Random(12)
    seen: set[str] = set()
    words: list[str] = []
    while len(words) < count:
        word = "".join(rng.choice(LETTERS) for _ in range(rng.randint(4, 8)))
        if word not in seen:
            seen.add(word)
            words.append(word)
    return " ".join(words)


def prefix(text: str, size: int) -> str:
    """The longest prefix of `text` of at most `size` UTF-8 bytes that ends before a space."""
    cut = text.encode("utf-8")[:size].decode("utf-8", "ignore")
    return cut[: cut.rfind(" ")] if " " in cut else cut


MEMORY_PROBE = r"""
import re, sys, _snippet
sys.path.insert(0, sys.argv[1])
import bench_calls
def peak_kib():
    return int(re.search(r"VmHWM:\s+(\d+)", open("/proc/self/status").read()).group(1))
query = bench_calls.distinct_words(int(sys.argv[2]))
content = sys.argv[3]
# Caches the query's UTF-8 form (it belongs to the string, not to the call).
_snippet.bm25_snippet_with_stride(query, "x")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak_kib()
_snippet.bm25_snippet_with_stride(query, content)
print((peak_kib() - before) * 1024)
"""


def peak_query_memory(bench_dir: str, words: int, content: str) -> int | None:
    try:
        out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, bench_dir, str(words), content],
                             check=True, capture_output=True, text=True).stdout
        return int(out.strip())
    except (subprocess.CalledProcessError, ValueError, OSError):
        return None


def long_queries(prose: str, best_time: Callable[..., float], budget: float, bench_dir: str) -> dict:
    short_content = " ".join(prose.split()[:SHORT_CONTENT_WORDS])
    result: dict[str, object] = {"short_content_bytes": len(short_content.encode())}

    def as_query_and_as_content(text: str, repeats: int) -> dict[str, float]:
        return {
            "bytes": len(text.encode()),
            "as_query": best_time(lambda: snippet(text, short_content), min_seconds=budget, repeats=repeats),
            "as_content": best_time(lambda: snippet(QUERY, text), min_seconds=budget, repeats=repeats),
        }

    result["prose"] = as_query_and_as_content(prose, 5)
    distinct = {}
    for count in DISTINCT_WORD_COUNTS:
        text = distinct_words(count)
        # The million-word query takes seconds per call before the flat tables: few repeats.
        figures = as_query_and_as_content(text, 3 if count < MEMORY_WORD_COUNT else 2)
        figures["words"] = count
        distinct[str(count)] = figures
    result["distinct"] = distinct
    result["memory_words"] = MEMORY_WORD_COUNT
    result["peak_memory"] = peak_query_memory(bench_dir, MEMORY_WORD_COUNT, short_content)
    return result


def small_calls(prose: str, best_time: Callable[..., float], budget: float) -> dict:
    result: dict[str, object] = {
        "sentence_words": len(SENTENCE.split()),
        "sentence_window": best_time(lambda: snippet(QUERY, SENTENCE, SENTENCE_WINDOW, SENTENCE_STRIDE),
                                     min_seconds=budget, repeats=9),
        "sentence_whole": best_time(lambda: snippet(QUERY, SENTENCE), min_seconds=budget, repeats=9),
        "sentence_window_new_query": best_time(
            lambda: (snippet(QUERY, SENTENCE, SENTENCE_WINDOW, SENTENCE_STRIDE),
                     snippet(OTHER_QUERY, SENTENCE, SENTENCE_WINDOW, SENTENCE_STRIDE)),
            min_seconds=budget, repeats=9) / 2,
    }
    sizes = {}
    for size in SMALL_SIZES:
        text = prefix(prose, size)
        sizes[str(size)] = {"bytes": len(text.encode()),
                            "seconds": best_time(lambda t=text: snippet(QUERY, t), min_seconds=budget, repeats=9)}
    sizes["1mb"] = {"bytes": len(prose.encode()),
                    "seconds": best_time(lambda: snippet(QUERY, prose), min_seconds=budget, repeats=5)}
    two_kb = prefix(prose, 2048)
    sizes["2048"]["seconds_new_query"] = best_time(lambda: (snippet(QUERY, two_kb), snippet(OTHER_QUERY, two_kb)),
                                                   min_seconds=budget, repeats=9) / 2
    result["sizes"] = sizes
    return result
