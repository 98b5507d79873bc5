"""The package as users receive it: the installed files, the wheel that pip builds, and that wheel
installed into fresh environments of every supported Python.

The extension's exported symbols are read from its ELF dynamic symbol table by a small reader
here (cross-checked with `nm -D` where binutils are installed), so the check needs no tool.
"""

from __future__ import annotations

import configparser
import email.parser
import json
import pathlib
import shutil
import struct
import subprocess
import sys
import sysconfig
import tomllib
import zipfile

import pytest

import _snippet
import bm25_snippet

ROOT = pathlib.Path(__file__).resolve().parents[2]
PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text(encoding="utf-8"))["project"]
DIST_NAME = PROJECT["name"].replace("-", "_")
CLI_PACKAGE = "bm25_snippet_cli"
CLI_SOURCES = sorted(path.name for path in (ROOT / "python" / CLI_PACKAGE).glob("*.py"))
EXTENSION = "_snippet.abi3.so"
ONLY_EXPORT = {"PyInit__snippet"}
COMPANION = "bm25_snippet"
# Every file of the companion package's source directory ships, next to its native module.
COMPANION_SOURCES = sorted(path.name for path in (ROOT / "python" / COMPANION).iterdir() if path.is_file())
COMPANION_EXTENSION = "_core.abi3.so"
COMPANION_ONLY_EXPORT = {"PyInit__core"}
SUPPORTED_PYTHONS = ["3.12", "3.13"]

# ELF constants (System V ABI): section types, the undefined section index, symbol bindings that
# make a symbol visible to the dynamic linker, and the visibilities that keep it so.
SHT_DYNAMIC = 6
SHT_DYNSYM = 11
SHN_UNDEF = 0
STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE = 1, 2, 10
STV_DEFAULT, STV_PROTECTED = 0, 3
DT_NEEDED = 1
ELF64_HEADER = struct.Struct("<16xHHIQQQIHHHHHH")
ELF64_SECTION = struct.Struct("<IIQQQQIIQQ")
ELF64_SYMBOL = struct.Struct("<IBBHQQ")
ELF64_DYNAMIC = struct.Struct("<qQ")


def read_elf_dynamic(path: pathlib.Path) -> tuple[set[str], list[str]]:
    """The exported symbols and the needed libraries of a 64-bit little-endian ELF object."""
    data = path.read_bytes()
    if data[:4] != b"\x7fELF" or data[4:6] != b"\x02\x01":
        pytest.skip(f"{path.name} is not a 64-bit little-endian ELF object")
    header = ELF64_HEADER.unpack_from(data)
    section_offset, section_size, section_count = header[5], header[10], header[11]
    sections = [ELF64_SECTION.unpack_from(data, section_offset + i * section_size) for i in range(section_count)]

    def string_at(table_index: int, position: int) -> str:
        table_offset = sections[table_index][4]
        start = table_offset + position
        return data[start : data.index(b"\0", start)].decode("ascii")

    exported: set[str] = set()
    needed: list[str] = []
    for _, kind, _, _, offset, size, link, _, _, entry_size in sections:
        if kind == SHT_DYNSYM:
            for at in range(offset, offset + size, entry_size):
                name, info, other, section, _, _ = ELF64_SYMBOL.unpack_from(data, at)
                visible = (info >> 4) in (STB_GLOBAL, STB_WEAK, STB_GNU_UNIQUE) and (other & 3) in (
                    STV_DEFAULT,
                    STV_PROTECTED,
                )
                if section != SHN_UNDEF and visible:
                    exported.add(string_at(link, name))
        elif kind == SHT_DYNAMIC:
            for at in range(offset, offset + size, entry_size):
                tag, value = ELF64_DYNAMIC.unpack_from(data, at)
                if tag == DT_NEEDED:
                    needed.append(string_at(link, value))
    return exported, needed


def check_extension_exports(path: pathlib.Path, only_export: set[str]) -> None:
    exported, needed = read_elf_dynamic(path)
    assert exported == only_export
    # A stable-ABI module takes the interpreter's symbols from the process that loads it.
    assert not [library for library in needed if library.startswith("libpython")], needed
    nm = shutil.which("nm")
    if nm is not None:
        listing = subprocess.run([nm, "-D", "--defined-only", str(path)], capture_output=True, text=True, check=True)
        assert {line.split()[-1] for line in listing.stdout.splitlines() if line.strip()} == only_export


