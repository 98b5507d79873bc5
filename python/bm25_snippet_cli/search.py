"""What the command asks of the library: the passages of one decoded text, and whether it matched.

All scoring and matching is the library's (`bm25_snippet.passages`); this module only adds what a
terminal user reads beside a passage: its line and column, its text, and its byte offsets when
asked for. A text "matches" when its best passage scores above zero, which happens exactly when
the passage holds a word of the query: the library's inverse document frequency is always
positive, and a window with no query word scores 0.
"""

from __future__ import annotations

import dataclasses
from typing import Callable, cast

import bm25_snippet

LANGUAGES: tuple[str, ...] = tuple(bm25_snippet.LANGUAGES)


@dataclasses.dataclass(frozen=True)
class Shown:
    """One passage as the command reports it; offsets in code points unless named bytes."""

    start: int
    end: int
    score: float
    matches: tuple[tuple[int, int], ...]
    text: str
    line: int
    column: int
    byte_start: int | None = None
    byte_end: int | None = None


def find(
    query: str,
    text: str,
    *,
    top: int,
    window_size: int,
    stride: int,
    language: str,
    byte_offset: Callable[[int], int] | None = None,
) -> tuple[Shown, ...]:
    """The passages of `text`, best first: one scoring 0 when nothing matched, never none."""
    # The name was checked against LANGUAGES with the command's own message.
    checked_language = cast(bm25_snippet.Language, language)
    found = bm25_snippet.passages(
        query, text, top_k=top, window_size=window_size, stride=stride, language=checked_language,
        overlap=False, order="score", unit="codepoint",
    )  # fmt: skip
    shown = []
    for passage in found:
        line, column = line_and_column(text, passage.start)
        shown.append(
            Shown(
                start=passage.start,
                end=passage.end,
                score=passage.score,
                matches=tuple(passage.matches),
                text=text[passage.start : passage.end],
                line=line,
                column=column,
                byte_start=None if byte_offset is None else byte_offset(passage.start),
                byte_end=None if byte_offset is None else byte_offset(passage.end),
            )
        )
    return tuple(shown)


def matched(passages: tuple[Shown, ...]) -> bool:
    return bool(passages) and passages[0].score > 0.0


def line_and_column(text: str, offset: int) -> tuple[int, int]:
    """The 1-based line and column (in code points) of `text[offset]`; lines end at "\\n"."""
    line_start = text.rfind("\n", 0, offset) + 1
    return text.count("\n", 0, line_start) + 1, offset - line_start + 1
