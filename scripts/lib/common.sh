# Shared by the scripts: where things are, installing what is missing, long
# steps that keep their chatter in a log, and the shared Release builds.
# shellcheck shell=bash

repo_root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# Packages the build, the demo and the tests need (Debian 12).
build_packages=(
  cmake g++ pkg-config
  libgtk-3-dev libwebkit2gtk-4.1-dev libsoup-3.0-dev libayatana-appindicator3-dev
  libsodium-dev libarchive-dev nlohmann-json3-dev libsimdjson-dev libicu-dev libfmt-dev
  libx11-dev libxtst-dev libenchant-2-dev
)
test_packages=(
  googletest libgtest-dev xvfb xauth dbus dbus-x11 openbox x11-utils xdotool
  minisign openssl nodejs hunspell-en-us bubblewrap
  mutter icewm
)

build_jobs() { nproc 2>/dev/null || echo 2; }

# Where run_logged writes what the tools print; a script names its own with
# log_to before its first long step.
log_file="$repo_root/build/logs/scripts.log"

log_to() {  # name: build/logs/NAME.log, emptied, and said once
  log_file="$repo_root/build/logs/$1.log"
  mkdir -p "${log_file%/*}"
  : >"$log_file"
  echo "Tool output goes to ${log_file#"$repo_root"/}"
}

# The newest progress line of a tool on one rewritten terminal line: cmake's
# "[ 42%] ..." and the package manager's unpacking and setting up.
show_progress() {
  local line width
  width=$(($(tput cols 2>/dev/null || echo 80) - 3))
  while IFS= read -r line; do
    case "$line" in
      "["*"%]"* | Unpacking* | "Setting up"*) printf '\r\033[K  %s' "${line:0:width}" ;;
    esac
  done
  printf '\r\033[K'
}

# Says what a long step is, runs it with its output in the log (and its
# progress on a terminal), and says how long it took; on failure, the log's
# last lines, and the step's status. An empty message runs a short step quietly.
#   run_logged "Building Tevani (about 3 minutes on 2 cores)..." cmake --build ...
run_logged() {
  local message=$1
  shift
  mkdir -p "${log_file%/*}"
  [ -n "$message" ] && echo "$message"
  { printf '\n$'; printf ' %q' "$@"; printf '\n'; } >>"$log_file"
  local start=$SECONDS status=0 errexit=""
  [[ $- == *e* ]] && errexit=1
  set +e
  if [ -t 1 ]; then
    "$@" 2>&1 | tee -a "$log_file" | show_progress
    status=${PIPESTATUS[0]}
  else
    "$@" >>"$log_file" 2>&1
    status=$?
  fi
  [ -n "$errexit" ] && set -e
  local took=$((SECONDS - start))
  if [ "$status" -ne 0 ]; then
    echo "Failed after ${took}s. The last lines of ${log_file#"$repo_root"/}:" >&2
    tail -n 30 "$log_file" >&2
    return "$status"
  fi
  [ "$took" -ge 5 ] && echo "  done in $((took / 60))m $((took % 60))s"
  return 0
}

# Installs the given Debian packages that are not installed yet.
ensure_packages() {
  local missing=()
  local package
  for package in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
      missing+=("$package")
    fi
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  local what="Installing ${#missing[@]} Debian packages with apt-get (about a minute)..."
  local install=("${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}")
  # A fresh system has no package lists yet; old lists may name files the
  # mirror no longer has, which the second try fetches anew.
  if ! apt-cache show "${missing[@]}" >/dev/null 2>&1; then
    run_logged "Updating the package lists..." "${sudo[@]}" apt-get update -q
  fi
  if ! run_logged "$what" "${install[@]}"; then
    run_logged "Updating the package lists..." "${sudo[@]}" apt-get update -q
    run_logged "$what" "${install[@]}"
  fi
}

# The minutes a first build of the shell takes here, from about nine on one core.
build_minutes() { echo $(((9 + $(build_jobs) - 1) / $(build_jobs))); }

# A Release build with these CMake settings, in a folder of its own that every
# script asking for the same settings shares (build/release without any), so
# that the demo, the packages and the benchmarks do not each build from
# scratch. Configures it, builds the targets and sets release_dir. "--in DIR"
# names the folder instead.
#   release_build [--in DIR] [SETTING...] -- TARGET...
#   e.g. release_build -DTEVANI_APP_URL=http://127.0.0.1:8787/ -- tevani
release_build() {
  release_dir=""
  if [ "${1:-}" = "--in" ]; then
    release_dir=$2
    shift 2
  fi
  local settings=()
  while [ $# -gt 0 ] && [ "$1" != "--" ]; do
    settings+=("$1")
    shift
  done
  shift
  if [ -z "$release_dir" ]; then
    release_dir="$repo_root/build/release"
    if [ ${#settings[@]} -gt 0 ]; then
      release_dir+="-$(printf '%s\n' "${settings[@]}" | sort | sha256sum | cut -c1-8)"
    fi
  fi
  ensure_packages "${build_packages[@]}" || return
  mkdir -p "$release_dir"
  printf '%s\n' "${settings[@]}" >"$release_dir/settings.txt"
  local what=""
  [ -f "$release_dir/CMakeCache.txt" ] ||
    what="Configuring a Release build in ${release_dir#"$repo_root"/}..."
  run_logged "$what" cmake -S "$repo_root" -B "$release_dir" -DCMAKE_BUILD_TYPE=Release \
    -DTEVANI_BUILD_TESTS=OFF -DTEVANI_BUILD_BENCH=ON "${settings[@]}" || return
  what="Building Tevani (about $(build_minutes) minutes on $(build_jobs) cores)..."
  [ -x "$release_dir/src/tevani" ] && what="Bringing ${release_dir#"$repo_root"/} up to date..."
  run_logged "$what" cmake --build "$release_dir" -j "$(build_jobs)" --target "$@"
}
