"""English documents of a given size, assembled at run time from prose installed on the machine.

A benchmark on one text repeated many times measures a branch predictor that has learnt the text
and a dictionary that has seen every word. Here a large document is made by concatenating distinct
real documents instead: the licence texts under /usr/share/common-licenses, then the plain-text
and gzip-compressed documentation under /usr/share/doc (copyright files, READMEs, NEWS,
changelogs), each kept only when it decodes as UTF-8, reads like English prose (mostly letters and
spaces, a plausible share of common English words) and has not been seen before (same bytes or
same first kilobyte). bench/texts/english.txt opens every document so that the C++ and Python
figures on it stay comparable. Nothing of the result is committed; it is rebuilt by every run, in a
fixed order, so that the same machine always gives the same bytes.

    python3 bench/corpus.py OUT_DIR      writes english_10kb.txt, english_1mb.txt, english_10mb.txt
"""

from __future__ import annotations

import gzip
import hashlib
import os
import re
import sys
from collections.abc import Iterator
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
SEED_TEXT = ROOT / "bench" / "texts" / "english.txt"
SEARCH_ROOTS = (Path("/usr/share/common-licenses"), Path("/usr/share/doc"))

KIB = 1024
MIB = 1024 * KIB
SIZES = {"english_10kb.txt": 10 * KIB, "english_1mb.txt": MIB, "english_10mb.txt": 10 * MIB}

# A document is kept when at least this share of its characters are letters or spaces, and at
# least this share of its words are among the commonest English words: code, logs and tables fail.
MIN_PROSE_SHARE = 0.80
MIN_COMMON_WORD_SHARE = 0.12
MIN_DOCUMENT_BYTES = 2 * KIB
MAX_DOCUMENT_BYTES = 2 * MIB
FINGERPRINT_BYTES = KIB
COMMON_WORDS = frozenset(
    "the of and to a in is it that for be as with on by this are or not you from at which an "
    "may any all if can will have has but its their other such under these".split()
)
WORD = re.compile(r"[A-Za-z]+")


def _read(path: Path) -> str | None:
    try:
        raw = gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()
        return raw.decode("utf-8")
    except (OSError, EOFError, UnicodeDecodeError, gzip.BadGzipFile):
        return None


def _is_prose(text: str) -> bool:
    if not MIN_DOCUMENT_BYTES <= len(text) <= MAX_DOCUMENT_BYTES:
        return False
    letters = sum(1 for c in text if c.isalpha() or c == " ")
    if letters < MIN_PROSE_SHARE * len(text):
        return False
    words = WORD.findall(text)
    common = sum(1 for w in words if w.lower() in COMMON_WORDS)
    return bool(words) and common >= MIN_COMMON_WORD_SHARE * len(words)


def documents() -> Iterator[str]:
    """Distinct English documents, bench/texts/english.txt first, then the machine's, sorted by path."""
    seen: set[bytes] = set()

    def fresh(text: str) -> bool:
        encoded = text.encode("utf-8")
        keys = {hashlib.sha256(encoded).digest(), hashlib.sha256(encoded[:FINGERPRINT_BYTES]).digest()}
        if keys & seen:
            return False
        seen.update(keys)
        return True

    seed = SEED_TEXT.read_text(encoding="utf-8")
    fresh(seed)
    yield seed
    for root in SEARCH_ROOTS:
        if not root.is_dir():
            continue
        for directory, subdirs, files in os.walk(root):
            subdirs.sort()
            for name in sorted(files):
                path = Path(directory) / name
                if path.is_symlink() or not path.is_file():
                    continue
                text = _read(path)
                if text is not None and _is_prose(text) and fresh(text):
                    yield text


def build(size: int) -> str:
    """At least `size` bytes of UTF-8 made of whole distinct documents, cut back to the first
    document boundary past `size`. Falls back to repeating what exists on a machine with too
    little documentation, which it says on standard error."""
    parts: list[str] = []
    total = 0
    for text in documents():
        parts.append(text)
        total += len(text.encode("utf-8")) + 2
        if total >= size:
            return "\n\n".join(parts)
    if not parts:
        raise RuntimeError("no English document found")
    print(f"corpus.py: only {total} bytes of distinct documents; repeating them", file=sys.stderr)
    joined = "\n\n".join(parts)
    return "\n\n".join([joined] * (size // max(1, len(joined.encode("utf-8"))) + 1))


def main(argv: list[str]) -> int:
    if len(argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    out = Path(argv[1])
    out.mkdir(parents=True, exist_ok=True)
    # The largest is built once and the smaller ones are its prefixes, cut at the first paragraph
    # break at or after their size (an ASCII byte, so the cut stays valid UTF-8).
    largest = build(max(SIZES.values())).encode("utf-8")
    for name, size in SIZES.items():
        cut = largest.find(b"\n\n", size)
        text = largest if cut < 0 else largest[:cut]
        (out / name).write_bytes(text)
        print(f"{name}: {len(text)} bytes")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
