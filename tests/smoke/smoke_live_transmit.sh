#!/usr/bin/env bash
# Smoke test of transmitting live: a private PulseAudio server with a null
# sink "radio" as the default playback device. One key script opens the
# transmit screen, sends typed text, runs the tune-up and the CW
# identification, sends more text and returns. feldhell runs it in realtime
# with --audio-out default while parec records the sink's monitor, then in
# fast mode with --audio-out to a WAV file. The recording must follow the WAV
# half-pixel for half-pixel after one offset: the same pitch, every edge, no
# drift or growing delay (feldhell_playback_check compare); and both runs
# must leave the same report. A realtime recording that does not follow is
# tried once more (run_realtime_twice_at_most in lib_smoke.sh says why).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
resolve_playback_check smoke_live_transmit
work=$(mktemp -d)
recorder_pid=
cleanup() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

printf 'K1\r\nNONE\r\n' > CALLSIGN.TXT
write_transmit_keys keys.txt

fail() {
  echo "smoke_live_transmit: $1" >&2
  for f in live_err.txt fast_err.txt; do [ -s "$f" ] && sed "s/^/  $f: /" "$f" >&2; done
  exit 1
}

status=0
"$feldhell" --display none --speed fast --audio-in none --keys keys.txt --audio-out fast.wav \
  --report fast.json > /dev/null 2> fast_err.txt || status=$?
[ "$status" -eq 0 ] || fail "the fast run failed (status $status)"

start_private_pulse "$work"

# One realtime run recorded from the sink's monitor, compared with the fast
# run. Status 0 when it follows, 3 when the recording does not follow.
live_attempt() {
  start_monitor_recording recording.wav
  local status=0
  SDL_AUDIODRIVER=pulseaudio timeout 60 "$feldhell" --display none --speed realtime --audio-in none --keys keys.txt \
    --audio-out default --report live.json > /dev/null 2> live_err.txt || status=$?
  stop_monitor_recording
  [ "$status" -eq 0 ] || fail "the realtime run failed (status $status)"
  cmp -s fast.json live.json || { diff fast.json live.json >&2 || true; fail "the realtime run's report differs from the fast run's"; }
  status=0
  timeout 60 "$check" compare recording.wav fast.wav > compare.txt 2>&1 || status=$?
  grep '^live transmit:' compare.txt || true
  [ "$status" -eq 0 ] && return 0
  cat compare.txt >&2
  [ -s live_err.txt ] && cat live_err.txt >&2
  return 3
}

run_realtime_twice_at_most smoke_live_transmit live_attempt
echo "smoke_live_transmit: passed"
