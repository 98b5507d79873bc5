"""The command line of `bm25-snippet`: the parser, its help text and the checked settings.

Every value is checked here, before any input is read, and a bad one is reported on one line that
names the command's own option (`--window-size must be at least 1`), never an internal argument
name. The result is one frozen `Settings`; nothing below this module looks at `argparse` again.
"""

from __future__ import annotations

import argparse
import codecs
import dataclasses
import os
import sys
from importlib import metadata
from typing import TYPE_CHECKING, NoReturn, Sequence

from bm25_snippet_cli.output import OutputError

if TYPE_CHECKING:
    from _typeshed import SupportsWrite
from bm25_snippet_cli.search import LANGUAGES

PROG = "bm25-snippet"

DEFAULT_WINDOW_SIZE = 50
# A stride wider than the window leaves words that no window covers, so the command's default
# never exceeds the window size (`-w 5` alone must still search every word).
DEFAULT_STRIDE_CAP = 10
DEFAULT_LANGUAGE = "english"
DEFAULT_ENCODING = "utf-8"
# The native layer takes signed 64-bit integers.
LARGEST_COUNT = 2**63 - 1

EXIT_MATCH = 0
EXIT_NO_MATCH = 1
EXIT_TROUBLE = 2
EXIT_INTERRUPTED = 130

COLOR_CHOICES = ("auto", "always", "never")
ERRORS_CHOICES = ("strict", "replace")

USAGE = f"""\
{PROG} [OPTION ...] QUERY [FILE ...]
       {PROG} -r [OPTION ...] QUERY [FILE|DIR ...]
       {PROG} -l|-L|-q [OPTION ...] QUERY [FILE ...]"""

DESCRIPTION = """\
Print the passage of each FILE that best matches QUERY: the window of words that scores highest
by unigram and bigram BM25, with its line, column and character offsets. A file matches when its
best passage contains at least one word of QUERY. With no FILE, read standard input; "-" stands
for standard input too (named <stdin> in the output)."""

EPILOG = f"""\
output:
  For each passage, a header line NAME:LINE:COL: characters START to END (", bytes START to END"
  with -b), then the passage with every line indented by two spaces, so that a blank line of the
  passage never looks like the empty line that separates records. LINE and COL count from 1, COL
  and the character offsets in code points of the decoded text. A file without a match prints
  "NAME: no match" (nothing with --matches-only).
  --json writes one object per passage and line: {{"file", "start", "end", "passage", "score",
  "matches": [[START, END], ...], "line", "column"}} (+ "byte_start", "byte_end" with -b); a file
  that failed gives {{"file", "error"}}. A file without a match gives its first window with score 0
  and no matches.

exit status:
  {EXIT_MATCH}  at least one input matched (with -q: a match was found, even if an input failed)
  {EXIT_NO_MATCH}  no input matched
  {EXIT_TROUBLE}  an input could not be read or decoded (the others were still processed), output
     could not be written, or a bad command line (then no input is read)
  {EXIT_INTERRUPTED}  interrupted (Ctrl-C)

environment:
  NO_COLOR  when set and not empty, --color auto gives no colour

examples:
  {PROG} "free software" COPYING
  {PROG} -r -l -w 20 "memory leak" docs/
  {PROG} --json -k 3 "installation information" COPYING
  {PROG} -- "-x flag" notes.txt          a query that starts with "-" comes after --
"""


@dataclasses.dataclass(frozen=True)
class Settings:
    query: str
    files: tuple[str, ...]
    window_size: int
    stride: int
    top: int
    language: str
    recursive: bool
    decompress: bool
    encoding: str
    errors: str
    report: str  # "passages", "json", "with", "without" or "quiet"
    matches_only: bool
    byte_offset: bool
    color: str
    jobs: int

    @property
    def is_utf8(self) -> bool:
        return codecs.lookup(self.encoding).name == "utf-8"


class UsageError(Exception):
    """A bad command line; the message names the command's option."""


class _Parser(argparse.ArgumentParser):
    """Reports usage errors on one line, with a hint for a query that was taken for an option."""

    argv: Sequence[str] = ()

    def _print_message(self, message: str, file: SupportsWrite[str] | None = None) -> None:
        # Help and version go to standard output, which may be full (`--help > /dev/full`).
        stream = file or sys.stdout
        try:
            stream.write(message)
            getattr(stream, "flush", lambda: None)()
        except OSError as error:
            raise OutputError(error.strerror or str(error)) from None

    def error(self, message: str) -> NoReturn:
        hint = _dash_query_hint(self, self.argv)
        self.exit(EXIT_TROUBLE, f"{self.prog}: {message}{hint} (see --help)\n")


