#!/usr/bin/env python3
"""Writes every generated table of the system into src/generated/.

Inputs: the vendored Unicode files under data/ucd/<version> (the version is named once, in
tablegen/ucd.py) and the stop-word lists under data/stopwords. Each module of tools/tablegen listed in GENERATORS returns {file name: contents};
before returning, a module reads its tables back with its own lookup code and compares them with
the parsed properties over the whole code space, so a wrong table is never written.

  python3 tools/generate_tables.py            regenerate src/generated/
  python3 tools/generate_tables.py --check    regenerate into a temporary folder and diff
  python3 tools/generate_tables.py --only M   run only the generator module M (while developing)

Standard library only, Python 3.11 or newer.
"""

from __future__ import annotations

import argparse
import difflib
import importlib
import pathlib
import sys
import tempfile
import time

ROOT = pathlib.Path(__file__).resolve().parent.parent
sys.path.insert(0, str(ROOT / "tools"))

from tablegen.ucd import UCD_DIRECTORY, UcdData  # noqa: E402

GENERATORS = (
    "word_break_tables",
    "word_like_tables",
    "lowercase_table",
    "unicode_version",
    "trie_layout",
    "language_table",
    "stop_word_tables",
    "literal_escape_tables",
)

OUTPUT_DIR = ROOT / "src" / "generated"


def generate(only: list[str] | None) -> dict[str, str]:
    ucd = UcdData(ROOT / UCD_DIRECTORY)
    files: dict[str, str] = {}
    for name in GENERATORS:
        if only and name not in only:
            continue
        started = time.perf_counter()
        module = importlib.import_module(f"tablegen.{name}")
        produced = module.generate(ucd, ROOT)
        overlap = files.keys() & produced.keys()
        if overlap:
            raise SystemExit(f"{name}: files written by two generators: {sorted(overlap)}")
        files.update(produced)
        print(f"  {name}: {', '.join(sorted(produced))} ({time.perf_counter() - started:.1f} s)", file=sys.stderr)
    return files


def write(files: dict[str, str], directory: pathlib.Path) -> None:
    directory.mkdir(parents=True, exist_ok=True)
    for name, text in files.items():
        (directory / name).write_text(text, encoding="utf-8", newline="\n")


def check(files: dict[str, str], full: bool) -> int:
    """Compares freshly generated files with the committed ones; returns the number of differences."""
    differences = 0
    with tempfile.TemporaryDirectory() as tmp:
        fresh = pathlib.Path(tmp)
        write(files, fresh)
        for name in sorted(files):
            committed = OUTPUT_DIR / name
            new_text = (fresh / name).read_text(encoding="utf-8")
            old_text = committed.read_text(encoding="utf-8") if committed.exists() else ""
            if new_text != old_text:
                differences += 1
                diff = difflib.unified_diff(
                    old_text.splitlines(), new_text.splitlines(), f"committed/{name}", f"generated/{name}", lineterm="", n=1
                )
                print("\n".join(list(diff)[:40]))
        if full:
            for stray in sorted(p.name for p in OUTPUT_DIR.glob("*") if p.name not in files):
                differences += 1
                print(f"src/generated/{stray}: not written by the generator")
    return differences


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--check", action="store_true", help="fail if src/generated differs from a fresh run")
    parser.add_argument("--only", action="append", choices=GENERATORS, help="run only this generator module")
    args = parser.parse_args()

    started = time.perf_counter()
    files = generate(args.only)
    if args.check:
        differences = check(files, full=not args.only)
        elapsed = time.perf_counter() - started
        if differences:
            print(f"generate_tables --check: {differences} file(s) differ; run {sys.argv[0]} to regenerate")
            return 1
        print(f"generate_tables --check: {len(files)} files up to date ({elapsed:.1f} s)")
        return 0
    write(files, OUTPUT_DIR)
    print(f"generate_tables: wrote {len(files)} files to src/generated ({time.perf_counter() - started:.1f} s)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
