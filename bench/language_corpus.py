"""One-megabyte documents in seven languages besides English, assembled at run time from real text.

The whole-call benchmark needs large documents in every language it reports, and committing a
megabyte per language would bloat the repository. Debian ships translated documentation that any
machine with apt can fetch: this script downloads a fixed list of packages per language with
`apt-get download` (no installation, no root needed for the files themselves), unpacks them with
`dpkg-deb -x` under the build folder, and concatenates distinct documents of the language until
the size is reached:

  * manual pages (usr/share/man/<locale>/...), rendered to plain text by a small troff reader that
    keeps the words of the page and drops its markup (requests, font changes, escapes);
  * the translated messages of translation catalogues (usr/share/locale/<locale>/LC_MESSAGES/*.mo),
    read with Python's gettext module, one message per paragraph, sorted by the original message.

Documents are taken in a fixed order (package, then path), duplicates (same text) are skipped,
and the result is cut at the first paragraph break past the size, so the same packages always give
the same bytes. A language whose packages give less than the size is completed by repeating what
was found, which the source line then says. The source of every document is written beside it
(sources.json), for the benchmark table.

    python3 bench/language_corpus.py OUT_DIR DEB_DIR   writes <language>_1mb.txt and sources.json
"""

from __future__ import annotations

import gettext
import glob
import gzip
import hashlib
import io
import json
import os
import re
import subprocess
import sys
from pathlib import Path

MIB = 1024 * 1024
SIZE = MIB

# Language -> (locale folder, packages in the order their documents are taken). Korean has no
# translated manual pages package; its text is the Korean pages and catalogues of base packages.
LANGUAGES: dict[str, tuple[str, tuple[str, ...]]] = {
    "german": ("de", ("manpages-de",)),
    "french": ("fr", ("manpages-fr",)),
    "spanish": ("es", ("manpages-es",)),
    "russian": ("ru", ("manpages-ru",)),
    "japanese": ("ja", ("manpages-ja",)),
    "chinese": ("zh_CN", ("manpages-zh",)),
    "korean": ("ko", ("man-db", "passwd", "login", "psmisc", "xz-utils", "coreutils", "bash", "libc-l10n",
                      "dpkg", "apt", "tar", "grep", "sed", "findutils", "gettext", "git", "libglib2.0-data",
                      "libgtk2.0-common")),
}


# ---- troff to text ------------------------------------------------------------------------------

# Macros whose arguments are text of the page; the alternating font macros join their arguments.
TEXT_MACROS = {"SH", "SS", "B", "I", "SM", "SB", "IP", "TP", "HP", "Nm", "Nd", "Sh", "Ss", "Dt"}
JOINED_MACROS = {"BR", "RB", "BI", "IB", "IR", "RI"}
PARAGRAPH_MACROS = {"PP", "LP", "P", "SH", "SS", "TP", "IP", "HP", "sp", "br", "Pp", "Sh", "Ss"}
NAMED_CHARACTERS = {"em": "\u2014", "en": "\u2013", "hy": "-", "bu": "\u2022", "aq": "'", "dq": '"',
                    "lq": "\u201c", "rq": "\u201d", "oq": "\u2018", "cq": "\u2019", "co": "\u00a9",
                    "rg": "\u00ae", "mu": "\u00d7", "<=": "\u2264", ">=": "\u2265", "ti": "~", "ha": "^",
                    "rs": "\\", "ga": "`", "Fo": "\u00ab", "Fc": "\u00bb", "fo": "\u2039", "fc": "\u203a"}
ESCAPE = re.compile(
    r"\\(?:f(?:\(..|\[[^\]]*\]|.)"       # font changes
    r"|s[+-]?(?:\d+|\(\d\d|\[[^\]]*\])"  # size changes
    r"|\*(?:\(..|\[[^\]]*\]|.)"          # strings
    r"|n[+-]?(?:\(..|\[[^\]]*\]|.)"      # registers
    r"|[kwhvlLxoDbZ]'[^']*'"             # motions and drawing
    r"|\((..)|\[([^\]]*)\]"              # named characters
    r"|(.))"                             # one-character escapes
)
ONE_CHARACTER = {"-": "-", "e": "\\", "\\": "\\", " ": " ", "~": " ", "0": " ", "t": "\t", "'": "'", "`": "`",
                 ".": ".", '"': ""}


def _unescape(line: str) -> str:
    def replace(m: re.Match[str]) -> str:
        name = m.group(1) or m.group(2)
        if name is not None:
            return NAMED_CHARACTERS.get(name, "")
        one = m.group(3)
        return ONE_CHARACTER.get(one, "") if one is not None else ""

    return ESCAPE.sub(replace, line)


def _arguments(rest: str) -> list[str]:
    return [a[1:-1] if len(a) >= 2 and a[0] == a[-1] == '"' else a for a in re.findall(r'"[^"]*"|\S+', rest)]


def render_troff(source: str) -> str:
    """The words of a manual page, one paragraph per block of text."""
    paragraphs: list[list[str]] = [[]]
    for raw in source.splitlines():
        if raw.startswith((".\\\"", "'\\\"", '.\\"', "\\\"")):
            continue
        if raw[:1] in (".", "'"):
            parts = raw[1:].strip().split(None, 1)
            if not parts:
                continue
            macro, rest = parts[0], parts[1] if len(parts) > 1 else ""
            if macro in PARAGRAPH_MACROS and paragraphs[-1]:
                paragraphs.append([])
            if macro in TEXT_MACROS:
                text = " ".join(_arguments(rest)) if macro not in ("IP", "TP") else (_arguments(rest) or [""])[0]
            elif macro in JOINED_MACROS:
                text = "".join(_arguments(rest))
            else:
                continue
        else:
            text = raw
        text = _unescape(text).strip()
        if text:
            paragraphs[-1].append(text)
        elif paragraphs[-1]:
            paragraphs.append([])
    return "\n\n".join(" ".join(p) for p in paragraphs if p) + "\n"


