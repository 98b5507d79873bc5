"""The value the passage functions return."""

from __future__ import annotations

import dataclasses

from bm25_snippet._types import Unit


@dataclasses.dataclass(frozen=True, slots=True, order=True)
class Passage:
    """One passage of a content: where it is, how well it matches, and where the query words are.

    `start` and `end` are offsets into the content (end exclusive) in the unit the passage was
    asked for; `score` is the window's BM25 score (0.0 when no query term occurs in it); `matches`
    holds one `(start, end)` pair per query word inside the passage, in document order, as
    absolute offsets into the content in the same unit; `unit` names that unit ("codepoint",
    "utf16" or "utf8").

    Immutable, hashable and picklable; passages compare as the tuples of their fields, so sorting
    a list of them puts it in document order.
    """

    start: int
    end: int
    score: float
    matches: tuple[tuple[int, int], ...] = ()
    unit: Unit = "codepoint"


# The native module fills the fields of the passages it returns directly, as object.__setattr__
# would, without calling __init__: keep __init__ the generated one, with no checks of its own.

# Pickles name the class where users import it from.
Passage.__module__ = "bm25_snippet"