def _dash_query_hint(parser: argparse.ArgumentParser, argv: Sequence[str]) -> str:
    # Only a word where the query belongs, before any plain word: after the query, an unknown
    # option is just that.
    known = parser._option_string_actions  # the parser's own table of option strings
    takes_value = False
    for word in argv:
        if takes_value:
            takes_value = False
            continue
        if word == "--" or not word.startswith("-") or word == "-":
            return ""
        action = known.get(word.split("=", 1)[0]) if word.startswith("--") else _short_cluster(word, known)
        if action is None:
            return f'; to search for "{word}", put -- before the query: {PROG} [OPTION ...] -- {word} [FILE ...]'
        takes_value = action.nargs != 0 and "=" not in word and (word.startswith("--") or len(word) == 2)
    return ""


def _short_cluster(word: str, known: dict[str, argparse.Action]) -> argparse.Action | None:
    """The last option of short options run together (`-lq`, `-w5`), or None if one is unknown."""
    action = None
    for letter in word[1:]:
        action = known.get(f"-{letter}")
        if action is None:
            return None
        if action.nargs != 0:  # it takes a value: the rest of the word, or the next word
            break
    return action


def _version() -> str:
    try:
        return metadata.version("bm25-snippet")
    except metadata.PackageNotFoundError:
        return "unknown"


def build_parser() -> _Parser:
    parser = _Parser(
        prog=PROG, usage=USAGE, description=DESCRIPTION, epilog=EPILOG,
        formatter_class=argparse.RawDescriptionHelpFormatter,
    )  # fmt: skip
    parser.add_argument("query", metavar="QUERY", nargs="?", help="the words to look for")
    parser.add_argument("files", metavar="FILE", nargs="*", help='files to search ("-": standard input)')

    selection = parser.add_argument_group("passages")
    selection.add_argument(
        "-w", "--window-size", metavar="N", default=str(DEFAULT_WINDOW_SIZE),
        help=f"words per passage (default {DEFAULT_WINDOW_SIZE})",
    )  # fmt: skip
    selection.add_argument(
        "-s", "--stride", metavar="N",
        help=f"words between the starts of two candidate passages (default: the smaller of "
        f"{DEFAULT_STRIDE_CAP} and -w; a stride above -w leaves words unsearched and is warned about)",
    )  # fmt: skip
    selection.add_argument(
        "-k", "--top", metavar="K", default="1",
        help="print up to K passages per file, best first, no two sharing a word (default 1)",
    )  # fmt: skip
    selection.add_argument(
        "--language", metavar="NAME", default=DEFAULT_LANGUAGE,
        help=f"stop words to ignore, one of: {', '.join(LANGUAGES)} "
        f"(default {DEFAULT_LANGUAGE}; generic ignores none)",
    )  # fmt: skip

    reading = parser.add_argument_group("input")
    reading.add_argument(
        "-r", "--recursive", action="store_true",
        help="search every file below each DIR (default: the current directory), in name order, "
        "not following symbolic links; files holding a NUL byte are skipped as binary",
    )  # fmt: skip
    reading.add_argument(
        "-z", "--decompress", action="store_true",
        help="read gzip-compressed inputs (recognised by their first bytes) decompressed",
    )  # fmt: skip
    reading.add_argument(
        "--encoding", metavar="NAME", default=DEFAULT_ENCODING,
        help="decode inputs with this codec, any that Python knows (default utf-8; a leading UTF-8 "
        "byte-order mark is not part of the text); offsets are into the decoded text",
    )  # fmt: skip
    reading.add_argument(
        "--errors", metavar="HOW", default="strict",
        help="strict: an input that does not decode is an error (default); replace: bad bytes become U+FFFD",
    )  # fmt: skip

    output = parser.add_argument_group("output")
    modes = output.add_mutually_exclusive_group()
    reports = [
        (["--json"], "json", "one JSON object per passage"),
        (["-l", "--files-with-matches"], "with", "print only the names of inputs that match"),
        (["-L", "--files-without-match"], "without", "print only the names of inputs that do not match"),
        (["-q", "--quiet"], "quiet", "print nothing; stop at the first match (see exit status)"),
    ]
    for names, report, explanation in reports:
        modes.add_argument(*names, dest="report", action="store_const", const=report, help=explanation)
    output.add_argument("--matches-only", action="store_true", help="leave out inputs that do not match")
    output.add_argument(
        "-b", "--byte-offset", action="store_true",
        help="also print the passage's byte offsets into the input (after decompression)",
    )  # fmt: skip
    output.add_argument(
        "--color", metavar="WHEN", default="auto",
        help="highlight matched words and names: auto (on a terminal, unless NO_COLOR is set), always, never",
    )  # fmt: skip

    running = parser.add_argument_group("running")
    running.add_argument(
        "-j", "--jobs", metavar="N", default="1",
        help="search N inputs at a time on N threads (default 1); output stays in input order, and "
        "a file starts only while the files in flight stay under 256 MiB together",
    )  # fmt: skip
    running.add_argument("-V", "--version", action="version", version=f"%(prog)s {_version()}")
    parser.set_defaults(report="passages")
    return parser