def test_installed_module_is_abi3_with_its_stubs_and_the_command() -> None:
    module = pathlib.Path(_snippet.__file__)
    site = module.parent
    assert module.name == EXTENSION
    assert (site / "_snippet.pyi").is_file()
    assert (site / "_snippet-stubs" / "__init__.pyi").is_file()
    assert sorted(path.name for path in (site / CLI_PACKAGE).glob("*.py")) == CLI_SOURCES
    assert (pathlib.Path(sysconfig.get_path("scripts")) / "bm25-snippet").is_file()
    package = pathlib.Path(bm25_snippet.__file__).parent
    assert package == site / COMPANION
    assert {*COMPANION_SOURCES, COMPANION_EXTENSION} <= {path.name for path in package.iterdir()}


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the export list is checked on ELF platforms")
def test_installed_extensions_export_only_their_init_functions() -> None:
    check_extension_exports(pathlib.Path(_snippet.__file__), ONLY_EXPORT)
    check_extension_exports(pathlib.Path(bm25_snippet._core.__file__), COMPANION_ONLY_EXPORT)


@pytest.fixture(scope="module")
def wheel(tmp_path_factory: pytest.TempPathFactory) -> pathlib.Path:
    """One `pip wheel` of the checkout per session, built outside the checkout's build tree."""
    work = tmp_path_factory.mktemp("wheel")
    result = subprocess.run(
        [sys.executable, "-m", "pip", "wheel", "--no-deps", "--quiet", "--wheel-dir", str(work / "dist"),
         "--config-settings", f"build-dir={work / 'build'}", str(ROOT)],
        capture_output=True, text=True, timeout=1200, check=False,
    )  # fmt: skip
    assert result.returncode == 0, result.stdout[-5000:] + result.stderr[-5000:]
    wheels = sorted((work / "dist").iterdir())
    assert len(wheels) == 1 and wheels[0].suffix == ".whl", wheels
    return wheels[0]


@pytest.mark.slow
def test_wheel_is_one_cp312_abi3_wheel_with_exactly_the_package(wheel: pathlib.Path) -> None:
    name, version, python_tag, abi_tag, platform_tag = wheel.stem.split("-")
    assert (name, version, python_tag, abi_tag) == (DIST_NAME, PROJECT["version"], "cp312", "abi3")
    assert platform_tag.startswith("linux") or not sys.platform.startswith("linux")
    info = f"{DIST_NAME}-{PROJECT['version']}.dist-info"
    with zipfile.ZipFile(wheel) as archive:
        names = set(archive.namelist())
        assert names == {
            EXTENSION,
            "_snippet.pyi",
            "_snippet-stubs/__init__.pyi",
            *(f"{CLI_PACKAGE}/{source}" for source in CLI_SOURCES),
            f"{COMPANION}/{COMPANION_EXTENSION}",
            *(f"{COMPANION}/{source}" for source in COMPANION_SOURCES),
            f"{info}/METADATA",
            f"{info}/WHEEL",
            f"{info}/RECORD",
            f"{info}/entry_points.txt",
            f"{info}/licenses/LICENSE",
        }
        for source in CLI_SOURCES:
            assert archive.read(f"{CLI_PACKAGE}/{source}") == (ROOT / "python" / CLI_PACKAGE / source).read_bytes()
        for source in COMPANION_SOURCES:
            assert archive.read(f"{COMPANION}/{source}") == (ROOT / "python" / COMPANION / source).read_bytes()
        stub = (ROOT / "src" / "_snippet" / "_snippet.pyi").read_bytes()
        assert archive.read("_snippet.pyi") == stub
        assert archive.read("_snippet-stubs/__init__.pyi") == stub
        assert archive.read(f"{info}/licenses/LICENSE") == (ROOT / "LICENSE").read_bytes()

        metadata = email.parser.Parser().parsestr(archive.read(f"{info}/METADATA").decode("utf-8"))
        wheel_info = email.parser.Parser().parsestr(archive.read(f"{info}/WHEEL").decode("utf-8"))
        entry_points = configparser.ConfigParser()
        entry_points.read_string(archive.read(f"{info}/entry_points.txt").decode("utf-8"))
    assert (metadata["Name"], metadata["Version"]) == (PROJECT["name"], PROJECT["version"])
    assert metadata["Requires-Python"] == ">=3.12"
    assert metadata["License-Expression"] == "MIT"
    assert metadata.get_all("License-File") == ["LICENSE"]
    assert "Typing :: Typed" in metadata.get_all("Classifier")
    assert wheel_info["Root-Is-Purelib"] == "false"
    assert wheel_info.get_all("Tag") == [f"cp312-abi3-{platform_tag}"]
    assert dict(entry_points["console_scripts"]) == {"bm25-snippet": f"{CLI_PACKAGE}.cli:main"}


