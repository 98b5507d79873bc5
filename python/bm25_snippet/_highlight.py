"""highlight(): a passage's text with its matches marked, ready to show."""

from __future__ import annotations

from collections.abc import Callable

from bm25_snippet._passage import Passage

SNAP_LIMIT = 32
"""The most characters snap=True adds on either side of a passage."""


def _widen_start(content: str, start: int) -> int:
    limit = max(0, start - SNAP_LIMIT)
    while start > limit and not content[start - 1].isspace():
        start -= 1
    return start


def _widen_end(content: str, end: int) -> int:
    limit = min(len(content), end + SNAP_LIMIT)
    while end < limit and not content[end].isspace():
        end += 1
    return end


def highlight(
    content: str,
    passage: Passage,
    *,
    before: str = "<mark>",
    after: str = "</mark>",
    escape: Callable[[str], str] | None = None,
    ellipsis: str = "\u2026",
    snap: bool = True,
) -> str:
    """The text of `passage` in `content`, each of its matches between `before` and `after`.

    `escape` (for example `html.escape`) is applied to every piece of the content that is shown,
    never to `before`, `after` or `ellipsis`. With `snap=True` the shown text is widened to whole
    whitespace-separated tokens -- a passage that ends inside "gzip(1)" shows all of it -- by at
    most 32 characters on each side. `ellipsis` is put on each side where the shown text stops
    short of the content's edge (where anything but whitespace is left out).

    The passage must count in code points (`unit="codepoint"`, the default), as `str` indices do;
    any other unit, or offsets that do not fit `content`, raise `ValueError`.
    """
    if not isinstance(passage, Passage):
        raise TypeError(f"highlight() argument 'passage' must be Passage, not {type(passage).__name__}")
    if passage.unit != "codepoint":
        raise ValueError(
            f"highlight() needs a passage in code points (unit='codepoint'), not unit={passage.unit!r}"
        )
    start, end = passage.start, passage.end
    if not 0 <= start <= end <= len(content):
        raise ValueError(f"passage ({start}, {end}) lies outside the content of {len(content)} characters")
    position = start
    for match_start, match_end in passage.matches:
        if not position <= match_start <= match_end <= end:
            raise ValueError(f"match ({match_start}, {match_end}) is not in order inside the passage ({start}, {end})")
        position = match_end

    shown_start, shown_end = (_widen_start(content, start), _widen_end(content, end)) if snap else (start, end)
    show = escape if escape is not None else (lambda text: text)
    pieces = []
    if content[:shown_start].strip():
        pieces.append(ellipsis)
    position = shown_start
    for match_start, match_end in passage.matches:
        pieces += [show(content[position:match_start]), before, show(content[match_start:match_end]), after]
        position = match_end
    pieces.append(show(content[position:shown_end]))
    if content[shown_end:].strip():
        pieces.append(ellipsis)
    return "".join(pieces)
