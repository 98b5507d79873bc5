#!/usr/bin/env python3
"""Extracts the thirteen stop-word lists from the reference text into data/stopwords/.

The reference text states each list on one line of the form

    `english` (value 2), 33 words: "a", "an", "and", ..., "with".

with every entry between double quotes, exactly as stored. This script copies those entries,
byte for byte, into data/stopwords/<language>.txt (UTF-8, one entry per line, in the order given),
so that the lists can be reviewed as plain files and the table generator reads nothing else.

  python3 tools/extract_stopwords.py REFERENCE            write data/stopwords/*.txt
  python3 tools/extract_stopwords.py --check REFERENCE    compare the files with the reference text

Standard library only, Python 3.11 or newer.
"""

from __future__ import annotations

import argparse
import pathlib
import re
import sys
import unicodedata

ROOT = pathlib.Path(__file__).resolve().parent.parent
OUTPUT_DIR = ROOT / "data" / "stopwords"

sys.path.insert(0, str(ROOT / "tools"))
# Language names in the order of their numeric values; each must have exactly one list line.
from tablegen.stop_word_tables import LANGUAGES  # noqa: E402

_LIST_LINE = re.compile(r"^`(?P<name>[a-z]+)` \(value (?P<value>\d+)\), (?P<count>\d+) words: (?P<body>.*)$")
_ENTRY = re.compile(r'"([^"]*)"')


def parse(reference: pathlib.Path) -> dict[str, list[str]]:
    """Language -> entries, from the list lines of the reference text, with their stated counts checked."""
    lists: dict[str, list[str]] = {}
    for number, line in enumerate(reference.read_text(encoding="utf-8").splitlines(), start=1):
        match = _LIST_LINE.match(line)
        if not match:
            continue
        name = match["name"]
        where = f"{reference}:{number}"
        if name not in LANGUAGES:
            raise SystemExit(f"{where}: unknown language {name!r}")
        if int(match["value"]) != LANGUAGES.index(name):
            raise SystemExit(f"{where}: {name} has value {match['value']}, expected {LANGUAGES.index(name)}")
        if name in lists:
            raise SystemExit(f"{where}: second list for {name}")
        body = match["body"]
        entries = _ENTRY.findall(body)
        # Everything outside the quotes must be the separators, so that no entry is silently lost.
        if _ENTRY.sub("", body).strip() != ", " * (len(entries) - 1) + ".":
            raise SystemExit(f"{where}: unexpected text between the entries of {name}")
        if len(entries) != int(match["count"]):
            raise SystemExit(f"{where}: {name} states {match['count']} words but lists {len(entries)}")
        validate(name, entries, where)
        lists[name] = entries
    missing = [name for name in LANGUAGES if name not in lists]
    if missing:
        raise SystemExit(f"{reference}: no list for {', '.join(missing)}")
    return lists


def validate(name: str, entries: list[str], where: str) -> None:
    """The properties the matcher relies on: non-empty, lowercase, precomposed, distinct, one line each."""
    if len(set(entries)) != len(entries):
        raise SystemExit(f"{where}: {name} has a duplicate entry")
    for entry in entries:
        if not entry or entry.strip() != entry or "\n" in entry:
            raise SystemExit(f"{where}: {name} has an empty or padded entry {entry!r}")
        if entry.lower() != entry:
            raise SystemExit(f"{where}: {name} entry {entry!r} is not lowercase")
        if unicodedata.normalize("NFC", entry) != entry:
            raise SystemExit(f"{where}: {name} entry {entry!r} is not in NFC")


def render(entries: list[str]) -> bytes:
    return "".join(entry + "\n" for entry in entries).encode("utf-8")


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("reference", type=pathlib.Path, help="path of the reference text")
    parser.add_argument("--check", action="store_true", help="fail if data/stopwords differs from the reference text")
    args = parser.parse_args()

    lists = parse(args.reference)
    if args.check:
        differing = []
        for name in LANGUAGES:
            path = OUTPUT_DIR / f"{name}.txt"
            if not path.exists() or path.read_bytes() != render(lists[name]):
                differing.append(path.name)
        strays = sorted(p.name for p in OUTPUT_DIR.glob("*") if p.stem not in LANGUAGES or p.suffix != ".txt")
        if differing or strays:
            for name in differing:
                print(f"data/stopwords/{name}: differs from the reference text")
            for name in strays:
                print(f"data/stopwords/{name}: not a list of the reference text")
            return 1
        total = sum(len(entries) for entries in lists.values())
        print(f"extract_stopwords --check: {len(lists)} lists, {total} entries, all identical to the reference text")
        return 0

    OUTPUT_DIR.mkdir(parents=True, exist_ok=True)
    for name in LANGUAGES:
        (OUTPUT_DIR / f"{name}.txt").write_bytes(render(lists[name]))
    total = sum(len(entries) for entries in lists.values())
    print(f"extract_stopwords: wrote {len(lists)} lists, {total} entries, to data/stopwords")
    return 0


if __name__ == "__main__":
    sys.exit(main())
