"""Code point inversion lists: building, reading back and emitting as C++ data.

An inversion list is the strictly increasing sequence c0 < c1 < ... of range boundaries; the set is
the union of [c(2k), c(2k+1)). Each entry is emitted as 3 bytes, unsigned little-endian, which is
the layout CodePointInversionList (src/codepointinvlist/cpinvlist.hpp) reads.
"""

from __future__ import annotations

import bisect

from . import emit
from .ucd import CODE_POINT_COUNT


def from_membership(members: list[bool]) -> list[int]:
    """Boundaries of the runs of True in a per-code-point membership array."""
    entries = []
    inside = False
    for cp, member in enumerate(members):
        if member != inside:
            entries.append(cp)
            inside = member
    if inside:
        entries.append(CODE_POINT_COUNT)
    return entries


def contains(entries: list[int], cp: int) -> bool:
    """Membership by the same rule the C++ reader uses."""
    return bisect.bisect_right(entries, cp) % 2 == 1


def ranges(entries: list[int]) -> list[tuple[int, int]]:
    """Inclusive (first, last) pairs."""
    return [(entries[i], entries[i + 1] - 1) for i in range(0, len(entries), 2)]


def verify(entries: list[int], members: list[bool], name: str) -> None:
    """Reads the list back for every code point and compares it with the property."""
    if len(entries) % 2 or any(a >= b for a, b in zip(entries, entries[1:])):
        raise SystemExit(f"{name}: inversion list is not an even, strictly increasing sequence")
    for cp in range(CODE_POINT_COUNT):
        if contains(entries, cp) != members[cp]:
            raise SystemExit(f"{name}: read-back differs at U+{cp:04X}")


def to_bytes(entries: list[int]) -> list[int]:
    out = []
    for e in entries:
        out += [e & 0xFF, (e >> 8) & 0xFF, (e >> 16) & 0xFF]
    return out


def emit_list(name: str, entries: list[int], description: str) -> str:
    """The C++ definition NAME_DATA (3-byte entries) plus NAME_LENGTH (entry count)."""
    comment = f"{description}\n{len(entries)} entries = {len(entries) // 2} ranges, 3 bytes per entry, little-endian."
    text = emit.array("uint8_t", f"{name}_DATA", to_bytes(entries), per_line=24, hex_digits=2, comment=comment)
    text += emit.scalar("uint32_t", f"{name}_LENGTH", len(entries)) + "\n"
    return text
