#!/usr/bin/env bash
# Measures feldhell's latency in realtime, as an operator meets it, through a
# private PulseAudio server (a null sink "radio", its monitor the default
# capture source) and a virtual X display (Xvfb):
#   rx: from a tone's onset at the capture device to its first painted pixel
#       in the window;
#   tx: from a key press on the transmit screen (F5, the CW identification,
#       which keys the tone at once) to the tone's first sample at the
#       playback device.
# The onsets at the devices are taken by a second client of the sound server
# recording radio.monitor at a 2 ms latency (scripts/tools/latency_probe.py); the
# key is pressed through the XTest extension; feldhell's --timing-log gives
# the host times of the steps between. RUNS (default 3) measurements each;
# TX_FILTER gives --tx-filter for the tx runs (default: the default filter).
# A measurement, not a test: nothing here passes or fails on a figure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/smoke/lib_smoke.sh"
resolve_feldhell
runs=${RUNS:-3}
probe="python3 $here/latency_probe.py"
for tool in Xvfb sox paplay parec python3; do
  command -v "$tool" >/dev/null || { echo "measure_latency: $tool is missing (bash scripts/setup.sh)" >&2; exit 1; }
done
work=$(mktemp -d)
xvfb_pid=
feldhell_pid=
cleanup() {
  [ -n "$feldhell_pid" ] && kill "$feldhell_pid" 2>/dev/null || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  stop_private_pulse
  if [ -n "${KEEP:-}" ]; then echo "measure_latency: kept $work" >&2; else rm -rf "$work"; fi
}
trap cleanup EXIT
cd "$work"

start_private_pulse "$work"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
display=":$(head -n 1 "$work/display")"
export DISPLAY=$display SDL_AUDIODRIVER=pulseaudio

printf 'Q9ZZX NONE\n' > CALLSIGN.TXT
# A tone of a level the picture paints in mid grey.
sox -n -r 48000 -c 1 -b 16 tone.wav synth 1.0 sine 850 vol 0.15

# Starts feldhell in the window in realtime with its timing log; waits until
# its machine runs.
start_feldhell() {
  local log=$1 stop_at=$2
  shift 2
  "$feldhell" --display window --speed realtime --audio-in default --stop-at "$stop_at" --timing-log "$log" "$@" \
    >/dev/null 2>>feldhell.err &
  feldhell_pid=$!
  sleep 2.5
}

finish_feldhell() {
  wait "$feldhell_pid" || { echo "measure_latency: feldhell failed" >&2; cat feldhell.err >&2; exit 1; }
  feldhell_pid=
}

for i in $(seq "$runs"); do
  start_feldhell "rx$i.log" 6
  $probe onset radio.monitor 5 > "onset_rx$i" &
  onset_pid=$!
  sleep 0.5
  paplay --device=radio tone.wav
  wait "$onset_pid"
  finish_feldhell
  $probe rx "rx$i.log" "$(cat "onset_rx$i")" | tee -a rx.txt
done

for i in $(seq "$runs"); do
  start_feldhell "tx$i.log" 9 --audio-out default ${TX_FILTER:+--tx-filter "$TX_FILTER"}
  $probe key "$display" F10 >/dev/null
  sleep 1.5
  $probe onset radio.monitor 5 0.003 > "onset_tx$i" &
  onset_pid=$!
  sleep 0.5
  key_ns=$($probe key "$display" F5)
  wait "$onset_pid"
  finish_feldhell
  $probe tx "tx$i.log" "$key_ns" "$(cat "onset_tx$i")" | tee -a tx.txt
done

summary() {
  sed -n "s/^$1: [^ ].*: \([0-9.]*\) ms$/\1/p" "$1.txt" | sort -n | awk -v what="$2" '
    { v[NR] = $1 } END { if (NR) printf "measure_latency: %s: median %.1f ms (%d runs, %.1f to %.1f ms)\n", what, v[int((NR + 1) / 2)], NR, v[1], v[NR] }'
}
summary rx "tone at the capture device -> first pixel in the window"
summary tx "key press on the transmit screen -> tone at the playback device"
