#!/usr/bin/env bash
# Smoke test of the tape in live runs: two realtime runs killed with SIGKILL
# after 25 s, side by side, each with --tape. One receives from the default
# capture device (a private PulseAudio server with a keyed 850 Hz tone played
# into its null sink), the other the built-in demo signal. A live run's tape
# is rewritten every 10 s, so each must leave a valid PNG holding at least
# 15 s of the picture (its painted columns counted, 17.5 a second).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
kill_after_s=${KILL_AFTER_S:-25}
at_least_s=$((kill_after_s - 10))
work=$(mktemp -d)
player_pid=
cleanup() {
  [ -n "$player_pid" ] && kill "$player_pid" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'Q9ZZX\r\nNONE\r\n' > CALLSIGN.TXT

start_private_pulse "$work"
bash "$here/keyed_tone.sh" signal.wav $((kill_after_s + 20)) 48000
paplay --device=radio signal.wav &
player_pid=$!
sleep 0.3

start() {   # NAME OPTIONS...
  local name=$1
  shift
  (
    SDL_AUDIODRIVER=pulseaudio "$feldhell" --display none --speed realtime --tape "$name.png" "$@" \
      > "$name.out" 2> "$name.err" &
    pid=$!
    sleep "$kill_after_s"
    kill -KILL "$pid"
    status=0
    wait "$pid" || status=$?
    echo "$status" > "$name.status"
  ) &
  runs+=($!)
}
runs=()
start live --audio-in default
start demo --audio-in demo --dir "$work"
wait "${runs[@]}"

# Painted columns of the first strip: copy A's bottom row (band top 14 + 27)
# from x = 5 on, every pixel not the tape's background.
painted_columns() {
  convert "$1" -crop 1000x1+5+41 +repage txt:- | grep -v '^#' | grep -vc '#283040' || true
}

fail=0
for name in live demo; do
  status=$(cat "$name.status")
  if ! identify "$name.png" > /dev/null 2>&1; then
    echo "smoke_tape: $name: no valid tape after SIGKILL (status $status)" >&2
    cat "$name.err" >&2
    fail=1
    continue
  fi
  columns=$(painted_columns "$name.png")
  seconds=$(awk -v c="$columns" 'BEGIN { printf "%.1f", c / 17.5 }')
  echo "smoke_tape: $name: killed after $kill_after_s s (status $status), the tape holds $columns columns, $seconds s"
  [ "$status" = 137 ] || { echo "smoke_tape: $name: expected status 137" >&2; fail=1; }
  awk -v s="$seconds" -v min="$at_least_s" 'BEGIN { exit !(s >= min) }' ||
    { echo "smoke_tape: $name: the tape holds less than $at_least_s s" >&2; fail=1; }
done
[ "$fail" = 0 ] || exit 1
echo "smoke_tape: passed"
