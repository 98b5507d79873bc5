"""bm25-snippet QUERY [FILE ...]: print the passages of each file that best match QUERY.

The run: check the command line (options.py), list the inputs (inputs.py), search each one on
worker threads (search.py, over the `bm25_snippet` library), and write the outcomes in input
order (output.py) under the bounds of schedule.py. The exit status follows the search tools'
convention: 0 when an input matched, 1 when none did, 2 when anything went wrong.

The command ends on one line of standard error, never a traceback: a bad command line, a query
that is not UTF-8, output that cannot be written. Ctrl-C stops at once with status 130 and
erases the line the terminal echoed it on; calls still in flight on other threads are abandoned.
A reader that goes away (`| head`) ends the command silently, as it ends any filter.
"""

from __future__ import annotations

import io
import os
import signal
import sys
from typing import NoReturn, Sequence

from bm25_snippet_cli import inputs, options, output, schedule, search
from bm25_snippet_cli.inputs import InputError, Source
from bm25_snippet_cli.options import EXIT_INTERRUPTED, EXIT_MATCH, EXIT_NO_MATCH, EXIT_TROUBLE, PROG, Settings
from bm25_snippet_cli.output import Outcome, OutputError

# Sizes of the inputs in flight on all threads together: beyond it, a file waits for the others
# (one file always runs), so --jobs adds threads without multiplying the memory of big files.
BYTES_IN_FLIGHT = 256 * 1024 * 1024


def examine(source: Source, settings: Settings) -> Outcome:
    try:
        document = _read(source, settings)
        if document is None:
            return Outcome(source.name, skipped=True)
        passages = search.find(
            settings.query, document.text, top=_passages_needed(settings), window_size=settings.window_size,
            stride=settings.stride, language=settings.language, byte_offset=document.byte_offset,
        )  # fmt: skip
        return Outcome(source.name, passages)
    except InputError as error:
        return Outcome(source.name, error=str(error))
    except MemoryError:
        # One huge input should not cost the results of the others.
        return Outcome(source.name, error="out of memory")


def _passages_needed(settings: Settings) -> int:
    # Names and the exit status depend on the best passage alone.
    return settings.top if settings.report in ("passages", "json") else 1


def _read(source: Source, settings: Settings) -> inputs.Document | None:
    # Kept apart from examine() so the raw bytes are released before the search starts.
    data = inputs.read_bytes(source, settings.decompress)
    if source.found_in_tree and inputs.is_binary(data):
        return None
    return inputs.decode(data, settings.encoding, settings.errors, settings.byte_offset)


def _configure_streams() -> None:
    # Passages are written as UTF-8 whatever the locale; names that are not UTF-8 go out as the
    # bytes they were given as.
    for stream in (sys.stdout, sys.stderr):
        if isinstance(stream, io.TextIOWrapper):
            stream.reconfigure(encoding="utf-8", errors="surrogateescape")
    if hasattr(signal, "SIGPIPE"):
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)


def _complain(message: str) -> None:
    try:
        sys.stderr.write(f"{PROG}: {message}\n")
        sys.stderr.flush()
    except OSError:
        pass


def _quit_interrupted() -> NoReturn:
    # The terminal echoed ^C where the cursor was (after the progress line, or on an empty
    # line): erase that line. Written straight to the descriptors, so a half record still in a
    # buffer is dropped rather than flushed.
    for descriptor in (2, 1):
        try:
            if os.isatty(descriptor):
                os.write(descriptor, output.ERASE_LINE.encode())
        except OSError:
            pass
    os._exit(EXIT_INTERRUPTED)


def _silence_stdout() -> None:
    # Keeps the interpreter's final flush of what is still buffered from failing a second time.
    devnull = os.open(os.devnull, os.O_WRONLY)
    os.dup2(devnull, sys.stdout.fileno())
    os.close(devnull)


def run(settings: Settings) -> int:
    color = settings.report in ("passages", "with", "without") and output.use_color(
        settings.color, sys.stdout, os.environ
    )
    every_source = list(inputs.sources(settings.files, settings.recursive))
    progress = output.Progress(len(every_source), sys.stderr, PROG)
    writer = output.Writer(
        settings.report, matches_only=settings.matches_only, byte_offset=settings.byte_offset,
        color=color, progress=progress, stdout=sys.stdout, stderr=sys.stderr, prog=PROG,
    )  # fmt: skip
    progress.draw()
    schedule.run_in_order(
        every_source,
        lambda source: examine(source, settings),
        lambda source: inputs.size_hint(source, settings.decompress, unknown=BYTES_IN_FLIGHT),
        writer.write,
        jobs=settings.jobs,
        budget=BYTES_IN_FLIGHT,
    )
    progress.clear()
    if settings.report == "quiet" and writer.matches:
        return EXIT_MATCH
    if writer.failures:
        return EXIT_TROUBLE
    return EXIT_MATCH if writer.matches else EXIT_NO_MATCH


def main(argv: Sequence[str] | None = None) -> int:
    try:
        _configure_streams()
        settings, warnings = options.parse(argv)
        for warning in warnings:
            _complain(f"warning: {warning}")
        return run(settings)
    except KeyboardInterrupt:
        _quit_interrupted()
    except OutputError as error:
        _complain(f"write error: {error}")
        _silence_stdout()
    return EXIT_TROUBLE