# ---- documents ----------------------------------------------------------------------------------


def _catalogue_text(data: bytes) -> str | None:
    try:
        catalogue = gettext.GNUTranslations(io.BytesIO(data))
    except (OSError, UnicodeDecodeError):
        return None
    items = sorted((str(k), v) for k, v in catalogue._catalog.items() if k and isinstance(v, str) and v)
    return "\n\n".join(v.strip() for _, v in items) + "\n"


def _documents(root: Path, locale: str) -> list[tuple[str, str]]:
    """(kind, text) of every manual page, then every catalogue, of `locale` under `root`."""
    found: list[tuple[str, str]] = []
    for path in sorted(glob.glob(str(root / "usr/share/man" / locale / "man*" / "*"))):
        try:
            raw = Path(path).read_bytes()
            text = (gzip.decompress(raw) if path.endswith(".gz") else raw).decode("utf-8")
        except (OSError, EOFError, UnicodeDecodeError, gzip.BadGzipFile):
            continue
        if text.lstrip().startswith(".so "):  # a page that only points at another
            continue
        found.append(("manual page", render_troff(text)))
    for path in sorted(glob.glob(str(root / "usr/share/locale" / locale / "LC_MESSAGES" / "*.mo"))):
        text = _catalogue_text(Path(path).read_bytes())
        if text is not None:
            found.append(("catalogue", text))
    return found


def _fetch(package: str, deb_dir: Path) -> tuple[Path, str] | None:
    """The unpacked tree and version of `package`, downloaded once into deb_dir."""
    debs = sorted(deb_dir.glob(f"{package}_*.deb"))
    if not debs:
        result = subprocess.run(["apt-get", "download", package], cwd=deb_dir, capture_output=True, text=True)
        debs = sorted(deb_dir.glob(f"{package}_*.deb"))
        if result.returncode != 0 or not debs:
            print(f"language_corpus.py: apt-get download {package} failed: {result.stderr.strip()[:200]}",
                  file=sys.stderr)
            return None
    deb = debs[-1]
    tree = deb_dir / "trees" / deb.stem
    if not tree.is_dir():
        tree.mkdir(parents=True)
        subprocess.run(["dpkg-deb", "-x", str(deb), str(tree)], check=True)
    version = deb.stem.split("_")[1] if deb.stem.count("_") >= 1 else "?"
    return tree, version.replace("%3a", ":")


def _describe(counts: dict[tuple[str, str], int]) -> str:
    kinds: dict[str, int] = {}
    for (_, kind), n in counts.items():
        kinds[kind] = kinds.get(kind, 0) + n
    what = " and ".join(f"{n} {kind}{'s' if n > 1 else ''}" for kind, n in kinds.items())
    packages = list(dict.fromkeys(package for package, _ in counts))
    return f"{what} of {packages[0]}" if len(packages) == 1 else f"{what} of {len(packages)} packages ({', '.join(p.split()[0] for p in packages)})"


def build(language: str, deb_dir: Path) -> tuple[bytes, str]:
    locale, packages = LANGUAGES[language]
    parts: list[str] = []
    seen: set[bytes] = set()
    total = 0
    counts: dict[tuple[str, str], int] = {}
    for package in packages:
        fetched = _fetch(package, deb_dir)
        if fetched is None:
            continue
        tree, version = fetched
        for kind, text in _documents(tree, locale):
            if total >= SIZE:
                break
            digest = hashlib.sha256(text.encode("utf-8")).digest()
            if digest in seen or not text.strip():
                continue
            seen.add(digest)
            parts.append(text)
            total += len(text.encode("utf-8")) + 2
            key = (f"{package} {version}", kind)
            counts[key] = counts.get(key, 0) + 1
        if total >= SIZE:
            break
    if not parts:
        raise RuntimeError(f"no {language} document found")
    joined = "\n\n".join(parts)
    repeated = ""
    if total < SIZE:
        repeated = f", repeated to reach {SIZE // MIB} MB (only {total} bytes found)"
        joined = "\n\n".join([joined] * (SIZE // max(1, len(joined.encode("utf-8"))) + 1))
    data = joined.encode("utf-8")
    cut = data.find(b"\n\n", SIZE)
    data = data if cut < 0 else data[:cut]
    return data, _describe(counts) + repeated


def main(argv: list[str]) -> int:
    if len(argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    out, deb_dir = Path(argv[1]), Path(argv[2])
    out.mkdir(parents=True, exist_ok=True)
    deb_dir.mkdir(parents=True, exist_ok=True)
    sources: dict[str, str] = {}
    for language in LANGUAGES:
        try:
            data, described = build(language, deb_dir)
        except RuntimeError as error:
            print(f"language_corpus.py: {error}; its rows are left out", file=sys.stderr)
            continue
        (out / f"{language}_1mb.txt").write_bytes(data)
        sources[language] = described
        print(f"{language}_1mb.txt: {len(data)} bytes from {described}")
    (out / "sources.json").write_text(json.dumps(sources, indent=1, ensure_ascii=True) + "\n", encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
