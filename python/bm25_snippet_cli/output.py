"""How results reach the terminal: passages as text or JSON, names only, or nothing.

The main thread alone writes. Every record is flushed whole, so a reader of a pipe sees complete
records and an interrupted run leaves no half record behind. A failure to write (a full disk,
`> /dev/full`) becomes `OutputError`, which ends the run with one line on standard error.

Colour follows the terminal conventions of search tools: names magenta, line and column green,
separators cyan, matched words bold red; `auto` colours only a terminal, and never when NO_COLOR
is set to a non-empty value.
"""

from __future__ import annotations

import dataclasses
import json
import os
import re
from typing import TextIO

from bm25_snippet_cli.search import Shown, matched

PASSAGE_INDENT = "  "

NAME_COLOR = "\x1b[35m"
POSITION_COLOR = "\x1b[32m"
SEPARATOR_COLOR = "\x1b[36m"
MATCH_COLOR = "\x1b[1;31m"
RESET = "\x1b[m"
# Carriage return, then erase to the end of the line: takes a progress line or an echoed ^C away.
ERASE_LINE = "\r\x1b[K"

# A file name that is not UTF-8 reaches Python with lone surrogates (U+DC80..U+DCFF stand for the
# bytes 0x80..0xFF); JSON can only carry them as escapes.
_LONE_SURROGATE = re.compile("[\ud800-\udfff]")


class OutputError(Exception):
    """Standard output could not be written; the message is the system's reason."""


@dataclasses.dataclass(frozen=True)
class Outcome:
    """What became of one input: its passages, an error, or nothing (a binary file in a tree)."""

    name: str
    passages: tuple[Shown, ...] = ()
    error: str | None = None
    skipped: bool = False

    @property
    def matched(self) -> bool:
        return self.error is None and not self.skipped and matched(self.passages)


def use_color(when: str, stream: TextIO, environ: dict[str, str] | os._Environ[str]) -> bool:
    if when != "auto":
        return when == "always"
    return not environ.get("NO_COLOR") and environ.get("TERM") != "dumb" and stream.isatty()


class Progress:
    """A "done/total" line on a terminal's standard error, erased before any other output."""

    MIN_INPUTS = 5  # a progress line is worth its flicker only once a run is long enough to wonder

    def __init__(self, total: int, stream: TextIO, prog: str) -> None:
        self._prog = prog
        self._total = total
        self._stream = stream
        self._done = 0
        self._enabled = total >= self.MIN_INPUTS and stream.isatty()

    def advance(self) -> None:
        self._done += 1
        self.draw()

    def draw(self) -> None:
        if self._enabled and self._done < self._total:
            self._stream.write(f"\r{self._prog}: {self._done}/{self._total} inputs")
            self._stream.flush()

    def clear(self) -> None:
        if self._enabled:
            self._stream.write(ERASE_LINE)
            self._stream.flush()


class Writer:
    """Writes each outcome in the chosen report; counts what the exit status needs."""

    def __init__(
        self, report: str, *, matches_only: bool, byte_offset: bool, color: bool, progress: Progress,
        stdout: TextIO, stderr: TextIO, prog: str,
    ) -> None:  # fmt: skip
        self._report = report
        self._matches_only = matches_only
        self._byte_offset = byte_offset
        self._color = color
        self._progress = progress
        self._stdout = stdout
        self._stderr = stderr
        self._prog = prog
        self._records = 0
        self.matches = 0
        self.failures = 0

    def write(self, outcome: Outcome) -> bool:
        """Writes one outcome; False once the run can stop (quiet mode has its answer)."""
        self._progress.clear()
        if outcome.error is not None:
            self.failures += 1
            self._emit("")  # whatever came before reaches the reader before the complaint
            try:
                self._stderr.write(f"{self._prog}: {outcome.name}: {outcome.error}\n")
                self._stderr.flush()
            except OSError:
                pass  # nowhere left to complain; the exit status still tells
            if self._report == "json":
                self._emit(_json_line({"file": outcome.name, "error": outcome.error}))
        elif not outcome.skipped:
            if outcome.matched:
                self.matches += 1
            self._emit(self._format(outcome))
        self._progress.advance()
        return not (self._report == "quiet" and self.matches)

    def _format(self, outcome: Outcome) -> str:
        if self._report == "quiet":
            return ""
        if self._report in ("with", "without"):
            wanted = outcome.matched == (self._report == "with")
            return self._paint(outcome.name, NAME_COLOR) + "\n" if wanted else ""
        if self._matches_only and not outcome.matched:
            return ""
        if self._report == "json":
            return "".join(_json_line(self._json_record(outcome.name, shown)) for shown in outcome.passages)
        if not outcome.matched:
            return self._record(f"{self._paint(outcome.name, NAME_COLOR)}{self._colon()} no match\n")
        return "".join(self._record(self._text(outcome.name, shown)) for shown in outcome.passages)

    def _record(self, text: str) -> str:
        # An empty line between records; passage lines are indented, so it can only be this.
        separator = "\n" if self._records else ""
        self._records += 1
        return separator + text

    def _text(self, name: str, shown: Shown) -> str:
        colon = self._colon()
        header = (
            f"{self._paint(name, NAME_COLOR)}{colon}{self._paint(str(shown.line), POSITION_COLOR)}{colon}"
            f"{self._paint(str(shown.column), POSITION_COLOR)}{colon} characters {shown.start} to {shown.end}"
        )
        if self._byte_offset:
            header += f", bytes {shown.byte_start} to {shown.byte_end}"
        body = self._highlighted(shown) if self._color else shown.text
        return header + "\n" + "".join(f"{PASSAGE_INDENT}{line}\n" for line in body.split("\n"))

    def _highlighted(self, shown: Shown) -> str:
        # Matches are absolute offsets into the text, in document order, inside the passage; a
        # word never spans a line break, so marks never straddle the indentation added later.
        pieces, position = [], shown.start
        for start, end in shown.matches:
            pieces.append(shown.text[position - shown.start : start - shown.start])
            pieces.append(MATCH_COLOR + shown.text[start - shown.start : end - shown.start] + RESET)
            position = end
        pieces.append(shown.text[position - shown.start :])
        return "".join(pieces)

    def _json_record(self, name: str, shown: Shown) -> dict[str, object]:
        record: dict[str, object] = {
            "file": name, "start": shown.start, "end": shown.end, "passage": shown.text,
            "score": shown.score, "matches": [list(span) for span in shown.matches],
            "line": shown.line, "column": shown.column,
        }  # fmt: skip
        if self._byte_offset:
            record["byte_start"], record["byte_end"] = shown.byte_start, shown.byte_end
        return record

    def _paint(self, text: str, color: str) -> str:
        return f"{color}{text}{RESET}" if self._color else text

    def _colon(self) -> str:
        return self._paint(":", SEPARATOR_COLOR)

    def _emit(self, text: str) -> None:
        try:
            self._stdout.write(text)
            self._stdout.flush()
        except OSError as error:
            raise OutputError(error.strerror or str(error)) from None


def _json_line(record: dict[str, object]) -> str:
    line = json.dumps(record, ensure_ascii=False)
    return _LONE_SURROGATE.sub(lambda found: f"\\u{ord(found.group()):04x}", line) + "\n"