@pytest.mark.slow
@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="the export list is checked on ELF platforms")
def test_wheel_extensions_export_only_their_init_functions(wheel: pathlib.Path, tmp_path: pathlib.Path) -> None:
    with zipfile.ZipFile(wheel) as archive:
        archive.extract(EXTENSION, tmp_path)
        archive.extract(f"{COMPANION}/{COMPANION_EXTENSION}", tmp_path)
    check_extension_exports(tmp_path / EXTENSION, ONLY_EXPORT)
    check_extension_exports(tmp_path / COMPANION / COMPANION_EXTENSION, COMPANION_ONLY_EXPORT)


def find_python(version: str) -> str | None:
    """An interpreter of that version that runs (pyenv's shims are on PATH but may refuse)."""
    pyenv = pathlib.Path.home() / ".pyenv" / "versions"
    candidates = [
        *sorted(str(path) for path in pyenv.glob(f"{version}*/bin/python{version}")),
        shutil.which(f"python{version}"),
        f"/usr/local/bin/python{version}",
        f"/usr/bin/python{version}",
    ]
    for candidate in candidates:
        if candidate and pathlib.Path(candidate).is_file():
            probe = subprocess.run([candidate, "-c", "import sys; print(sys.version_info[:2])"],
                                   capture_output=True, text=True, timeout=60, check=False)  # fmt: skip
            if probe.returncode == 0 and probe.stdout == f"{tuple(map(int, version.split('.')))}\n":
                return candidate
    return None


SMOKE = """\
import pathlib, sys
import _snippet
import bm25_snippet
content = "one two three four five six seven eight nine ten"
start, end = _snippet.bm25_snippet_with_stride("Seven eight", content, window_size=2, stride=1)
assert content[start:end] == "seven eight", (start, end)
assert pathlib.Path(_snippet.__file__).is_relative_to(sys.prefix), _snippet.__file__
import bm25_snippet
assert pathlib.Path(bm25_snippet._core.__file__).is_relative_to(sys.prefix), bm25_snippet._core.__file__
assert len(bm25_snippet.LANGUAGES) == 14 and bm25_snippet.__version__, bm25_snippet.LANGUAGES
print(sys.version_info[:2], start, end)
"""


@pytest.mark.slow
@pytest.mark.parametrize("version", SUPPORTED_PYTHONS)
def test_wheel_installs_and_runs_in_a_fresh_environment(
    wheel: pathlib.Path, tmp_path: pathlib.Path, version: str
) -> None:
    python = find_python(version)
    if python is None:
        pytest.skip(f"Python {version} is not installed")
    venv = tmp_path / "venv"
    subprocess.run([python, "-m", "venv", str(venv)], check=True, timeout=300)
    bin_dir = venv / "bin"
    install = subprocess.run(
        [str(bin_dir / "python"), "-m", "pip", "install", "--quiet", "--no-index", "--no-deps", str(wheel)],
        capture_output=True, text=True, timeout=300, check=False,
    )  # fmt: skip
    assert install.returncode == 0, install.stdout + install.stderr

    smoke = subprocess.run([str(bin_dir / "python"), "-c", SMOKE], cwd=tmp_path, capture_output=True, text=True,
                           timeout=120, check=False)  # fmt: skip
    assert smoke.returncode == 0, smoke.stderr
    major, minor = map(int, version.split("."))
    assert smoke.stdout == f"({major}, {minor}) 28 39\n"

    command = subprocess.run(
        [str(bin_dir / "bm25-snippet"), "--json", "--window-size", "2", "--stride", "1", "seven eight"],
        input="one two three four five six seven eight nine ten", cwd=tmp_path, capture_output=True,
        text=True, encoding="utf-8", timeout=120, check=False,
    )  # fmt: skip
    assert (command.returncode, command.stderr) == (0, "")
    record = json.loads(command.stdout)
    assert {key: record[key] for key in ("file", "start", "end", "passage", "matches", "line", "column")} == {
        "file": "<stdin>", "start": 28, "end": 39, "passage": "seven eight", "matches": [[28, 33], [34, 39]],
        "line": 1, "column": 29,
    }
    assert record["score"] > 0