def _count(option: str, text: str) -> int:
    try:
        value = int(text)
    except ValueError:
        raise UsageError(f"{option} must be a whole number, got {text!r}") from None
    if value < 1:
        raise UsageError(f"{option} must be at least 1, got {value}")
    if value > LARGEST_COUNT:
        raise UsageError(f"{option} must be at most {LARGEST_COUNT}, got {value}")
    return value


def _choice(option: str, text: str, choices: Sequence[str]) -> str:
    if text not in choices:
        raise UsageError(f"{option} must be one of: {', '.join(choices)}; got {text!r}")
    return text


def _encoding(text: str) -> str:
    try:
        codecs.lookup(text)
        # Some codecs map bytes to bytes (base64) or str to str (rot13): not a way to read text.
        is_text = isinstance(codecs.decode(b"", text), str)
    except (LookupError, TypeError, ValueError):
        is_text = False
    if not is_text:
        raise UsageError(f"--encoding: unknown text encoding {text!r}")
    return text


def _query(text: str) -> str:
    # Arguments reach Python decoded with surrogate escapes; a lone surrogate is a byte that was
    # not UTF-8, and the native layer refuses such a string.
    raw = os.fsencode(text)
    try:
        raw.decode("utf-8")
    except UnicodeDecodeError as error:
        raise UsageError(
            f"the query is not valid UTF-8: byte 0x{raw[error.start]:02x} at byte offset {error.start}"
        ) from None
    return text


def check(parsed: argparse.Namespace) -> tuple[Settings, list[str]]:
    """The settings of a parsed command line, and the warnings to print; raises UsageError."""
    warnings = []
    window_size = _count("--window-size", parsed.window_size)
    if parsed.stride is None:
        stride = min(DEFAULT_STRIDE_CAP, window_size)
    else:
        stride = _count("--stride", parsed.stride)
        if stride > window_size:
            warnings.append(
                f"--stride {stride} is larger than --window-size {window_size}: "
                f"{stride - window_size} of every {stride} words are in no passage"
            )
    settings = Settings(
        query=_query(parsed.query),
        files=tuple(parsed.files),
        window_size=window_size,
        stride=stride,
        top=_count("--top", parsed.top),
        language=_choice("--language", parsed.language, LANGUAGES),
        recursive=parsed.recursive,
        decompress=parsed.decompress,
        encoding=_encoding(parsed.encoding),
        errors=_choice("--errors", parsed.errors, ERRORS_CHOICES),
        report=parsed.report,
        matches_only=parsed.matches_only,
        byte_offset=parsed.byte_offset,
        color=_choice("--color", parsed.color, COLOR_CHOICES),
        jobs=_count("--jobs", parsed.jobs),
    )
    return settings, warnings


def parse(argv: Sequence[str] | None) -> tuple[Settings, list[str]]:
    """Parses and checks a command line; a usage error ends the process with status 2."""
    arguments = list(sys.argv[1:] if argv is None else argv)
    parser = build_parser()
    parser.argv = arguments
    # Options may come anywhere, between file names too, as in the search tools people know.
    # Everything after "--" is a query or a file, whatever it looks like; the intermixed parser
    # does not honour "--" on every supported Python, so the split is made here.
    end = arguments.index("--") if "--" in arguments else len(arguments)
    parsed = parser.parse_intermixed_args(arguments[:end])
    words = ([] if parsed.query is None else [parsed.query]) + parsed.files + arguments[end + 1 :]
    if not words:
        parser.error("the following arguments are required: QUERY")
    parsed.query, parsed.files = words[0], words[1:]
    try:
        return check(parsed)
    except UsageError as error:
        parser.exit(EXIT_TROUBLE, f"{PROG}: {error} (see --help)\n")
