#!/usr/bin/env bash
# Cross-builds Debian's own source package of libsodium with mingw-w64 (x86_64) as a
# static library for the Windows program, and installs it into PREFIX:
#   PREFIX/include/sodium.h, PREFIX/lib/libsodium.a, PREFIX/VERSION
# Does nothing when PREFIX already holds a finished build, so it is built once.
# Needs the packages and the deb-src entry that scripts/setup.sh installs; no root.
#
# Usage: scripts/build-libsodium-win.sh [PREFIX]
#   PREFIX defaults to $TAVRO_BUILD_ROOT/deps/libsodium-win64 (<repo>/out/deps/...),
#   where the Windows CMake build looks for it (-DTAVRO_SODIUM_WIN_PREFIX=... elsewhere).
set -euo pipefail

root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
prefix=${1:-${TAVRO_BUILD_ROOT:-$root/out}/deps/libsodium-win64}
host=x86_64-w64-mingw32

if [ -f "$prefix/VERSION" ] && [ -f "$prefix/lib/libsodium.a" ] && [ -f "$prefix/include/sodium.h" ]; then
  echo "libsodium-win: $(cat "$prefix/VERSION") already built in $prefix"
  exit 0
fi

for tool in apt-get dpkg-source autoreconf libtoolize make "$host-gcc-posix"; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "libsodium-win: $tool not found; run scripts/setup.sh as root first" >&2
    exit 1
  fi
done

parent=$(dirname "$prefix")
mkdir -p "$parent"
parent=$(cd "$parent" && pwd)
prefix=$parent/$(basename "$prefix")
work=$(mktemp -d "$parent/libsodium-build.XXXXXX")
staging=$work/install
trap 'rm -rf "$work"' EXIT
log=$work/build.log

fail() {
  tail -n 40 "$log" >&2 || true
  echo "libsodium-win: $1" >&2
  exit 1
}

echo "libsodium-win: building Debian's libsodium for $host into $prefix (a few minutes, once)"
cd "$work"
# apt downloads as its own user where it can; the temp folder is private, so it says so.
apt-get source --only-source libsodium >"$log" 2>&1 ||
  fail "apt-get source libsodium failed (is there a deb-src entry? run scripts/setup.sh as root)"
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libsodium-*' | head -n1)
[ -n "$source_dir" ] || fail "no unpacked source folder"
version=$(basename "$source_dir")
cd "$source_dir"

# The tarball has no configure script. Configure's own -D_FORTIFY_SOURCE=2 needs
# __memcpy_chk, which mingw-w64 does not have: turn it off.
{
  autoreconf -fi &&
  ./configure --host="$host" CC="$host-gcc-posix" --prefix="$staging" \
    --disable-shared --enable-static --disable-dependency-tracking CPPFLAGS=-D_FORTIFY_SOURCE=0 &&
  make -j2 &&
  make install
} >>"$log" 2>&1 || fail "building $version failed"

[ -f "$staging/lib/libsodium.a" ] || fail "no libsodium.a after make install"
# Their paths name the staging folder; the Windows build needs neither.
rm -rf "$staging/lib/pkgconfig" "$staging"/lib/*.la
echo "$version" >"$staging/VERSION"
rm -rf "$prefix"
mv "$staging" "$prefix"
echo "libsodium-win: $version installed in $prefix"
