#!/usr/bin/env bash
# Smoke test of live playback: a private PulseAudio server with a null sink
# "radio" as the default playback device. The check helper plays the keyed FM
# tone through it in realtime while parec records the sink's monitor; then it
# checks the recording against the half-pixels that were sent: the tone's
# pitch, the keying pattern after one offset, and no drift or growing delay.
# A realtime run that fails is tried once more: a host that holds the run, the
# sound server or the whole machine up for a few tens of milliseconds (a busy
# shared machine) leaves a gap that no program can help; a fault of ours fails
# both tries.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
check="$(dirname "$feldhell")/feldhell_playback_check"
[ -x "$check" ] || { echo "smoke_live_playback: no check helper at $check" >&2; exit 1; }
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
  parec --device=radio.monitor --format=float32le --rate=48000 --channels=1 --file-format=wav recording.wav &
  recorder_pid=$!
  sleep 0.5
  local status=0
  SDL_AUDIODRIVER=pulseaudio timeout 60 "$check" play "$work/pattern.txt" > play.txt 2>&1 || status=$?
  sleep 0.5
  kill -INT "$recorder_pid" 2>/dev/null || true
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=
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

status=0
play_attempt || status=$?
if [ "$status" -eq 3 ]; then
  echo "smoke_live_playback: once more" >&2
  status=0
  play_attempt || status=$?
  [ "$status" -eq 0 ] || { echo "smoke_live_playback: failed twice" >&2; exit 1; }
fi

echo "smoke_live_playback: passed"
