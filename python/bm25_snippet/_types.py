"""The names the API accepts, as `Literal` types for type checkers."""

from __future__ import annotations

from typing import Literal, TypeAlias

Language: TypeAlias = Literal[
    "danish",
    "dutch",
    "english",
    "finnish",
    "french",
    "generic",
    "german",
    "hungarian",
    "italian",
    "norwegian",
    "portuguese",
    "russian",
    "spanish",
    "swedish",
]
"""A language name: selects the stop words dropped from query and content ("generic" has none)."""

Unit: TypeAlias = Literal["codepoint", "utf16", "utf8"]
"""How offsets count: Python `str` indices, UTF-16 code units, or bytes of the UTF-8 encoding."""

Order: TypeAlias = Literal["score", "position"]
"""How chosen passages are returned: by rank (highest score first) or by start offset."""
