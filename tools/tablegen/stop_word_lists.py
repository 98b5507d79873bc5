"""The stop-word lists: data/stopwords/<language>.txt, one UTF-8 entry per line.

LANGUAGES is the one list of the languages that have a stop-word list, in the order of their
values in snippet::Language (the generated language table takes its order from here). A list is
read strictly: no empty, padded or repeated entry, a final newline, valid UTF-8, and no entry
longer than MAX_ENTRY_BYTES, the longest term a short-term key holds (every stop-word structure of
the C++ side is keyed that way, so a longer entry could never be found).
"""

from __future__ import annotations

import pathlib

LANGUAGES = (
    "danish",
    "dutch",
    "english",
    "finnish",
    "french",
    "german",
    "hungarian",
    "italian",
    "norwegian",
    "portuguese",
    "russian",
    "spanish",
    "swedish",
)

DIRECTORY = pathlib.PurePosixPath("data", "stopwords")
# The lists' SHA-256 sums, checked by ctest (tests/data/check_sha256sums.cmake).
CHECKSUMS = "SHA256SUMS"
MAX_ENTRY_BYTES = 15


def read_lists(root: pathlib.Path) -> dict[str, list[bytes]]:
    folder = root / DIRECTORY
    known = {f"{name}.txt" for name in LANGUAGES} | {CHECKSUMS}
    strays = sorted(p.name for p in folder.iterdir() if p.name not in known)
    if strays:
        raise SystemExit(f"{folder}: files of no known language: {strays}")
    lists = {}
    for name in LANGUAGES:
        path = folder / f"{name}.txt"
        raw = path.read_bytes()
        raw.decode("utf-8")
        if raw and not raw.endswith(b"\n"):
            raise SystemExit(f"{path}: last line has no newline")
        entries = raw.split(b"\n")[:-1]
        if any(not e or e != e.strip() for e in entries) or len(set(entries)) != len(entries):
            raise SystemExit(f"{path}: empty, padded or repeated entry")
        too_long = [e for e in entries if len(e) > MAX_ENTRY_BYTES]
        if too_long:
            raise SystemExit(f"{path}: entries longer than {MAX_ENTRY_BYTES} bytes: {too_long!r}")
        lists[name] = entries
    return lists


def readable(entry: bytes) -> str:
    """ASCII rendering for comments: non-ASCII characters as <U+XXXX>."""
    return "".join(c if ord(c) < 0x80 else f"<U+{ord(c):04X}>" for c in entry.decode("utf-8"))
