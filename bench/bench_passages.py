"""The passage functions of bm25_snippet beside bm25_snippet_with_stride, in one run on the same input.

    python bench/bench_passages.py CORPUS_DIR [--quick]

CORPUS_DIR holds the documents written by bench/corpus.py. On the 1 MB English document with the
benchmark's 3-word query (window 50, stride 10) it times, in interleaved rounds so that both sides
of every ratio see the same moments of the machine:

- best_passage against bm25_snippet_with_stride (the same window, plus its score and matches);
- passages(top_k=3) against bm25_snippet_with_stride;
- best_passage(unit="utf16") against best_passage(unit="codepoint");

and, each in a fresh interpreter, the peak extra resident memory of one passages(top_k=3) call and
of one bm25_snippet_with_stride call on the 10 MB document. Prints the figures and the targets.
"""

from __future__ import annotations

import re
import subprocess
import sys
import time
from collections.abc import Callable
from pathlib import Path

import _snippet
import bm25_snippet as bs

QUERY = "free software license"
WINDOW_SIZE = 50
STRIDE = 10
MB = 1e6


def interleaved_best(runs: dict[str, Callable[[], object]], rounds: int, calls: int) -> dict[str, float]:
    """Seconds per call of each run: `rounds` rounds, each timing `calls` calls of every run in
    turn; the fastest round of each run wins."""
    best = {name: float("inf") for name in runs}
    for _ in range(rounds):
        for name, run in runs.items():
            start = time.perf_counter()
            for _ in range(calls):
                run()
            best[name] = min(best[name], (time.perf_counter() - start) / calls)
    return best


MEMORY_PROBE = r"""
import re, sys, _snippet, bm25_snippet
def peak_kib():
    return int(re.search(r"VmHWM:\s+(\d+)", open("/proc/self/status").read()).group(1))
text = open(sys.argv[1], encoding="utf-8").read()
# Caches the text's UTF-8 form (it belongs to the string, not to the call; a one-word content
# returns at once) and loads both modules.
_snippet.bm25_snippet_with_stride(text, "x")
bm25_snippet.passages("x", "x")
with open("/proc/self/clear_refs", "w") as f:
    f.write("5")
before = peak_kib()
if sys.argv[3] == "passages":
    bm25_snippet.passages(sys.argv[2], text, top_k=3, window_size=50, stride=10)
else:
    _snippet.bm25_snippet_with_stride(sys.argv[2], text, 50, 10, "english")
print((peak_kib() - before) * 1024)
"""


def peak_memory(path: Path, which: str) -> int | None:
    try:
        out = subprocess.run([sys.executable, "-c", MEMORY_PROBE, str(path), QUERY, which],
                             check=True, capture_output=True, text=True).stdout
        return int(out.strip())
    except (subprocess.CalledProcessError, ValueError, OSError):
        return None


def main(argv: list[str]) -> int:
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    corpus = Path(argv[1])
    quick = "--quick" in argv
    text = (corpus / "english_1mb.txt").read_text(encoding="utf-8")
    size = len(text.encode())
    if bs.best_passage(QUERY, text).score == 0.0:
        print("bench_passages: the query does not occur in the document", file=sys.stderr)
        return 1

    def function() -> object:
        return _snippet.bm25_snippet_with_stride(QUERY, text, WINDOW_SIZE, STRIDE, "english")

    runs = {
        "function": function,
        "best_passage": lambda: bs.best_passage(QUERY, text, window_size=WINDOW_SIZE, stride=STRIDE),
        "passages3": lambda: bs.passages(QUERY, text, top_k=3, window_size=WINDOW_SIZE, stride=STRIDE),
        "utf16": lambda: bs.best_passage(QUERY, text, window_size=WINDOW_SIZE, stride=STRIDE, unit="utf16"),
    }
    single = interleaved_best({"function": function}, 3, 3)["function"]
    calls = max(3, int((0.05 if quick else 0.25) / single))
    best = interleaved_best(runs, 3 if quick else 9, calls)

    memory = {which: peak_memory(corpus / "english_10mb.txt", which) for which in ("function", "passages")}

    def ratio(a: float | None, b: float | None) -> str:
        return "n/a" if a is None or not b else f"{a / b:.2f}x"

    print("\nPython: passages and best_passage beside bm25_snippet_with_stride (1 MB English, 3-word query)")
    rows = [
        ("bm25_snippet_with_stride", best["function"], "", ""),
        ("best_passage", best["best_passage"], "function", ratio(best["best_passage"], best["function"])),
        ("passages(top_k=3)", best["passages3"], "function", ratio(best["passages3"], best["function"])),
        ("best_passage(unit='utf16')", best["utf16"], "codepoint", ratio(best["utf16"], best["best_passage"])),
    ]
    for label, seconds, peer, versus in rows:
        print(f"  {label:34} {seconds * 1e3:8.2f} ms  {size / seconds / MB:8.1f} MB/s  {peer:>10} {versus}")
    for which, label in (("function", "bm25_snippet_with_stride"), ("passages", "passages(top_k=3)")):
        figure = "n/a" if memory[which] is None else f"{memory[which] / 2**20:.1f} MiB"
        print(f"  peak extra memory, 10 MB, {label:26} {figure}")

    targets = [
        ("best_passage on 1 MB <= 1.1 x bm25_snippet_with_stride",
         best["best_passage"] <= 1.1 * best["function"], ratio(best["best_passage"], best["function"])),
        ("passages(top_k=3) on 1 MB <= 1.2 x bm25_snippet_with_stride",
         best["passages3"] <= 1.2 * best["function"], ratio(best["passages3"], best["function"])),
        ("best_passage unit='utf16' <= 1.05 x unit='codepoint'",
         best["utf16"] <= 1.05 * best["best_passage"], ratio(best["utf16"], best["best_passage"])),
    ]
    ours, theirs = memory["passages"], memory["function"]
    targets.append(("peak extra memory of passages on 10 MB <= 1.5 x the function's",
                    None if ours is None or not theirs else ours <= 1.5 * theirs, ratio(ours, theirs)))
    print("\nTargets (passages)")
    for label, met, figure in targets:
        verdict = "n/a" if met is None else ("met" if met else "NOT MET")
        print(f"  [{verdict:7}] {label}: {figure}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
