#!/usr/bin/env bash
# A short soak: 2 hours of reception across the BIOS's midnight and 10 minutes
# of transmission (the half-pixel queue's 16-bit counts wrap after about 4.5
# minutes), in fast mode, in well under a minute. Every counter must wrap and
# no glitch may be found; the figures are printed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
soak="$(dirname "$feldhell")/feldhell_soak"
[ -x "$soak" ] || { echo "smoke_soak: no soak tool at $soak" >&2; exit 1; }
"$soak" --rx-hours 2 --tx-hours 0.1667 --require-wraps
