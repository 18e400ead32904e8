#!/usr/bin/env bash
# Installs the Debian 12 packages needed to build and test Tavro (native, sanitizers,
# fuzzing, benchmarks, the Debian package and its lintian check, Windows cross build
# run under Wine), and a deb-src entry for Debian's libsodium source, which
# scripts/build-libsodium-win.sh cross-builds for the Windows program. Does nothing
# when all of it is there; as non-root it prints the commands to run instead.
# 64-bit Wine only: never add the i386 architecture or wine32.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  googletest libgtest-dev
  mingw-w64 wine wine64 fonts-wine fonts-liberation
  xvfb xauth x11-utils imagemagick xdotool
  libbotan-2-dev libssl-dev openssl bc
  xdg-utils shared-mime-info libfile-mimeinfo-perl desktop-file-utils
  dpkg-dev file lintian man-db
  libsodium-dev autoconf automake libtool make
)

# Where a deb-src entry is added when apt has none: one for each Debian entry.
source_entries=/etc/apt/sources.list.d/tavro-deb-src.sources
source_entries_list=/etc/apt/sources.list.d/tavro-deb-src.list

have_source() { [[ $(apt-cache showsrc libsodium 2>/dev/null) == *"Package: libsodium"* ]]; }
have_source_entry() {
  grep -qsE '^[[:space:]]*(deb-src[[:space:]]|Types:.*deb-src)' /etc/apt/sources.list /etc/apt/sources.list.d/*.list \
    /etc/apt/sources.list.d/*.sources
}
# Copies the binary entries of Debian's own source lists as deb-src entries.
add_source_entries() {
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    awk 'BEGIN { RS = ""; ORS = "\n\n" }
         /(^|\n)Types:[^\n]*deb/ { sub(/(^|\n)Types:[^\n]*/, "\nTypes: deb-src"); sub(/^\n/, ""); print }' \
      /etc/apt/sources.list.d/debian.sources >"$source_entries"
  fi
  if [ -f /etc/apt/sources.list ]; then
    sed -nE 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$source_entries_list"
    [ -s "$source_entries_list" ] || rm -f "$source_entries_list"
  fi
  [ -s "$source_entries" ] || rm -f "$source_entries"
}

missing=()
for p in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2>/dev/null || true)
  [ "$status" = installed ] || missing+=("$p")
done

source_missing=0
have_source || source_missing=1

if [ ${#missing[@]} -eq 0 ] && [ "$source_missing" = 0 ]; then
  echo "setup: all ${#packages[@]} packages installed, libsodium source reachable"
  exit 0
fi

[ ${#missing[@]} -eq 0 ] || echo "setup: missing packages: ${missing[*]}"
[ "$source_missing" = 0 ] || echo "setup: Debian's libsodium source is not reachable (no deb-src entry, or not updated)"
apt_install=(apt-get -o DPkg::Lock::Timeout=600 install -y --no-install-recommends "${missing[@]}")
if [ "$(id -u)" != 0 ]; then
  echo "setup: not root; run as root:" >&2
  if [ "$source_missing" = 1 ] && ! have_source_entry; then
    echo "  add a deb-src line for each deb line of Debian's sources (e.g. 'Types: deb deb-src' in" >&2
    echo "  /etc/apt/sources.list.d/debian.sources), then" >&2
  fi
  echo "  apt-get -o DPkg::Lock::Timeout=600 update && DEBIAN_FRONTEND=noninteractive ${apt_install[*]}" >&2
  exit 1
fi

export DEBIAN_FRONTEND=noninteractive
if [ "$source_missing" = 1 ] && ! have_source_entry; then
  add_source_entries
  echo "setup: added deb-src entries ($(ls "$source_entries" "$source_entries_list" 2>/dev/null | tr '\n' ' '))"
fi
apt-get -o DPkg::Lock::Timeout=600 update
if [ ${#missing[@]} -gt 0 ]; then
  "${apt_install[@]}"
  echo "setup: installed ${missing[*]}"
fi
if ! have_source; then
  echo "setup: Debian's libsodium source is still not reachable; check the deb-src entries of apt" >&2
  exit 1
fi
