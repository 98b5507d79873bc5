# Type information for the native module bm25_snippet._core, installed inside the package.

from bm25_snippet._types import Language

LANGUAGES: tuple[Language, ...]

class InternalError(BaseException): ...
