"""Reading the vendored Unicode Character Database files.

Every property is parsed once per generator run and cached on the UcdData object, so that the
table modules can share the parses. Arrays are plain lists indexed by code point (0..0x10FFFF).
"""

from __future__ import annotations

import functools
import pathlib
import re

UNICODE_VERSION = "17.0.0"
# Where the vendored files of that version lie, relative to the repository's root.
UCD_DIRECTORY = pathlib.PurePosixPath("data", "ucd", UNICODE_VERSION)
CODE_POINT_COUNT = 0x110000


def parse_fields(path: pathlib.Path):
    """Yields (first, last, fields) for every data line of a UCD property file."""
    with path.open(encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            fields = [field.strip() for field in line.split(";")]
            cps = fields[0]
            if ".." in cps:
                first, last = (int(x, 16) for x in cps.split(".."))
            else:
                first = last = int(cps, 16)
            yield first, last, fields[1:]


class UcdData:
    """The Unicode 17.0 files under data/ucd/17.0.0, parsed on demand."""

    def __init__(self, root: pathlib.Path):
        self.root = root
        self.check_versions()

    def path(self, name: str) -> pathlib.Path:
        return self.root / name

    def check_versions(self) -> None:
        """Refuses to run on files of another Unicode version."""
        for name in (
            "PropList.txt",
            "Scripts.txt",
            "SpecialCasing.txt",
            "DerivedAge.txt",
            "auxiliary/WordBreakProperty.txt",
            "emoji/emoji-data.txt",
            "extracted/DerivedGeneralCategory.txt",
        ):
            with self.path(name).open(encoding="utf-8") as f:
                first = f.readline()
                # emoji-data.txt names its version on a later "# Version: 17.0" line instead.
                later = [f.readline().strip() for _ in range(10)]
            short_version = UNICODE_VERSION.rsplit(".", 1)[0]
            if UNICODE_VERSION not in first and f"# Version: {short_version}" not in later:
                raise SystemExit(f"{name}: expected Unicode {UNICODE_VERSION}, header says {first.strip()!r}")

    def property_array(self, name: str, default: str) -> list[str]:
        """Value of the single-valued property in file `name` for every code point."""
        values = [default] * CODE_POINT_COUNT
        for first, last, fields in parse_fields(self.path(name)):
            values[first : last + 1] = [fields[0]] * (last - first + 1)
        return values

    def binary_property(self, name: str, prop: str) -> list[bool]:
        """Membership of every code point in the binary property `prop` listed in file `name`."""
        values = [False] * CODE_POINT_COUNT
        for first, last, fields in parse_fields(self.path(name)):
            if fields[0] == prop:
                values[first : last + 1] = [True] * (last - first + 1)
        return values

    @functools.cached_property
    def word_break(self) -> list[str]:
        return self.property_array("auxiliary/WordBreakProperty.txt", "Other")

    @functools.cached_property
    def general_category(self) -> list[str]:
        # The derived file lists every code point, Cn included.
        return self.property_array("extracted/DerivedGeneralCategory.txt", "Cn")

    @functools.cached_property
    def script(self) -> list[str]:
        return self.property_array("Scripts.txt", "Unknown")

    @functools.cached_property
    def script_aliases(self) -> dict[str, str]:
        """Long script name -> four-letter code, from PropertyValueAliases.txt."""
        aliases = {}
        with self.path("PropertyValueAliases.txt").open(encoding="utf-8") as f:
            for line in f:
                fields = [x.strip() for x in line.split("#", 1)[0].split(";")]
                if len(fields) >= 3 and fields[0] == "sc":
                    aliases[fields[2]] = fields[1]
        return aliases

    def prop_list(self, prop: str) -> list[bool]:
        return self.binary_property("PropList.txt", prop)

    def emoji(self, prop: str) -> list[bool]:
        return self.binary_property("emoji/emoji-data.txt", prop)

    @functools.cached_property
    def unicode_data(self) -> dict[int, list[str]]:
        """UnicodeData.txt fields by code point; First/Last range pairs are expanded."""
        records: dict[int, list[str]] = {}
        range_start = None
        with self.path("UnicodeData.txt").open(encoding="utf-8") as f:
            for line in f:
                fields = line.rstrip("\n").split(";")
                cp = int(fields[0], 16)
                name = fields[1]
                if name.endswith(", First>"):
                    range_start = cp
                    continue
                if name.endswith(", Last>"):
                    for c in range(range_start, cp + 1):
                        records[c] = fields
                    range_start = None
                    continue
                records[cp] = fields
        return records

    @functools.cached_property
    def simple_lowercase(self) -> dict[int, int]:
        """Code point -> its simple lowercase mapping (field 13), for mapped code points only."""
        return {cp: int(f[13], 16) for cp, f in self.unicode_data.items() if f[13]}

    @functools.cached_property
    def special_lowercase(self) -> dict[int, list[int]]:
        """Unconditional lowercase mappings of SpecialCasing.txt (no condition field)."""
        result = {}
        for first, _last, fields in parse_fields(self.path("SpecialCasing.txt")):
            # fields: lower, title, upper, [condition list]
            if len(fields) > 4 and fields[3]:
                continue
            result[first] = [int(x, 16) for x in fields[0].split()] if fields[0] else []
        return result


_NAME_RE = re.compile(r"[^A-Za-z0-9_]")


def cxx_identifier(name: str) -> str:
    return _NAME_RE.sub("_", name)
