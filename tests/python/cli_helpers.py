"""Running the installed `bm25-snippet` command: through pipes, or with a pseudo-terminal."""

from __future__ import annotations

import json
import os
import pathlib
import subprocess
import sysconfig
import threading

SCRIPT = pathlib.Path(sysconfig.get_path("scripts")) / "bm25-snippet"
NUMBERS = "one two three four five six seven eight nine ten\n"


def run(*args: str, stdin: bytes = b"", cwd: pathlib.Path | None = None) -> subprocess.CompletedProcess[str]:
    assert SCRIPT.exists(), f"the console script is not installed at {SCRIPT}"
    completed = subprocess.run(
        [str(SCRIPT), *args], input=stdin, capture_output=True, cwd=cwd, timeout=120, check=False
    )
    return subprocess.CompletedProcess(
        completed.args, completed.returncode, completed.stdout.decode("utf-8"), completed.stderr.decode("utf-8")
    )


run.script = SCRIPT  # type: ignore[attr-defined]


def json_lines(text: str) -> list[dict[str, object]]:
    return [json.loads(line) for line in text.splitlines()]


class TerminalReader:
    """The far side of a pseudo-terminal, drained on a thread so the command never blocks on it."""

    def __init__(self) -> None:
        self.controller, self.terminal = os.openpty()
        self.received = bytearray()
        self._thread = threading.Thread(target=self._drain, daemon=True)

    def start(self) -> None:
        os.close(self.terminal)  # the child holds its own copy
        self._thread.start()

    def _drain(self) -> None:
        while True:
            try:
                chunk = os.read(self.controller, 4096)
            except OSError:  # the terminal's far side closed: the process is done writing
                break
            if not chunk:
                break
            self.received += chunk

    def finish(self) -> bytes:
        self._thread.join(timeout=120)
        os.close(self.controller)
        return bytes(self.received)


def run_on_terminal(
    args: list[str], cwd: pathlib.Path, *, stream: str = "stdout", environment: dict[str, str] | None = None
) -> tuple[int, bytes]:
    """Runs the command with `stream` on a pseudo-terminal; returns its status and what it showed."""
    reader = TerminalReader()
    env = {key: value for key, value in os.environ.items() if key not in ("NO_COLOR", "TERM")}
    env.update(environment or {})
    targets = {"stdout": subprocess.DEVNULL, "stderr": subprocess.DEVNULL, stream: reader.terminal}
    process = subprocess.Popen([str(SCRIPT), *args], cwd=cwd, stdin=subprocess.DEVNULL, env=env,
                               stdout=targets["stdout"], stderr=targets["stderr"])  # fmt: skip
    reader.start()
    status = process.wait(timeout=120)
    return status, reader.finish()
