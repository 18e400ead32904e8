#!/usr/bin/env bash
# Sealed files between this program and an implementation written apart from
# it (tests/sealed_reference/sealed_ref.py), both ways, with names beyond ASCII:
#   sealed_interop.sh linux <tavro> <sealed_ref.py>
#   sealed_interop.sh windows <wine-run.sh> <Tavro.exe> <sealed_ref.py> [native tavro]
# The Windows program runs under the Wine session of the environment, driven by
# its command line (-AUTOSTART -AUTOEXIT); its names are ones code page 1252 holds.
# Given the Linux program as well, the two programs also read each other's files.
set -uo pipefail
mode=$1
shift
case "$mode" in
  linux) tavro=$1 ref=$2 ;;
  windows)
    wine_run=$1 program=$2 ref=$3 tavro=${4:-}
    [ -x "$tavro" ] || tavro=
    if [ -z "${WINEPREFIX:-}" ] || [ -z "${DISPLAY:-}" ]; then
      echo "sealed_interop.sh: no Wine session; run ctest inside scripts/wine-session.sh" >&2
      exit 125
    fi
    ;;
  *) echo "usage: $0 linux|windows ..." >&2; exit 2 ;;
esac

work=$(mktemp -d "${TMPDIR:-/tmp}/sealed-interop.XXXXXX") || exit 1
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

password='Pässwörter'  # one word: the Windows command line takes no blank in it
printf '%s\n' "$password" >"$work/pw"
# Contents at the chunk cuts that matter: empty, inside chunk 0, chunk 0 full, one byte more, several chunks.
sizes=(0 1 64511 64512 64513 200000)
names=("Grüße 0.txt" "Grüße 1.txt" "Größe 2.dat" "Größe 3.dat" "élan 4.bin" "élan 5.bin")
make_plain() {  # folder: one file per size, remembered as folder/../expect/<name>
  mkdir -p "$1" "$work/expect"
  for i in "${!sizes[@]}"; do
    head -c "${sizes[$i]}" /dev/urandom >"$1/${names[$i]}"
    cp "$1/${names[$i]}" "$work/expect/${names[$i]}"
  done
}
same_as_expected() {  # folder: holds exactly the expected files, byte for byte
  for i in "${!names[@]}"; do
    cmp -s "$1/${names[$i]}" "$work/expect/${names[$i]}" || fail "$1/${names[$i]} differs or is missing"
  done
  local count
  count=$(find "$1" -type f | wc -l)
  [ "$count" -eq "${#names[@]}" ] || fail "$1 holds $count files, not ${#names[@]}"
}

# Ours, read by the reference.
mkdir -p "$work/ours" "$work/opened"
make_plain "$work/ours"
if [ "$mode" = linux ]; then
  XDG_CONFIG_HOME="$work/config" "$tavro" -E --format sealed --password-file "$work/pw" "$work/ours" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "tavro -E --format sealed"; }
else
  # Settings of its own, gone again at the end, as the GUI cases keep them.
  reg_key='HKCU\Software\Veltrane\Tavro'
  trap 'wine reg delete "$reg_key" /f >/dev/null 2>&1; rm -rf "$work"' EXIT
  wine reg delete "$reg_key" /f >/dev/null 2>&1
  wine reg add "$reg_key" /v Sealed /t REG_DWORD /d 1 /f >/dev/null 2>&1
  timeout 120 "$wine_run" "$program" -E -AUTOSTART -AUTOEXIT -P "$password" "$(winepath -w "$work/ours" | tr -d '\r')" ||
    fail "Tavro.exe -E with Sealed on"
fi
for cpy in "$work/ours"/*.cpy; do
  [ -f "$cpy" ] || { fail "no enciphered file written"; break; }
  head -c 8 "$cpy" | od -An -tx1 | grep -q '89 54 56 52 53 0d 0a 1a' || fail "$cpy is not sealed"
  python3 "$ref" open --password-file "$work/pw" "$cpy" "$work/opened" >/dev/null || fail "the reference cannot open $cpy"
done
same_as_expected "$work/opened"
if [ "$mode" = windows ] && [ -n "$tavro" ]; then
  # The Windows program's files, deciphered by the Linux program.
  mkdir -p "$work/linux"
  cp "$work/ours"/*.cpy "$work/linux/" 2>/dev/null
  XDG_CONFIG_HOME="$work/config" "$tavro" -D --password-file "$work/pw" "$work/linux" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "tavro -D of the Windows program's files"; }
  same_as_expected "$work/linux"
fi

# The reference's, read by ours (small Argon2id parameters: the reader takes every allowed ones).
rm -rf "$work/expect"
mkdir -p "$work/theirs" "$work/plain"
make_plain "$work/plain"
if [ "$mode" = windows ] && [ -n "$tavro" ]; then
  # Half of them the Linux program's, the rest the reference's.
  mkdir -p "$work/mine"
  for i in 0 2 4; do mv "$work/plain/${names[$i]}" "$work/mine/"; done
  XDG_CONFIG_HOME="$work/config" "$tavro" -E --format sealed --password-file "$work/pw" "$work/mine" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "tavro -E --format sealed"; }
  mv "$work/mine"/*.cpy "$work/theirs/"
fi
for i in "${!names[@]}"; do
  [ -f "$work/plain/${names[$i]}" ] || continue
  python3 "$ref" seal --password-file "$work/pw" --name "${names[$i]}" --opslimit 1 --memlimit-kib 8 \
    "$work/plain/${names[$i]}" "$work/theirs/$i.cpy" >/dev/null || fail "the reference cannot seal ${names[$i]}"
done
if [ "$mode" = linux ]; then
  XDG_CONFIG_HOME="$work/config" "$tavro" -D --password-file "$work/pw" "$work/theirs" >"$work/log" 2>&1 ||
    { cat "$work/log"; fail "tavro -D"; }
else
  timeout 120 "$wine_run" "$program" -D -AUTOSTART -AUTOEXIT -P "$password" "$(winepath -w "$work/theirs" | tr -d '\r')" ||
    fail "Tavro.exe -D"
fi
same_as_expected "$work/theirs"

[ "$failures" -eq 0 ] && echo "sealed interop ($mode): both ways, ${#names[@]} files each" && exit 0
exit 1
