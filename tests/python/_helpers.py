"""Shared pieces of the reliability tests: fresh interpreters, memory figures, sanitizer detection."""

from __future__ import annotations

import os
import pathlib
import subprocess
import sys
import textwrap

PAGE_SIZE = os.sysconf("SC_PAGE_SIZE")
KIB = 1024


def under_address_sanitizer() -> bool:
    """Whether this interpreter runs with AddressSanitizer loaded (scripts/sanitize.sh preloads it).

    Such a process reserves terabytes of shadow address space and keeps freed memory in quarantine,
    so address-space limits and resident-size figures mean nothing there.
    """
    try:
        maps = pathlib.Path("/proc/self/maps").read_text()
    except OSError:
        return False
    return "libasan" in maps


def current_rss_bytes() -> int:
    """The resident set size of this process now (Linux)."""
    fields = pathlib.Path("/proc/self/statm").read_text().split()
    return int(fields[1]) * PAGE_SIZE


def run_child(
    source: str,
    *args: str,
    stdin: str | None = None,
    interpreter_options: tuple[str, ...] = (),
    timeout: float = 300,
) -> subprocess.CompletedProcess[str]:
    """Runs `source` in a fresh interpreter of the same installation; fails on a non-zero exit."""
    completed = subprocess.run(
        [sys.executable, *interpreter_options, "-c", textwrap.dedent(source), *args],
        input=stdin,
        capture_output=True,
        text=True,
        timeout=timeout,
        check=False,
    )
    if completed.returncode != 0:
        raise AssertionError(
            f"child interpreter exited with {completed.returncode}\n"
            f"--- stdout\n{completed.stdout[-4000:]}\n--- stderr\n{completed.stderr[-4000:]}"
        )
    return completed
