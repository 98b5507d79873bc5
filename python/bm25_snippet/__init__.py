"""Passages of a document that match a query best, with scores and match offsets.

The companion of `_snippet`: the same windows and the same unigram + bigram BM25 scores as
`_snippet.bm25_snippet_with_stride`, computed by the same C++ core, with more of the answer.

- `passages(query, content, *, top_k=3, ...)`: up to `top_k` disjoint passages, best first, each
  a `Passage` with its offsets, its score and the offsets of the query words inside it.
- `best_passage(query, content, ...)`: the first of those; in code points its `(start, end)` is
  exactly what `bm25_snippet_with_stride` returns.
- `highlight(content, passage, ...)`: the passage's text with its matches marked, escaped as asked.
- `best_spans(query, contents, ...)`: the best window of every row of a column (Arrow data of any
  producer, or a sequence of str), computed on native threads, as a `SpanArray` that Arrow
  consumers (pyarrow, Polars, pandas, DuckDB) take as it is.
- `top_passages(query, contents, ...)`: `passages()` of every row of a column, the same way, as a
  `PassageArray` (a list of passage structs per row).
- `LANGUAGES`: the accepted language names, sorted.
- `InternalError`: raised only by a bug of this package (derives from `BaseException`).

Offsets count code points (`str` indices) unless `unit` asks for UTF-16 code units or UTF-8 bytes.
"""

from __future__ import annotations

from importlib import metadata as _metadata

from bm25_snippet._core import (
    LANGUAGES,
    InternalError,
    PassageArray,
    SpanArray,
    best_passage,
    best_spans,
    passages,
    top_passages,
)
from bm25_snippet._highlight import highlight
from bm25_snippet._passage import Passage
from bm25_snippet._types import Language, Order, Unit

__version__: str = _metadata.version("bm25-snippet")
"""The version of the installed distribution."""

__all__ = [
    "LANGUAGES",
    "InternalError",
    "Language",
    "Order",
    "Passage",
    "PassageArray",
    "SpanArray",
    "Unit",
    "__version__",
    "best_passage",
    "best_spans",
    "highlight",
    "passages",
    "top_passages",
]
