#!/usr/bin/env bash
# The full soak, in fast mode: HOURS_RX of reception (default 24) with the
# BIOS's midnight half-way, then HOURS_TX of transmission (default 1); prints
# the figures (host time, resident memory, the counters that wrapped, the
# glitches found) and exits 1 on a glitch, on a counter that did not wrap, or
# on a peak resident memory that grew by more than 1 MiB over the second half
# of a run. Builds into build/ first (FELDHELL_BUILD=DIR for another folder).
#   bash scripts/soak.sh [HOURS_RX] [HOURS_TX]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
rx_hours=${1:-24}
tx_hours=${2:-1}
build=${FELDHELL_BUILD:-$root/build}
bash "$root/scripts/build.sh" "$build" >/dev/null
"$build/feldhell_soak" --rx-hours "$rx_hours" --tx-hours "$tx_hours" --require-wraps --memory-growth-kib 1024
