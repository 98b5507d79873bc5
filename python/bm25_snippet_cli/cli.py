"""bm25-snippet QUERY [FILE ...]: print the passage of each file that best matches QUERY.

Each input is read whole as bytes and decoded as strict UTF-8 with no newline translation, so the
printed offsets are the character offsets of the decoded file, the indices that Python's own
slicing uses. Inputs are independent: a file that cannot be read or decoded is reported on one line
of standard error and the others are still processed; the exit status then says that one failed.

With --jobs N the calls run on N threads. That pays because the module releases the interpreter
lock while it computes; results are still written in input order, holding at most a few finished
results back while an earlier, slower input completes.
"""

from __future__ import annotations

import argparse
import dataclasses
import io
import json
import os
import sys
from collections import deque
from concurrent.futures import Future, ThreadPoolExecutor
from importlib import metadata
from typing import NoReturn, Sequence, TextIO

import _snippet

PROG = "bm25-snippet"

# The module's own names and defaults; the module stays the judge of which values are valid.
LANGUAGES = (
    "danish", "dutch", "english", "finnish", "french", "german", "generic",
    "hungarian", "italian", "norwegian", "portuguese", "russian", "spanish", "swedish",
)  # fmt: skip
DEFAULT_WINDOW_SIZE = 50
DEFAULT_STRIDE = 10
DEFAULT_LANGUAGE = "english"

STDIN_ARGUMENT = "-"
STDIN_DISPLAY_NAME = "<stdin>"

EXIT_OK = 0
EXIT_INPUT_FAILED = 1
EXIT_USAGE = 2
EXIT_INTERRUPTED = 130

# A progress line is worth its flicker only once a run is long enough to wonder about.
PROGRESS_MIN_INPUTS = 5
# Finished results held back per thread while an earlier input is still running: enough to keep
# every thread busy, few enough that memory stays bounded by a handful of documents.
RESULTS_AHEAD_PER_JOB = 2

EPILOG = f"""\
output:
  for each input, a line "NAME: characters START to END" and the passage content[START:END];
  inputs are separated by an empty line. With --json, one JSON object per line and input:
  {{"file": NAME, "start": START, "end": END, "passage": TEXT}}, or {{"file": NAME, "error": TEXT}}
  for an input that failed. NAME is the argument as given ("-" for standard input).

exit status:
  {EXIT_OK}  every input was processed
  {EXIT_INPUT_FAILED}  at least one input could not be read or was not UTF-8 (the others were processed),
     or standard output was closed early
  {EXIT_USAGE}  bad command line or option value; no input was read
"""


class InputError(Exception):
    """An input that cannot be processed; the message is the reason, without the file name."""


@dataclasses.dataclass(frozen=True)
class Options:
    query: str
    window_size: int
    stride: int
    language: str


@dataclasses.dataclass(frozen=True)
class Outcome:
    argument: str
    start: int = 0
    end: int = 0
    passage: str = ""
    error: str | None = None

    @property
    def display_name(self) -> str:
        return STDIN_DISPLAY_NAME if self.argument == STDIN_ARGUMENT else self.argument


class _Parser(argparse.ArgumentParser):
    """Reports usage errors on one line, as every other error of the command is reported."""

    def error(self, message: str) -> NoReturn:
        self.exit(EXIT_USAGE, f"{self.prog}: error: {message} (see --help)\n")


