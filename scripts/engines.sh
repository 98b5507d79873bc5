#!/usr/bin/env bash
# The engine step: the Spark, Dask and Ray helpers tested on real local clusters of each engine, in
# a virtual environment of their own (build/venv-engines), so that the engines (about 1 GB with
# their dependencies) never enter the environments of the main suite. On a fresh machine it
# installs what it needs: Java 17 with apt-get when no Java 17 or later is found, the package with
# its test, engines and ray extras with pip. Then it runs tests/engines (Spark on local[2], Dask on
# a LocalCluster of threads, Ray on a local instance) and the Dask example on a cluster of worker
# processes. Ends with a one-line summary.
#
#   scripts/engines.sh          the tests and the example (CI runs this)
#   scripts/engines.sh bench    instead, the engines benchmark on 1 GB of documents assembled into
#                               build/engines-bench (bench/engines_bench.py; several minutes)
set -euo pipefail

cd "$(dirname "$0")/.."
ROOT=$(pwd)
VENV="$ROOT/build/venv-engines"
started=$SECONDS
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc 2>/dev/null || echo 2)}

log() { printf '\n== %s\n' "$*"; }

# shellcheck source=scripts/lib/setup.sh
source "$ROOT/scripts/lib/setup.sh"

# The major version of the java on PATH ("1" for the old 1.8 numbering), or 0 when there is none.
java_major() {
  command -v java >/dev/null 2>&1 || { echo 0; return; }
  java -version 2>&1 | sed -n 's/.* version "\([0-9]*\).*/\1/p' | head -n 1
}

PY312=$(find_python 3.12) || { echo "engines.sh: Python 3.12 not found" >&2; exit 1; }
missing=()
# Spark 4 runs on Java 17 or 21.
[ "$(java_major)" -ge 17 ] || missing+=(openjdk-17-jre-headless)
command -v ninja >/dev/null 2>&1 || missing+=(ninja-build)
command -v c++ >/dev/null 2>&1 || missing+=(g++)
apt_install "${missing[@]}"
if [ "$(java_major)" -lt 17 ]; then
  # An older java may stay first on PATH after the install; Spark takes JAVA_HOME first.
  JAVA_HOME=$(ls -d /usr/lib/jvm/java-17-openjdk-* | head -n 1)
  export JAVA_HOME PATH="$JAVA_HOME/bin:$PATH"
fi
ensure_cmake "$PY312" "$ROOT"

log "install into build/venv-engines"
[ -x "$VENV/bin/python" ] || "$PY312" -m venv "$VENV"
"$VENV/bin/python" -m pip install -q --upgrade pip
"$VENV/bin/python" -m pip install -q ".[test,engines,ray]"

# Spark's workers must start this interpreter, where the package is installed; Ray must not try
# to report usage over the network.
export PYSPARK_PYTHON="$VENV/bin/python" PYSPARK_DRIVER_PYTHON="$VENV/bin/python"
export RAY_USAGE_STATS_ENABLED=0

if [ "${1:-}" = bench ]; then
  log "engines benchmark"
  "$VENV/bin/python" bench/engines_bench.py "$ROOT/build/engines-bench" "${@:2}"
  exit 0
fi

log "engine tests"
result=$(cd "$ROOT" && "$VENV/bin/python" -m pytest -q -p no:cacheprovider tests/engines | show_and_pass | tail -n 1)

log "Dask example on worker processes"
example=$("$VENV/bin/python" examples/dask_cluster.py 4 | show_and_pass | tail -n 1)

printf '\nengines.sh: PASS in %ds | engine tests: %s | Dask example: %s\n' "$((SECONDS - started))" \
  "$result" "$example"
