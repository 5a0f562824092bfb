#!/usr/bin/env bash
# Kill tests: realtime runs ended by SIGINT or SIGTERM (after 3 s, and after
# 60 s unless FELDHELL_KILL_SHORT=1) and by SIGKILL after the long wait. An
# ended run has written its report and snapshot, and exits 130 or 143; the
# WAV of the card's output is a valid file holding all but the last few
# seconds, even after SIGKILL. The runs go side by side.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
printf 'G4TST\r\nNONE\r\n' > CALLSIGN.TXT
sox -n -r 8000 -c 1 -b 16 rec.wav synth 200 sine 850 vol 0.3 2>/dev/null

long_s=60
[ "${FELDHELL_KILL_SHORT:-0}" = 1 ] && long_s=8
cases=("INT 3" "TERM 3" "INT $long_s" "TERM $long_s" "KILL $long_s")

start() {   # NAME SIGNAL SECONDS
  (
    "$feldhell" --display none --speed realtime --audio-in rec.wav --audio-out "$1.wav" \
      --report "$1.json" --snapshot "$1.png" > "$1.out" 2> "$1.err" &
    pid=$!
    sleep "$3"
    kill -"$2" "$pid"
    status=0
    wait "$pid" || status=$?
    echo "$status" > "$1.status"
  ) &
}

for c in "${cases[@]}"; do
  set -- $c
  start "$1_$2" "$1" "$2"
done
wait

fail=0
wav_seconds() { soxi -D "$1" 2>/dev/null || echo 0; }
for c in "${cases[@]}"; do
  set -- $c
  name="$1_$2"
  status=$(cat "$name.status")
  seconds=$(wav_seconds "$name.wav")
  case "$1" in
    INT) want=130 ;;
    TERM) want=143 ;;
    KILL) want=137 ;;
  esac
  ok=1
  [ "$status" = "$want" ] || ok=0
  # All but the last few seconds of the run are in the WAV.
  awk -v s="$seconds" -v t="$2" 'BEGIN { exit !(s >= t - 3 && s <= t + 2) }' || ok=0
  if [ "$1" != KILL ]; then
    grep -q '"ended_by": "signal"' "$name.json" 2>/dev/null || ok=0
    [ -s "$name.png" ] || ok=0
  fi
  printf 'smoke_signals: SIG%s after %s s: status %s, WAV %.2f s%s\n' "$1" "$2" "$status" "$seconds" \
    "$([ $ok = 1 ] && echo '' || echo '  FAILED')"
  if [ $ok = 0 ]; then
    fail=1
    cat "$name.err" >&2
  fi
done
# In fast mode too: a run that would go on for days of machine time ends at
# the signal with its report written.
echo "999999 key ESC" > late.keys
"$feldhell" --display none --speed fast --audio-in none --keys late.keys --report fast.json > fast.out 2> fast.err &
pid=$!
sleep 1
kill -INT "$pid"
status=0
wait "$pid" || status=$?
if [ "$status" = 130 ] && grep -q '"ended_by": "signal"' fast.json; then
  echo "smoke_signals: SIGINT in fast mode after 1 s: status 130, at $(grep machine_time_s fast.json | tr -dc '0-9.') s of machine time"
else
  echo "smoke_signals: SIGINT in fast mode gave status $status" >&2
  cat fast.err >&2
  fail=1
fi
[ $fail = 0 ] || exit 1
echo "smoke_signals: passed"
