#!/usr/bin/env bash
# Prints the passage of a document that best matches a query, with its character offsets.
#
#   scripts/run.sh QUERY [FILE]     FILE defaults to examples/gpl-3.0.txt
#
# On first use it creates build/venv-3.12 and installs the module there (pip install .); set
# SNIPPET_REINSTALL=1 to rebuild it after a change to the sources.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 QUERY [FILE]" >&2
  exit 2
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
query=$1
file=${2:-$ROOT/examples/gpl-3.0.txt}
[ -r "$file" ] || { echo "$0: cannot read $file" >&2; exit 1; }

venv=$ROOT/build/venv-3.12
if [ ! -x "$venv/bin/python" ]; then
  # A pyenv shim may be on PATH without working, so each candidate has to run.
  python=
  for candidate in python3.12 "$HOME"/.pyenv/versions/3.12*/bin/python3.12 /usr/bin/python3.12; do
    if "$candidate" -c 'import sys; sys.exit(sys.version_info[:2] != (3, 12))' 2>/dev/null; then
      python=$candidate
      break
    fi
  done
  [ -n "$python" ] || { echo "$0: Python 3.12 not found" >&2; exit 1; }
  "$python" -m venv "$venv"
fi
if [ "${SNIPPET_REINSTALL:-0}" = 1 ] || ! "$venv/bin/python" -c 'import _snippet' 2>/dev/null; then
  echo "installing the module into $venv ..." >&2
  "$venv/bin/python" -m pip install -q "$ROOT"
fi

"$venv/bin/python" - "$query" "$file" <<'PY'
import sys

import _snippet

query, path = sys.argv[1], sys.argv[2]
with open(path, encoding="utf-8") as f:
    content = f.read()
start, end = _snippet.bm25_snippet_with_stride(query, content)
print(f"{path}: characters {start} to {end} of {len(content)}")
print(content[start:end])
PY
