"""The rows every engine test runs, and the answers of the single-row functions for them.

A few thousand documents cut at random places out of the committed texts in five scripts (Latin,
Cyrillic, Japanese, Thai), short and long, some stitched from several languages, some empty or
null, and a handful of strings whose lowercase has another length or that hold characters outside
the Basic Multilingual Plane (where code points, UTF-16 units and bytes all differ). Each row has a
query of its own (words of the same document, of another, stop words only, empty, or null) for
the tests of a query column. The same seed gives the same rows on every machine.

The expected answers come from `_snippet.bm25_snippet_with_stride` and `bm25_snippet.passages`
called once per row in this process: the per-row functions, not the column API the helpers use.
"""

from __future__ import annotations

import pathlib
import random
from typing import Any

import _snippet

import bm25_snippet

ROOT = pathlib.Path(__file__).resolve().parents[2]
TEXTS = {path.stem: path.read_text(encoding="utf-8") for path in sorted((ROOT / "bench" / "texts").glob("*.txt"))}
ROW_COUNT = 3000
SEED = 20261218

# Strings whose offsets go wrong when a layer counts the wrong unit: a lowercase of another length
# (U+0130 LATIN CAPITAL LETTER I WITH DOT ABOVE), a combining accent, an emoji outside the BMP, a
# CJK run with no spaces.
CRAFTED = [
    "\u0130stanbul \u0130STANBUL istanbul honey bee",   # "Istanbul ISTANBUL" with dotted capitals
    "cafe\u0301 na\u00efve \U0001F41D honey bee hive \U0001F41D\U0001F41D",  # "cafe' naive BEE honey..."
    "\u871c\u8702\u306e\u5de3 honey \u871c\u8702",  # "honey bee's nest" in Japanese around "honey"
    "   \t\n  ",
    ".,;:!?",
]


def _cut(rng: random.Random, text: str, low: int, high: int) -> str:
    length = min(len(text), rng.randint(low, high))
    start = rng.randrange(0, len(text) - length + 1)
    return text[start:start + length]


def _content(rng: random.Random) -> str | None:
    kind = rng.random()
    texts = list(TEXTS.values())
    if kind < 0.05:
        return None
    if kind < 0.07:
        return ""
    if kind < 0.09:
        return rng.choice(CRAFTED)
    if kind < 0.50:
        return _cut(rng, rng.choice(texts), 1, 80)
    if kind < 0.96:
        return _cut(rng, rng.choice(texts), 200, 5000)
    # Long and multilingual: slices of several texts back to back.
    return "\n".join(_cut(rng, rng.choice(texts), 5000, 40000) for _ in range(rng.randint(2, 4)))


def _words(text: str) -> list[str]:
    return text.split() or [text]


def _query(rng: random.Random, content: str | None) -> str | None:
    kind = rng.random()
    if kind < 0.05:
        return None
    if kind < 0.10:
        return ""
    if kind < 0.20:
        return "the and of der die und"
    if kind < 0.40 or not content:
        return " ".join(rng.sample(_words(rng.choice(list(TEXTS.values()))), 2))
    words = _words(content)
    return " ".join(rng.choice(words) for _ in range(rng.randint(1, 3)))


def sample_rows() -> list[dict[str, Any]]:
    """Rows with an id, a content, a query and two columns that only pass through."""
    rng = random.Random(SEED)
    rows = []
    for index in range(ROW_COUNT):
        content = _content(rng)
        rows.append({"id": index, "content": content, "query": _query(rng, content),
                     "weight": rng.random(), "tags": [f"t{index % 7}"] * (index % 3)})
    return rows


def literal_query(language: str) -> str:
    """Three words of the text in that language (English for the languages without a text)."""
    rng = random.Random(language)
    return " ".join(rng.sample(_words(TEXTS.get(language, TEXTS["english"])), 3))


def row_query(row: dict[str, Any], literal: str | None) -> str | None:
    return literal if literal is not None else row["query"]


def expected_span(query: str | None, content: str | None, window_size: int, stride: int,
                  language: str) -> tuple[int, int] | None:
    if query is None or content is None:
        return None
    return _snippet.bm25_snippet_with_stride(query, content, window_size, stride, language)


def expected_passages(query: str | None, content: str | None, **params: Any) -> list[tuple] | None:
    if query is None or content is None:
        return None
    return [passage_tuple(p.start, p.end, p.score, p.matches)
            for p in bm25_snippet.passages(query, content, **params)]


def passage_tuple(start: int, end: int, score: float, matches: Any) -> tuple:
    """One passage as plain values, whatever the producer (a Passage, a Spark Row, a dict)."""
    pairs = tuple((m["start"], m["end"]) if isinstance(m, dict) else tuple(m) for m in matches)
    return (start, end, score, pairs)
