"""The README's console examples of the command, run as written: the documented output stays true.

Each `$ ` line of a console block in the command's section runs in bash from the checkout, with the
installed command first on PATH; standard error is merged into standard output in the order the
command writes them (it flushes one before writing the other).
"""

from __future__ import annotations

import os
import pathlib
import re
import subprocess
import sysconfig

import pytest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SECTION = re.compile(r"^## The `bm25-snippet` command\n(.*?)^## ", re.MULTILINE | re.DOTALL)
CONSOLE = re.compile(r"^```console\n(.*?)^```", re.MULTILINE | re.DOTALL)


def examples() -> list[tuple[str, str]]:
    section = SECTION.search((ROOT / "README.md").read_text(encoding="utf-8"))
    assert section, "README has a section on the command"
    found = []
    for block in CONSOLE.findall(section.group(1)):
        for chunk in re.split(r"^\$ ", block, flags=re.MULTILINE)[1:]:
            command, _, output = chunk.partition("\n")
            found.append((command, output))
    return found


@pytest.mark.parametrize(("command", "output"), examples(), ids=lambda value: value[:60])
def test_readme_console_example(command: str, output: str) -> None:
    env = dict(os.environ, PATH=f"{sysconfig.get_path('scripts')}{os.pathsep}{os.environ['PATH']}", LC_ALL="C.UTF-8")
    env.pop("NO_COLOR", None)
    completed = subprocess.run(["bash", "-c", command], cwd=ROOT, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, timeout=120, check=False)  # fmt: skip
    assert completed.stdout.decode("utf-8") == output
