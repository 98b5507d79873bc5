"""best_spans on bad input: each case raises its one exception with its message, nothing half-done.

Malformed arrays and failing streams come from a hand-built producer (ctypes structs in
capsules), since no library exports them on purpose."""

from __future__ import annotations

import ctypes
import errno

import pandas as pd
import polars as pl
import pyarrow as pa
import pytest

from bm25_snippet import best_spans


class ArrowSchema(ctypes.Structure):
    pass


class ArrowArray(ctypes.Structure):
    pass


class ArrowArrayStream(ctypes.Structure):
    pass


SCHEMA_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowSchema))
ARRAY_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArray))
ArrowSchema._fields_ = [
    ("format", ctypes.c_char_p), ("name", ctypes.c_char_p), ("metadata", ctypes.c_char_p),
    ("flags", ctypes.c_int64), ("n_children", ctypes.c_int64), ("children", ctypes.c_void_p),
    ("dictionary", ctypes.c_void_p), ("release", SCHEMA_RELEASE), ("private_data", ctypes.c_void_p)]
ArrowArray._fields_ = [
    ("length", ctypes.c_int64), ("null_count", ctypes.c_int64), ("offset", ctypes.c_int64),
    ("n_buffers", ctypes.c_int64), ("n_children", ctypes.c_int64), ("buffers", ctypes.POINTER(ctypes.c_void_p)),
    ("children", ctypes.c_void_p), ("dictionary", ctypes.c_void_p), ("release", ARRAY_RELEASE),
    ("private_data", ctypes.c_void_p)]
GET_SCHEMA = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.POINTER(ArrowSchema))
GET_NEXT = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(ArrowArrayStream), ctypes.POINTER(ArrowArray))
GET_LAST_ERROR = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.POINTER(ArrowArrayStream))
STREAM_RELEASE = ctypes.CFUNCTYPE(None, ctypes.POINTER(ArrowArrayStream))
ArrowArrayStream._fields_ = [
    ("get_schema", GET_SCHEMA), ("get_next", GET_NEXT), ("get_last_error", GET_LAST_ERROR),
    ("release", STREAM_RELEASE), ("private_data", ctypes.c_void_p)]

capsule_new = ctypes.pythonapi.PyCapsule_New
capsule_new.restype = ctypes.py_object
capsule_new.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_void_p]


@SCHEMA_RELEASE
def release_schema(schema):
    schema.contents.release = SCHEMA_RELEASE()


RELEASED_ARRAYS = []


@ARRAY_RELEASE
def release_array(array):
    RELEASED_ARRAYS.append(array.contents.length)
    array.contents.release = ARRAY_RELEASE()


class HandBuiltArray:
    """A string array ("u") of the given fields; `keep` holds every buffer for the test's length."""

    def __init__(self, offsets, data: bytes, *, length=None, offset=0, null_count=0, buffers=None,
                 format=b"u"):
        self.keep = [ctypes.create_string_buffer(data, max(len(data), 1)),
                     (ctypes.c_int32 * len(offsets))(*offsets)]
        pointers = buffers if buffers is not None else [None, ctypes.addressof(self.keep[1]),
                                                        ctypes.addressof(self.keep[0])]
        self.buffers = (ctypes.c_void_p * len(pointers))(*pointers)
        self.schema = ArrowSchema(format=format, name=b"", release=release_schema)
        self.array = ArrowArray(length=len(offsets) - 1 if length is None else length, null_count=null_count,
                                offset=offset, n_buffers=len(pointers), buffers=self.buffers,
                                release=release_array)

    def __arrow_c_array__(self, requested_schema=None):
        return (capsule_new(ctypes.addressof(self.schema), b"arrow_schema", None),
                capsule_new(ctypes.addressof(self.array), b"arrow_array", None))


class FailingStream:
    """A stream of `chunks` (HandBuiltArrays) that fails with EIO where the chunks run out."""

    def __init__(self, chunks, message=b"disk on fire"):
        self.chunks = list(chunks)
        self.given = []
        self.message = ctypes.create_string_buffer(message)
        self.callbacks = [GET_SCHEMA(self.get_schema), GET_NEXT(self.get_next),
                          GET_LAST_ERROR(lambda stream: ctypes.addressof(self.message)), STREAM_RELEASE(self.release)]
        self.stream = ArrowArrayStream(*self.callbacks)
        self.asked = False

    def get_schema(self, stream, out):
        self.asked = True
        out.contents.format, out.contents.name, out.contents.release = b"u", b"", release_schema
        return 0

    def get_next(self, stream, out):
        if not self.chunks:
            return errno.EIO
        chunk = self.chunks.pop(0)
        self.given.append(chunk)  # its buffers must outlive the consumer's copy of the struct
        ctypes.memmove(out, ctypes.addressof(chunk.array), ctypes.sizeof(ArrowArray))
        chunk.array.release = ARRAY_RELEASE()  # moved out
        return 0

    def release(self, stream):
        stream.contents.release = STREAM_RELEASE()

    def __arrow_c_stream__(self, requested_schema=None):
        return capsule_new(ctypes.addressof(self.stream), b"arrow_array_stream", None)


