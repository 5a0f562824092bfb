#!/usr/bin/env bash
# Writes a mono 16-bit WAV of an 850 Hz tone keyed on and off in blocks of
# 21 half-pixels (a square wave of 5.83 Hz), which paints bars of dark marks
# across the Hell picture's rows.
#   keyed_tone.sh OUT.wav SECONDS [RATE_HZ]
set -euo pipefail
[ $# -ge 2 ] || { echo "usage: keyed_tone.sh OUT.wav SECONDS [RATE_HZ]" >&2; exit 2; }
sox -n -r "${3:-48000}" -c 1 -b 16 "$1" synth "$2" sine 850 synth square amod 5.833 vol 0.7
