# Shared by the scripts: where things are, and installing what is missing.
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
  mutter
)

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
  echo "Installing: ${missing[*]}"
  local sudo=()
  [ "$(id -u)" -ne 0 ] && sudo=(sudo)
  export DEBIAN_FRONTEND=noninteractive
  if ! "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"; then
    "${sudo[@]}" apt-get update -q
    "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
}

build_jobs() { nproc 2>/dev/null || echo 2; }
