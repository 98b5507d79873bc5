#!/usr/bin/env bash
# Prints the passage of a document that best matches a query, with its character offsets, through
# the installed bm25-snippet command (window 50 words, stride 10, English stop words).
#
#   scripts/run.sh QUERY [FILE]     FILE defaults to examples/gpl-3.0.txt
#
# On first use it creates build/venv-3.12 and installs the package there (pip install .); set
# SNIPPET_REINSTALL=1 to rebuild it after a change to the sources.
set -euo pipefail

if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 QUERY [FILE]" >&2
  exit 2
fi
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"
query=$1
file=${2:-$ROOT/examples/gpl-3.0.txt}

venv=$ROOT/build/venv-3.12
if [ ! -x "$venv/bin/python" ]; then
  python=$(find_python 3.12) || { echo "$0: Python 3.12 not found" >&2; exit 1; }
  "$python" -m venv "$venv"
fi
if [ "${SNIPPET_REINSTALL:-0}" = 1 ] || [ ! -x "$venv/bin/bm25-snippet" ]; then
  echo "installing the package into $venv ..." >&2
  "$venv/bin/python" -m pip install -q "$ROOT"
fi

exec "$venv/bin/bm25-snippet" "$query" "$file"
