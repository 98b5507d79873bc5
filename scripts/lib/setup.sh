# Set-up shared by the project's scripts; sourced, never run on its own. Each script must work on a
# fresh machine, so each installs what it needs through these helpers: Debian packages with
# apt-get, and a CMake from pip when the system's is older than the build needs.

as_root() {
  if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

# apt_install PACKAGE...: installs the given Debian packages quietly; nothing when none is given.
apt_install() {
  [ $# -gt 0 ] || return 0
  printf '== installing %s with apt-get\n' "$*" >&2
  as_root apt-get update -qq
  DEBIAN_FRONTEND=noninteractive as_root apt-get install -y -qq "$@" >/dev/null
}

# find_python VERSION: prints a working interpreter of that minor version, under pyenv or on PATH.
# A pyenv shim on PATH may exist without being usable, so each candidate must actually run.
find_python() {
  local version=$1 candidate
  for candidate in "$HOME/.pyenv/versions/$version"*/bin/"python$version" "python$version" \
                   /usr/local/bin/"python$version" /usr/bin/"python$version"; do
    if command -v "$candidate" >/dev/null 2>&1 &&
       "$candidate" -c "import sys, venv; sys.exit(sys.version_info[:2] != tuple(map(int, '$version'.split('.'))))" 2>/dev/null; then
      command -v "$candidate"
      return 0
    fi
  done
  return 1
}

# ensure_cmake PYTHON ROOT: puts a CMake of at least 3.26 (and Ninja) on PATH, installing both with
# pip into ROOT/build/tools-venv when the system's CMake is missing or older.
ensure_cmake() {
  local python=$1 root=$2 tools="$2/build/tools-venv"
  [ -x "$tools/bin/cmake" ] && export PATH="$tools/bin:$PATH"
  if command -v cmake >/dev/null 2>&1 &&
     "$python" -c "import sys; v=tuple(map(int, sys.argv[1].split('.')[:2])); sys.exit(v < (3, 26))" \
       "$(cmake --version | head -n 1 | awk '{print $3}')"; then
    return 0
  fi
  printf '== installing cmake with pip\n' >&2
  "$python" -m venv "$tools"
  "$tools/bin/pip" install -q cmake ninja
  export PATH="$tools/bin:$PATH"
}

# show_and_pass: copies standard input both to standard error, for the reader of the log, and to
# standard output, for the caller to pick the summary from. `tee /dev/stderr` would open the error
# stream's file anew and truncate it whenever the script's output goes to a file, leaving a log of
# NUL bytes; the process substitution writes through the descriptor the script was given.
show_and_pass() {
  tee >(cat >&2)
}
