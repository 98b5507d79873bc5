"""The suite tests the installed module: `pip install .` first, then run pytest from any directory.

A module built in place (a stray _snippet*.so on sys.path before site-packages) would let the
suite pass without testing what users get, so the session refuses to start on one.
"""

from __future__ import annotations

import pathlib
import sysconfig

import pytest


def pytest_configure(config: pytest.Config) -> None:
    try:
        import _snippet
    except ImportError as error:
        raise pytest.UsageError(f"_snippet is not installed in this environment ({error}); run: pip install .") from None
    location = pathlib.Path(_snippet.__file__).resolve().parent
    installed = {pathlib.Path(sysconfig.get_path(key)).resolve() for key in ("platlib", "purelib")}
    if location not in installed:
        raise pytest.UsageError(f"_snippet was imported from {location}, not from site-packages {sorted(map(str, installed))}")
