#!/usr/bin/env bash
# Smoke test of live capture: a private PulseAudio server with a null sink
# "radio" whose monitor is the default capture source; a keyed 850 Hz tone is
# played into it while feldhell receives from the default capture device in
# realtime. The marks must appear in the picture of the final snapshot, and
# the card must have been sampled at 2450 a second of machine time.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
stop_at=${STOP_AT:-6}
work=$(mktemp -d)
player_pid=
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

start_private_pulse "$work"

bash "$here/keyed_tone.sh" signal.wav $((stop_at + 10)) 48000
printf 'Q9ZZX NONE\n' > CALLSIGN.TXT

SDL_AUDIODRIVER=pulseaudio "$feldhell" --list-devices > devices.txt
# The listing has both headings and the null sink among the playback devices
# (SDL leaves sink monitors out of its capture devices; the default still opens them).
grep -q '^Capture devices' devices.txt && grep -q '^Playback devices' devices.txt &&
  sed -n '/^Playback devices/,$p' devices.txt | grep -qx 'Null Output' || {
  echo "smoke_live_capture: the device listing does not show the null sink" >&2; cat devices.txt >&2; exit 1; }

paplay --device=radio signal.wav &
player_pid=$!
sleep 0.3
status=0
SDL_AUDIODRIVER=pulseaudio timeout $((stop_at + 30)) "$feldhell" --display none --audio-in default --speed realtime \
  --stop-at "$stop_at" --report report.json --snapshot end.png > console.txt || status=$?
if [ "$status" -ne 0 ]; then
  echo "smoke_live_capture: feldhell ended with status $status" >&2
  exit 1
fi
grep -q '"ended_by": "stop-at"' report.json || { echo "smoke_live_capture: the run did not end at --stop-at" >&2; cat report.json >&2; exit 1; }

samples=$(sed -n 's/.*"dsp_samples": \([0-9]*\).*/\1/p' report.json)
expected=$((2450 * stop_at))
echo "smoke_live_capture: $samples card samples in ${stop_at} s of machine time (expected about $expected)"
if [ -z "$samples" ] || [ "$samples" -lt $((expected * 95 / 100)) ] || [ "$samples" -gt $((expected * 105 / 100)) ]; then
  echo "smoke_live_capture: the card was not sampled at 2450 a second" >&2
  exit 1
fi
bash "$here/screen_check.sh" panel end.png
bash "$here/screen_check.sh" picture end.png
echo "smoke_live_capture: passed"
