"""Very large inputs: the call succeeds with the right answer, its peak memory stays within a fixed
number of bytes per source token, and an exhausted address space raises MemoryError without
harming the interpreter.

Every measurement runs in a fresh interpreter, so that the peak resident size (ru_maxrss) belongs
to that one call: the child records its resident size just before the call and the peak after it,
and the difference is what the call itself needed. The contents are built so that their
construction peaks lower than the call does.
"""

from __future__ import annotations

import json

import pytest
from _helpers import run_child, under_address_sanitizer

pytestmark = pytest.mark.slow

# What a call may hold at its peak per source token of the content. Stride 1 is the worst case:
# one window, with its lengths and score, for every token. Measured when written: about 56 with
# window_size 1 and stride 1 (about 26 since window starts are computed rather than stored), about
# 9 with the defaults (which includes the UTF-8 form of the non-ASCII content, about 3 per token);
# the bound leaves room for the growth slack of arrays.
PEAK_BYTES_PER_TOKEN = 96

MEASURE = """
    import json
    import pathlib
    import resource
    import sys

    from _snippet import bm25_snippet_with_stride

    PAGE = __import__("os").sysconf("SC_PAGE_SIZE")


    def rss():
        return int(pathlib.Path("/proc/self/statm").read_text().split()[1]) * PAGE


    def measure(content, tokens, *args, **kwargs):
        before = rss()
        span = bm25_snippet_with_stride(*args[:1], content, *args[1:], **kwargs)
        peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
        return {"span": list(span), "tokens": tokens, "extra_peak": peak - before}
"""

TWO_HUNDRED_MB = MEASURE + """
    BLOCK = "lorem ipsum dolor sit amet consectetur adipiscing elit "  # 8 words, 56 characters
    blocks = 200_000_000 // len(BLOCK)
    needle_block = blocks * 3 // 4
    content = "".join([BLOCK * needle_block, "needle ", BLOCK * (blocks - needle_block)])
    start = len(BLOCK) * needle_block
    result = measure(content, 8 * blocks + 1, "needle", 1, 1)
    result.update(size=len(content), expected=[start, start + len("needle")])
    print(json.dumps(result))
"""

# Ten million one-character words from six scripts (1 to 3 bytes each in UTF-8), one of them the
# only "q", with the defaults window_size 50 and stride 10 and no stop words.
TEN_MILLION_WORDS = MEASURE + """
    UNIT = "b c \\u00e9 \\u0436 \\u03bb \\u05e9 \\u4e2d \\u0e01 "  # 8 one-character words
    units_before = 956_789
    units_after = 1_249_999 - units_before
    content = "".join([UNIT * units_before, "q ", UNIT * units_after, UNIT[:-1]])
    position = 8 * units_before
    # The windows that hold the q all have 50 kept words and score alike, so the first one wins:
    # the first multiple of the stride no more than 49 words before it.
    first = -(-(position - 49) // 10) * 10
    result = measure(content, 10_000_000, "q", language="generic")
    result.update(size=len(content), expected=[2 * first, 2 * (first + 49) + 1])
    print(json.dumps(result))
"""

OUT_OF_MEMORY = """
    import resource

    from _snippet import bm25_snippet_with_stride

    content = "b c d f g " * 2_000_000 + "q"  # ten million words, ASCII, so no UTF-8 copy is made
    soft, hard = resource.getrlimit(resource.RLIMIT_AS)
    mapped = int(open("/proc/self/statm").read().split()[0]) * __import__("os").sysconf("SC_PAGE_SIZE")
    # Room for the interpreter to go on, far too little for the call's arrays (about 300 MB).
    resource.setrlimit(resource.RLIMIT_AS, (mapped + 48 * 1024 * 1024, hard))
    try:
        bm25_snippet_with_stride("q", content, 1, 1)
    except MemoryError:
        outcome = "MemoryError"
    else:
        outcome = "no error"
    finally:
        resource.setrlimit(resource.RLIMIT_AS, (soft, hard))
    print(outcome)
    print(bm25_snippet_with_stride("b", "a b c", 1, 1))
    print(bm25_snippet_with_stride("q", content, 1, 1) == (len(content) - 1, len(content)))
"""


@pytest.mark.parametrize("source", [TWO_HUNDRED_MB, TEN_MILLION_WORDS], ids=["200 MB, window 1, stride 1", "10 million one-letter words"])
def test_huge_content_is_right_within_memory_bound(source):
    result = json.loads(run_child(source, timeout=600).stdout)
    assert result["span"] == result["expected"]
    if not under_address_sanitizer():
        per_token = result["extra_peak"] / result["tokens"]
        assert per_token <= PEAK_BYTES_PER_TOKEN, f"{per_token:.1f} bytes per token at the peak"


@pytest.mark.skipif(under_address_sanitizer(), reason="AddressSanitizer reserves more address space than any limit allows")
def test_exhausted_address_space_raises_memory_error():
    lines = run_child(OUT_OF_MEMORY, timeout=600).stdout.split("\n")
    assert lines[:3] == ["MemoryError", "(2, 3)", "True"]
