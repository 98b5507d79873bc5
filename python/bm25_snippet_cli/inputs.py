"""The command's inputs: which ones there are, how big they are, and their decoded text.

An input is read whole as bytes, decompressed when asked for and the data is gzip, then decoded
with the chosen codec and no newline translation, so offsets are indices into the decoded text.
A UTF-8 byte-order mark is dropped before decoding, as editors do, so offsets count from after it.

A failure is an `InputError` whose message is the reason without the file's name; the caller
names the file. Reading happens on worker threads: nothing here touches shared state.
"""

from __future__ import annotations

import codecs
import dataclasses
import errno
import gzip
import os
import stat
import sys
import zlib
from typing import Callable, Iterator

STDIN_ARGUMENT = "-"
STDIN_NAME = "<stdin>"

UTF8_BOM = codecs.BOM_UTF8
GZIP_MAGIC = b"\x1f\x8b"
# The gzip trailer ends with the uncompressed size modulo 2**32.
GZIP_SIZE_FIELD = 4


class InputError(Exception):
    """An input that cannot be processed; the message is the reason, without the file name."""


@dataclasses.dataclass(frozen=True)
class Source:
    """One input to search: a path, or standard input; or a directory that could not be listed."""

    path: str
    found_in_tree: bool = False
    listing_error: str | None = None

    @property
    def name(self) -> str:
        return STDIN_NAME if self.path == STDIN_ARGUMENT else self.path


@dataclasses.dataclass(frozen=True)
class Document:
    text: str
    # Offsets into the input's bytes, for --byte-offset; None when not asked for.
    byte_offset: Callable[[int], int] | None


def describe(error: OSError) -> str:
    reasons = {errno.ENOENT: "no such file", errno.EISDIR: "is a directory", errno.EACCES: "permission denied"}
    return reasons.get(error.errno or 0) or error.strerror or str(error)


def sources(arguments: tuple[str, ...], recursive: bool) -> Iterator[Source]:
    """The inputs named on the command line, each directory walked when `recursive`."""
    if not arguments:
        if recursive:
            yield from _walk(os.curdir, shown_from=len(os.curdir) + len(os.sep))
        else:
            yield Source(STDIN_ARGUMENT)
        return
    for argument in arguments:
        if recursive and argument != STDIN_ARGUMENT and os.path.isdir(argument):
            yield from _walk(argument, shown_from=0)
        else:
            yield Source(argument)


def _walk(top: str, shown_from: int) -> Iterator[Source]:
    # An explicit stack, so that a deep tree cannot exhaust the interpreter's recursion limit;
    # entries in name order, the files of a directory before the directories below it. Paths
    # are shown from `shown_from`, which drops the "./" of an implicit current directory.
    stack = [top]
    while stack:
        directory = stack.pop()
        try:
            with os.scandir(directory) as listing:
                entries = sorted(listing, key=lambda entry: entry.name)
        except OSError as error:
            yield Source(directory[shown_from:] or directory, found_in_tree=True, listing_error=describe(error))
            continue
        below = []
        for entry in entries:
            # Symbolic links inside the tree are not followed: a link to a parent would loop.
            if entry.is_symlink():
                continue
            if entry.is_dir(follow_symlinks=False):
                below.append(entry.path)
            elif entry.is_file(follow_symlinks=False):
                yield Source(entry.path[shown_from:], found_in_tree=True)
        stack.extend(reversed(below))


def size_hint(source: Source, decompress: bool, unknown: int) -> int:
    """The bytes an input will occupy once read; `unknown` when it cannot be told beforehand."""
    if source.listing_error is not None:
        return 0
    try:
        if source.path == STDIN_ARGUMENT:
            status = os.fstat(sys.stdin.fileno())
            return status.st_size if stat.S_ISREG(status.st_mode) else unknown
        status = os.stat(source.path)
        if not stat.S_ISREG(status.st_mode):
            return 0 if stat.S_ISDIR(status.st_mode) else unknown
        if decompress and status.st_size > len(GZIP_MAGIC) + GZIP_SIZE_FIELD:
            with open(source.path, "rb") as stream:
                if stream.read(len(GZIP_MAGIC)) == GZIP_MAGIC:
                    stream.seek(-GZIP_SIZE_FIELD, os.SEEK_END)
                    return status.st_size + int.from_bytes(stream.read(GZIP_SIZE_FIELD), "little")
        return status.st_size
    except (OSError, ValueError):
        return 0  # reading will report it


def read_bytes(source: Source, decompress: bool) -> bytes:
    if source.listing_error is not None:
        raise InputError(source.listing_error)
    try:
        if source.path == STDIN_ARGUMENT:
            data = sys.stdin.buffer.read()
        else:
            with open(source.path, "rb") as stream:
                data = stream.read()
    except OSError as error:
        raise InputError(describe(error)) from None
    if decompress and data.startswith(GZIP_MAGIC):
        try:
            data = gzip.decompress(data)
        except (OSError, EOFError, zlib.error) as error:
            raise InputError(f"not valid gzip data ({error})") from None
    return data


def decode(data: bytes, encoding: str, errors: str, with_byte_offsets: bool) -> Document:
    is_utf8 = codecs.lookup(encoding).name == "utf-8"
    skipped = len(UTF8_BOM) if is_utf8 and data.startswith(UTF8_BOM) else 0
    try:
        text = str(memoryview(data)[skipped:], encoding, errors)
    except UnicodeDecodeError as error:
        label = "UTF-8" if is_utf8 else encoding
        offset = skipped + error.start
        raise InputError(f"not valid {label}: byte 0x{data[offset]:02x} at byte offset {offset}") from None
    byte_offset = _byte_offsets(data, skipped, text, encoding, errors) if with_byte_offsets else None
    return Document(text, byte_offset)


def _byte_offsets(data: bytes, skipped: int, text: str, encoding: str, errors: str) -> Callable[[int], int]:
    """Maps a code point offset of `text` to the offset in `data` where that character starts."""
    if _reencodes(data, skipped, text, encoding, errors):
        # The text re-encodes to the input's bytes, so a prefix re-encodes to its own bytes.
        return lambda offset: skipped + len(text[:offset].encode(encoding))
    return _decoded_positions(data, skipped, len(text), encoding, errors).__getitem__


def _reencodes(data: bytes, skipped: int, text: str, encoding: str, errors: str) -> bool:
    if errors == "strict" and codecs.lookup(encoding).name == "utf-8":
        return True  # UTF-8 decoding without replacement is exactly inverted by its encoding
    try:
        return text.encode(encoding) == data[skipped:]
    except UnicodeEncodeError:  # a replacement character that the codec cannot write
        return False


def _decoded_positions(data: bytes, skipped: int, length: int, encoding: str, errors: str) -> list[int]:
    # Bytes were replaced, or the codec's encoding is not the inverse of its decoding: feed the
    # decoder one byte at a time and note where each character began. Slow, and rare.
    decoder = codecs.getincrementaldecoder(encoding)(errors)
    positions: list[int] = []
    pending_from = skipped
    for index in range(skipped, len(data)):
        produced = len(decoder.decode(data[index : index + 1]))
        if produced:
            positions.append(pending_from)
            positions.extend([index] * (produced - 1))
            pending_from = index + 1
    positions.extend([pending_from] * len(decoder.decode(b"", True)))
    positions.extend([len(data)] * (length + 1 - len(positions)))
    return positions


def is_binary(data: bytes) -> bool:
    return b"\0" in data
