"""The Unicode version of the vendored files (src/generated/unicode_version.hpp).

The version is named once, in tablegen/ucd.py; this header is its one C++ spelling, read by the
tests that open the vendored files and check their headers.
"""

from __future__ import annotations

import pathlib

from . import emit
from .ucd import UCD_DIRECTORY, UNICODE_VERSION

OUTPUT = "unicode_version.hpp"


def generate(ucd, root: pathlib.Path) -> dict[str, str]:
    del ucd, root
    text = emit.header("The Unicode version of every table generated from the vendored files.", includes=())
    text += f'inline constexpr const char* UNICODE_VERSION = "{UNICODE_VERSION}";\n'
    text += "// The vendored files' folder, relative to the repository's root.\n"
    text += f'inline constexpr const char* UNICODE_DATA_DIRECTORY = "{UCD_DIRECTORY}";\n\n'
    text += emit.footer()
    return {OUTPUT: text}
