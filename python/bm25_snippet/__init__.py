"""Passages of a document that match a query best, with scores and match offsets.

The companion of `_snippet`: the same windows and the same unigram + bigram BM25 scores as
`_snippet.bm25_snippet_with_stride`, computed by the same C++ core, with more of the answer.

- `LANGUAGES`: the accepted language names, sorted.
- `InternalError`: raised only by a bug of this package (derives from `BaseException`).
"""

from __future__ import annotations

from importlib import metadata as _metadata

from bm25_snippet._core import LANGUAGES, InternalError
from bm25_snippet._types import Language, Order, Unit

__version__: str = _metadata.version("bm25-snippet")
"""The version of the installed distribution."""

__all__ = [
    "LANGUAGES",
    "InternalError",
    "Language",
    "Order",
    "Unit",
    "__version__",
]
