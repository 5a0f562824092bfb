#!/usr/bin/env bash
# Smoke test of live playback: a private PulseAudio server with a null sink
# "radio" as the default playback device. The check helper plays the keyed FM
# tone through it in realtime while parec records the sink's monitor; then it
# checks the recording against the half-pixels that were sent: the tone's
# pitch, the keying pattern after one offset, and no drift or growing delay.
# A realtime run that fails is tried once more (run_realtime_twice_at_most in
# lib_smoke.sh says why).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
resolve_playback_check smoke_live_playback
work=$(mktemp -d)
recorder_pid=
cleanup() {
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

start_private_pulse "$work"

# One realtime run recorded from the sink's monitor and checked. Status 0 when
# it passes, 3 when the run or its recording fails.
play_attempt() {
  start_monitor_recording recording.wav
  local status=0
  SDL_AUDIODRIVER=pulseaudio timeout 60 "$check" play "$work/pattern.txt" > play.txt 2>&1 || status=$?
  stop_monitor_recording
  grep '^live playback:' play.txt || true
  if [ "$status" -ne 0 ]; then
    echo "smoke_live_playback: the live playback run failed (status $status)" >&2
    cat play.txt >&2
    return 3
  fi
  timeout 60 "$check" check "$work/recording.wav" "$work/pattern.txt" > check.txt 2>&1 || status=$?
  grep '^live recording:' check.txt || true
  if [ "$status" -ne 0 ]; then
    echo "smoke_live_playback: the recording does not follow what was sent (status $status)" >&2
    cat check.txt >&2
    return 3
  fi
}

run_realtime_twice_at_most smoke_live_playback play_attempt

echo "smoke_live_playback: passed"
