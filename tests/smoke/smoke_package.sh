#!/usr/bin/env bash
# Smoke test of the Debian package: built (from the Release build when there
# is one, else by scripts/package.sh), installed with apt, `feldhell
# --version` and `man feldhell` answer, the desktop entry is there, and it is
# removed cleanly. Needs root (or sudo); leaves a feldhell package that was
# installed before alone.
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
SUDO=""
if [ "$(id -u)" -ne 0 ]; then
  if sudo -n true 2>/dev/null; then SUDO=sudo; else echo "smoke_package: skipped (needs root)"; exit 0; fi
fi
if dpkg-query -W -f='${Status}' feldhell 2>/dev/null | grep -q "install ok installed"; then
  echo "smoke_package: skipped (a feldhell package is installed here already)"
  exit 0
fi
build=${FELDHELL_PACKAGE_BUILD:-}
if [ -z "$build" ] && [ -f "$root/build-release/CMakeCache.txt" ]; then build=$root/build-release; fi
package=$(bash "$root/scripts/package.sh" ${build:+"$build"} | tail -n 1)
echo "smoke_package: $package"

export DEBIAN_FRONTEND=noninteractive
installed=0
cleanup() { if [ "$installed" -eq 1 ]; then $SUDO apt-get remove -y -qq feldhell >/dev/null 2>&1 || true; fi; }
trap cleanup EXIT
command -v man >/dev/null || $SUDO apt-get install -y -qq man-db >/dev/null
$SUDO apt-get install -y -qq "$package" >/dev/null
installed=1

fail() { echo "smoke_package: $*" >&2; exit 1; }
version=$(sed -n 's/^project(feldhell VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
[ "$(command -v feldhell)" = /usr/bin/feldhell ] || fail "feldhell is not /usr/bin/feldhell"
got=$(feldhell --version)
[ "$got" = "feldhell $version" ] || fail "feldhell --version says '$got', not 'feldhell $version'"
[ "$(man -w feldhell)" = /usr/share/man/man1/feldhell.1.gz ] || fail "man -w feldhell: $(man -w feldhell 2>&1)"
MANWIDTH=80 man feldhell 2>/dev/null | grep -q -- "--audio-in" || fail "man feldhell does not show the options"
grep -qx "Exec=feldhell" /usr/share/applications/feldhell.desktop || fail "no desktop entry that starts feldhell"
feldhell --help | grep -q -- "--version" || fail "feldhell --help does not list --version"
# The radio and the window/live audio are modules opened on first use from the
# installed library folder.
modules=$(dpkg -L feldhell | grep -E '/feldhell-(sdl|hamlib)\.so$' || true)
[ "$(printf '%s\n' "$modules" | grep -c .)" -eq 2 ] || fail "the package does not hold both modules: $modules"
feldhell --list-rigs 2>&1 | grep -qi dummy || fail "feldhell --list-rigs does not list the dummy rig (radio module not loaded)"
feldhell --list-devices >/dev/null 2>&1 || fail "feldhell --list-devices fails (audio module not loaded): $(feldhell --list-devices 2>&1 | tail -n 2)"
# The FM synthesis library and the resampler are opened by name when first
# needed: a second of the chip's output into a WAV at 48 kHz needs both.
work=$(mktemp -d)
trap 'rm -rf "$work"; cleanup' EXIT
printf 'Q9ZZX\r\nNONE\r\n' >"$work/CALLSIGN.TXT"
(cd "$work" && feldhell --display none --audio-in none --audio-out out.wav --stop-at 1 </dev/null >/dev/null 2>"$work/err.txt") ||
  fail "an output to a WAV fails (synthesizer or resampler not loaded): $(tail -n 2 "$work/err.txt")"
[ "$(stat -c %s "$work/out.wav")" -gt 90000 ] || fail "an output to a WAV wrote $(stat -c %s "$work/out.wav") bytes for a second"

$SUDO apt-get remove -y -qq feldhell >/dev/null
installed=0
dpkg-query -W -f='${Status}' feldhell 2>/dev/null | grep -q "install ok installed" && fail "still installed after removal"
for f in /usr/bin/feldhell /usr/share/man/man1/feldhell.1.gz /usr/share/applications/feldhell.desktop \
  /usr/share/doc/feldhell/README.md $modules; do
  [ ! -e "$f" ] || fail "$f is left after removal"
done
echo "smoke_package: passed (feldhell $version installed with apt, ran, showed its manual page, opened its modules, removed)"