def _positive_int(text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise argparse.ArgumentTypeError(f"invalid integer: {text!r}") from None
    if value < 1:
        raise argparse.ArgumentTypeError(f"must be at least 1, got {value}")
    return value


def _version() -> str:
    try:
        return metadata.version("bm25-snippet")
    except metadata.PackageNotFoundError:
        return "unknown"


def build_parser() -> argparse.ArgumentParser:
    parser = _Parser(
        prog=PROG,
        description="Print the passage of each FILE that best matches QUERY, with its character\n"
        "offsets: the window of words that scores highest by unigram and bigram BM25.",
        epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )
    parser.add_argument("query", metavar="QUERY", help="the words to look for")
    parser.add_argument(
        "files", metavar="FILE", nargs="*", default=[],
        help='UTF-8 text files; standard input when none is given or for "-"',
    )  # fmt: skip
    # window_size and stride stay plain integers here: the module's own checks and messages apply.
    parser.add_argument(
        "--window-size", type=int, default=DEFAULT_WINDOW_SIZE, metavar="N",
        help=f"words per passage (default {DEFAULT_WINDOW_SIZE})",
    )  # fmt: skip
    parser.add_argument(
        "--stride", type=int, default=DEFAULT_STRIDE, metavar="N",
        help=f"words between the starts of two candidate passages (default {DEFAULT_STRIDE})",
    )  # fmt: skip
    parser.add_argument(
        "--language", default=DEFAULT_LANGUAGE, metavar="NAME",
        help=f"stop words to ignore, one of: {', '.join(LANGUAGES)} (default {DEFAULT_LANGUAGE}; "
        "generic ignores none)",
    )  # fmt: skip
    parser.add_argument("--json", action="store_true", help="write one JSON object per input")
    parser.add_argument(
        "--jobs", type=_positive_int, default=1, metavar="N",
        help="process N inputs at a time on N threads (default 1); output stays in input order",
    )  # fmt: skip
    parser.add_argument("--version", action="version", version=f"%(prog)s {_version()}")
    return parser


def _decode(data: bytes) -> str:
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise InputError(
            f"not valid UTF-8: byte 0x{data[error.start]:02x} at byte offset {error.start}"
        ) from None


def read_input(argument: str) -> str:
    if argument == STDIN_ARGUMENT:
        return _decode(sys.stdin.buffer.read())
    try:
        with open(argument, "rb") as stream:
            return _decode(stream.read())
    except FileNotFoundError:
        raise InputError("no such file") from None
    except IsADirectoryError:
        raise InputError("is a directory") from None
    except PermissionError:
        raise InputError("permission denied") from None
    except OSError as error:
        raise InputError(error.strerror or str(error)) from None


def process(argument: str, options: Options) -> Outcome:
    try:
        content = read_input(argument)
        start, end = _snippet.bm25_snippet_with_stride(
            options.query,
            content,
            window_size=options.window_size,
            stride=options.stride,
            language=options.language,
        )
        return Outcome(argument, start, end, content[start:end])
    except InputError as error:
        return Outcome(argument, error=str(error))
    except MemoryError:
        # One huge input should not cost the results of the others.
        return Outcome(argument, error="out of memory")


class Progress:
    """A "done/total" line on a terminal's standard error, erased before any other output."""

    def __init__(self, total: int, stream: TextIO) -> None:
        self._total = total
        self._stream = stream
        self._done = 0
        self._enabled = total >= PROGRESS_MIN_INPUTS and stream.isatty()

    def advance(self) -> None:
        self._done += 1
        self.draw()

    def draw(self) -> None:
        if self._enabled and self._done < self._total:
            self._stream.write(f"\r{PROG}: {self._done}/{self._total} inputs")
            self._stream.flush()

    def clear(self) -> None:
        if self._enabled:
            # Carriage return, then erase to the end of the line.
            self._stream.write("\r\x1b[K")
            self._stream.flush()


class Writer:
    """Writes outcomes in the chosen format; keeps the progress line out of the way."""

    def __init__(self, as_json: bool, progress: Progress) -> None:
        self._as_json = as_json
        self._progress = progress
        self._written = 0
        self.failures = 0

    def write(self, outcome: Outcome) -> None:
        self._progress.clear()
        if outcome.error is not None:
            self.failures += 1
            sys.stdout.flush()
            sys.stderr.write(f"{PROG}: {outcome.display_name}: {outcome.error}\n")
            sys.stderr.flush()
            if self._as_json:
                self._print_json({"file": outcome.argument, "error": outcome.error})
        elif self._as_json:
            self._print_json(
                {"file": outcome.argument, "start": outcome.start, "end": outcome.end,
                 "passage": outcome.passage}
            )  # fmt: skip
        else:
            separator = "\n" if self._written else ""
            sys.stdout.write(
                f"{separator}{outcome.display_name}: characters {outcome.start} to {outcome.end}\n"
                f"{outcome.passage}\n"
            )
            self._written += 1
        sys.stdout.flush()
        self._progress.advance()

    @staticmethod
    def _print_json(record: dict[str, object]) -> None:
        sys.stdout.write(json.dumps(record, ensure_ascii=False) + "\n")


def run(arguments: Sequence[str], options: Options, jobs: int, writer: Writer) -> None:
    if jobs == 1:
        for argument in arguments:
            writer.write(process(argument, options))
        return
    pool = ThreadPoolExecutor(max_workers=jobs, thread_name_prefix=PROG)
    pending: deque[Future[Outcome]] = deque()
    try:
        for argument in arguments:
            pending.append(pool.submit(process, argument, options))
            if len(pending) >= jobs * RESULTS_AHEAD_PER_JOB:
                writer.write(pending.popleft().result())
        while pending:
            writer.write(pending.popleft().result())
    finally:
        pool.shutdown(wait=True, cancel_futures=True)


def main(argv: Sequence[str] | None = None) -> int:
    parser = build_parser()
    parsed = parser.parse_args(argv)
    options = Options(parsed.query, parsed.window_size, parsed.stride, parsed.language)
    # The module checks its arguments before it looks at the texts, so a call on empty texts
    # reports a bad value in the module's own words before any input is read.
    try:
        _snippet.bm25_snippet_with_stride(
            "", "", window_size=options.window_size, stride=options.stride,
            language=options.language,
        )  # fmt: skip
    except (ValueError, OverflowError) as error:
        parser.error(str(error))

    # Input is UTF-8 by contract, so passages are written as UTF-8 whatever the locale says.
    if isinstance(sys.stdout, io.TextIOWrapper):
        sys.stdout.reconfigure(encoding="utf-8")
    arguments = parsed.files or [STDIN_ARGUMENT]
    progress = Progress(len(arguments), sys.stderr)
    writer = Writer(parsed.json, progress)
    try:
        progress.draw()
        run(arguments, options, parsed.jobs, writer)
    except KeyboardInterrupt:
        return EXIT_INTERRUPTED
    except BrokenPipeError:
        # The reader went away (`| head`): say nothing more, and keep the interpreter's final
        # flush at exit from raising a second time.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        os.close(devnull)
        return EXIT_INPUT_FAILED
    return EXIT_INPUT_FAILED if writer.failures else EXIT_OK