def test_a_hand_built_array_is_read_like_a_library_one():
    array = HandBuiltArray([0, 5, 5, 14], b"rivera bridge.")
    assert best_spans("bridge", array, window_size=1, stride=1).tolist() == [(0, 5), (0, 0), (2, 8)]


BAD_INPUTS = [
    ("invalid UTF-8", "q", lambda: pa.array([b"ok", b"fine \xe2\x82 cut"], pa.binary()).cast(pa.string(), safe=False),
     ValueError, r"^row 1 of the contents is not valid UTF-8 \(byte offset 5\)$"),
    ("invalid UTF-8 in a query row", lambda: pa.array([b"ok", b"\xff"]).cast(pa.string(), safe=False),
     lambda: ["a", "b"], ValueError, r"^row 1 of the queries is not valid UTF-8 \(byte offset 0\)$"),
    ("integers", "q", lambda: pa.array([1, 2]), TypeError, r"got Arrow format 'l'$"),
    ("binary", "q", lambda: pa.array([b"x"]), TypeError, r"got Arrow format 'z'$"),
    ("dictionary of integers", "q", lambda: pa.array([1, 1]).dictionary_encode(), TypeError,
     r"got a dictionary of Arrow format 'l'$"),
    ("a pyarrow table", "q", lambda: pa.table({"text": ["a"]}), TypeError, r"'\+s'; a table or DataFrame .* select one column$"),
    ("a Polars frame", "q", lambda: pl.DataFrame({"text": ["a"]}), TypeError, r"select one column$"),
    ("a pandas frame", "q", lambda: pd.DataFrame({"text": ["a"]}), TypeError, r"select one column$"),
    ("lengths differ", lambda: ["a", "b"], lambda: pa.array(["a", "b", "c"]), ValueError,
     r"^the query column has 2 rows and the content column 3$"),
    ("a single str", "q", lambda: "just text", TypeError, r"^contents must be a column or a sequence of str and None, not a single str$"),
    ("an item that is not a str", "q", lambda: ["a", 3], TypeError, r"^contents\[1\] must be str or None, not int$"),
    ("not iterable", "q", lambda: 3.5, TypeError, r"^contents must be an Arrow column or a sequence of str and None, not float$"),
    ("decreasing offsets", "q", lambda: HandBuiltArray([0, 5, 2, 6], b"abcdef"), ValueError,
     r"^malformed Arrow array: offsets decrease at row 1 \(5 then 2\)$"),
    ("a null offsets buffer", "q", lambda: HandBuiltArray([0, 1], b"a", buffers=[None, None, None]), ValueError,
     r"^malformed Arrow array: the offsets buffer is null$"),
    ("nulls without a bitmap", "q", lambda: HandBuiltArray([0, 1], b"a", null_count=1), ValueError,
     r"without a validity bitmap$"),
    ("too few buffers", "q", lambda: HandBuiltArray([0, 1], b"a", buffers=[None, None]), ValueError,
     r"^malformed Arrow array: expected 3 buffers, got 2$"),
    ("a stream failing midway", "q", lambda: FailingStream([HandBuiltArray([0, 1], b"a")]), ValueError,
     r"^the Arrow stream failed at chunk 1: disk on fire$"),
]


@pytest.mark.parametrize(("name", "query", "contents", "exception", "message"), BAD_INPUTS, ids=[c[0] for c in BAD_INPUTS])
def test_bad_input_raises_its_exception(name, query, contents, exception, message):
    with pytest.raises(exception, match=message):
        best_spans(query if isinstance(query, str) else query(), contents())


@pytest.mark.parametrize(("argument", "value", "exception", "message"), [
    ("threads", 0, ValueError, "threads must be at least 1, or None for every CPU the process may use"),
    ("threads", "2", TypeError, "'str' object cannot be interpreted as an integer"),
    ("window_size", 0, ValueError, "window_size must be greater than zero"),
    ("stride", -1, ValueError, "stride must be greater than zero"),
    ("language", "klingon", ValueError, 'unsupported language "klingon"'),
])
def test_bad_options_are_refused_before_the_columns_are_read(argument, value, exception, message):
    stream = FailingStream([])
    with pytest.raises(exception, match=message):
        best_spans("q", stream, **{argument: value})
    assert not stream.asked, "the stream was never read"


def test_the_chunks_of_a_failed_stream_are_released():
    RELEASED_ARRAYS.clear()
    stream = FailingStream([HandBuiltArray([0, 1, 2, 3], b"abc")])
    with pytest.raises(ValueError, match="disk on fire"):
        best_spans("q", stream)
    assert RELEASED_ARRAYS == [3], "the chunk taken before the failure was released"
