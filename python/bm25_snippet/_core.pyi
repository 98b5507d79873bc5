# Type information for the native module bm25_snippet._core, installed inside the package.

from collections.abc import Iterable, Iterator
from typing import Protocol, final

from bm25_snippet._passage import Passage
from bm25_snippet._types import Language, Order, Unit

class _ArrowArrayExportable(Protocol):
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...

class _ArrowStreamExportable(Protocol):
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

_Column = _ArrowArrayExportable | _ArrowStreamExportable | Iterable[str | None]

LANGUAGES: tuple[Language, ...]

class InternalError(BaseException): ...

class _ArrowExports:
    # The Arrow PyCapsule interface both result types speak (each exports its own type).
    def __arrow_c_schema__(self) -> object: ...
    def __arrow_c_array__(self, requested_schema: object | None = None) -> tuple[object, object]: ...
    def __arrow_c_stream__(self, requested_schema: object | None = None) -> object: ...

@final
class SpanArray(_ArrowExports):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> tuple[int, int] | None: ...
    def __iter__(self) -> Iterator[tuple[int, int] | None]: ...
    def tolist(self) -> list[tuple[int, int] | None]: ...

@final
class PassageArray(_ArrowExports):
    def __len__(self) -> int: ...
    def __getitem__(self, index: int) -> list[Passage] | None: ...
    def __iter__(self) -> Iterator[list[Passage] | None]: ...
    def tolist(self) -> list[list[Passage] | None]: ...

def best_spans(
    query: str | _Column,
    contents: _Column,
    *,
    window_size: int = 50,
    stride: int = 10,
    language: Language = "english",
    threads: int | None = None,
) -> SpanArray: ...
def passages(
    query: str,
    content: str,
    *,
    top_k: int = 3,
    window_size: int = 50,
    stride: int = 10,
    language: Language = "english",
    overlap: bool = False,
    order: Order = "score",
    unit: Unit = "codepoint",
) -> list[Passage]: ...
def best_passage(
    query: str,
    content: str,
    *,
    window_size: int = 50,
    stride: int = 10,
    language: Language = "english",
    unit: Unit = "codepoint",
) -> Passage: ...
def top_passages(
    query: str | _Column,
    contents: _Column,
    *,
    top_k: int = 3,
    window_size: int = 50,
    stride: int = 10,
    language: Language = "english",
    overlap: bool = False,
    order: Order = "score",
    unit: Unit = "codepoint",
    threads: int | None = None,
) -> PassageArray: ...
