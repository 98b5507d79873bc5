"""The same job in plain Python, written the way a user would write it: the peer of the module.

Words are found with a regular expression, lowercased, and the English stop words dropped; windows
of `window_size` words start every `stride` words (the last one ending at the last word); every
window is scored with unigram and bigram BM25 (k1 = 1.2, b = 0.75) with the windows as the
collection, and the best window's character offsets are returned. It is meant as a yardstick for
speed, not as a second implementation: its word rule (`\\w+` with apostrophes) is simpler than
Unicode word segmentation, so its answers can differ on some texts.
"""

from __future__ import annotations

import math
import re
from collections import Counter

WORD = re.compile(r"\w+(?:['.]\w+)*")
ENGLISH_STOP_WORDS = frozenset(
    "a an and are as at be but by for if in into is it no not of on or such that the their then "
    "there these they this to was will with".split()
)
K1 = 1.2
B = 0.75


def bm25_snippet(query: str, content: str, window_size: int = 50, stride: int = 10) -> tuple[int, int]:
    matches = list(WORD.finditer(content))
    if len(matches) <= window_size:
        return 0, len(content)

    query_terms = [w.lower() for w in WORD.findall(query) if w.lower() not in ENGLISH_STOP_WORDS]
    unigrams = list(dict.fromkeys(query_terms))
    bigrams = list(dict.fromkeys(zip(query_terms, query_terms[1:])))

    # The analysed term of every word, None for a stop word.
    terms = []
    for m in matches:
        t = m.group().lower()
        terms.append(None if t in ENGLISH_STOP_WORDS else t)

    last = len(matches) - window_size
    starts = list(range(0, last + 1, stride))
    if starts[-1] != last:
        starts.append(last)

    windows = []
    for s in starts:
        kept = [t for t in terms[s:s + window_size] if t is not None]
        windows.append((Counter(kept), Counter(zip(kept, kept[1:])), len(kept)))

    n = len(windows)
    avgdl = sum(length for _, _, length in windows) / n
    bigram_avgdl = sum(max(length - 1, 0) for _, _, length in windows) / n

    def score(tf: int, dl: int, avg: float, idf: float) -> float:
        return idf * tf * (K1 + 1) / (tf + K1 * (1 - B + B * dl / avg))

    scores = [0.0] * n
    for keys, which, average in ((unigrams, 0, avgdl), (bigrams, 1, bigram_avgdl)):
        for key in keys:
            df = sum(1 for w in windows if w[which][key] > 0)
            if df == 0 or average == 0:
                continue
            idf = math.log((n - df + 0.5) / (df + 0.5) + 1)
            for i, w in enumerate(windows):
                tf = w[which][key]
                if tf:
                    length = w[2] if which == 0 else max(w[2] - 1, 0)
                    scores[i] += score(tf, length, average, idf)

    best = max(range(n), key=lambda i: (scores[i], -i))
    first = matches[starts[best]]
    last_word = matches[starts[best] + window_size - 1]
    return first.start(), last_word.end()
