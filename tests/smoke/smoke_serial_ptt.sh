#!/usr/bin/env bash
# Smoke test of push-to-talk on a real serial port: feldhell runs in realtime
# with --com1 DEVICE (default /dev/ttyS0, or $FELDHELL_PTT_DEVICE) while
# feldhell_rts_watch reads the port's modem-control lines from outside with
# TIOCMGET. Three runs, each opening the transmit screen with F10:
#   escape   Escape 2 s later: RTS up from F10 to Escape, down at the end;
#   SIGTERM  the run is ended by SIGTERM with the screen open: the program's
#            exit routine drops RTS (status 143, the report's last change);
#   SIGKILL  killed with the screen open: RTS still goes down.
# DTR is never raised. Then the same with --com1 dtr:DEVICE, which keys the
# device's DTR instead: Escape, and SIGKILL; RTS is never raised. Skipped (status 0, "skipped: ...") when the device
# does not exist or cannot be opened.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
watch="$(dirname "$feldhell")/feldhell_rts_watch"
[ -x "$watch" ] || { echo "smoke_serial_ptt: no watcher at $watch" >&2; exit 1; }
device=${FELDHELL_PTT_DEVICE:-/dev/ttyS0}
work=$(mktemp -d)
watch_pid=
run_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null || true
  [ -n "$watch_pid" ] && kill -TERM "$watch_pid" 2>/dev/null && wait "$watch_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
printf 'Q9ZZX\r\nCOM1\r\n' > "$work/CALLSIGN.TXT"

fail() {
  echo "smoke_serial_ptt: $1" >&2
  [ -f "$work/watch.log" ] && sed 's/^/  watch: /' "$work/watch.log" >&2
  [ -f "$work/err.txt" ] && sed 's/^/  feldhell: /' "$work/err.txt" >&2
  exit 1
}

# Waits up to $2 seconds for a line matching $1 in the watcher's log.
wait_for() {
  local deadline=$((SECONDS + $2))
  until grep -qE "$1" "$work/watch.log" 2>/dev/null; do
    [ "$SECONDS" -lt "$deadline" ] || return 1
    if [ -n "$watch_pid" ] && ! kill -0 "$watch_pid" 2>/dev/null; then return 1; fi
    sleep 0.05
  done
}

start_watch() {
  : > "$work/watch.log"
  "$watch" "$device" > "$work/watch.log" 2>&1 &
  watch_pid=$!
  # Other runs of the serial tests hold the lock for a few seconds at most.
  if ! wait_for '^ready$' 120; then
    local status=0
    wait "$watch_pid" || status=$?
    watch_pid=
    if [ "$status" -eq 77 ]; then
      echo "smoke_serial_ptt: $(grep '^skipped:' "$work/watch.log")"
      exit 0
    fi
    fail "the watcher did not start (status $status)"
  fi
}

stop_watch() {
  kill -TERM "$watch_pid"
  wait "$watch_pid" || fail "the watcher failed"
  watch_pid=
}

# The changes the watcher saw, "SECONDS rts R dtr D", one a line.
changes() { grep -E '^[0-9.]+ rts ' "$work/watch.log" || true; }
mark_s() { awk '$2 == "mark" { print $1; exit }' "$work/watch.log"; }

start_run() {   # key script, the --com1 value (default: the device)
  printf '%b' "$1" > "$work/keys.txt"
  local com1=${2:-$device}
  kill -USR1 "$watch_pid"
  wait_for ' mark$' 5 || fail "the watcher did not mark the start"
  "$feldhell" --display none --speed realtime --audio-in none --dir "$work" --keys "$work/keys.txt" \
    --com1 "$com1" --report "$work/report.json" > /dev/null 2> "$work/err.txt" &
  run_pid=$!
}

finish_run() {   # the run's expected status
  local status=0
  wait "$run_pid" 2>/dev/null || status=$?
  run_pid=
  [ "$status" -eq "$1" ] || fail "feldhell ended with status $status, not $1"
}

check_end_down() {   # case name
  grep -q '^end rts 0 dtr 0$' "$work/watch.log" || fail "$1: the lines are not down at the end"
  changes | awk '$5 == 1 { bad = 1 } END { exit bad }' || fail "$1: DTR was raised"
}

# 1. F10, then Escape 2 s later, then Escape in reception.
start_watch
start_run '0.5 key F10\n2.5 key ESC\n3.0 key ESC\n'
finish_run 0
sleep 0.2
stop_watch
check_end_down escape
[ "$(changes | wc -l)" -eq 2 ] || fail "escape: not one rise and one fall of RTS"
read -r rise_s _ rise _ < <(changes | sed -n 1p)
read -r fall_s _ fall _ < <(changes | sed -n 2p)
[ "$rise" -eq 1 ] && [ "$fall" -eq 0 ] || fail "escape: RTS did not rise and then fall"
started_s=$(mark_s)
awk -v m="$started_s" -v r="$rise_s" -v f="$fall_s" 'BEGIN { exit !(r - m >= 0.4 && r - m < 3 && f - r > 1.8 && f - r < 2.3) }' ||
  fail "escape: RTS up at $rise_s s and down at $fall_s s after a start at $started_s s; F10 comes 0.5 s in, Escape 2 s later"
echo "smoke_serial_ptt: escape: RTS up $(awk -v m="$started_s" -v r="$rise_s" 'BEGIN { printf "%.3f", r - m }') s after the start, for $(awk -v r="$rise_s" -v f="$fall_s" 'BEGIN { printf "%.3f", f - r }') s"

# 2. and 3. F10, then the run ends from outside with the screen open.
for signal in TERM KILL; do
  start_watch
  start_run '0.5 key F10\n100 key ESC\n'
  wait_for ' rts 1 ' 10 || fail "SIG$signal: RTS did not rise after F10"
  sleep 0.5
  kill "-$signal" "$run_pid"
  finish_run $([ "$signal" = TERM ] && echo 143 || echo 137)
  wait_for ' rts 0 ' 2 || fail "SIG$signal: RTS is still up after the end of the run"
  stop_watch
  check_end_down "SIG$signal"
  [ "$(changes | wc -l)" -eq 2 ] || fail "SIG$signal: not one rise and one fall of RTS"
  if [ "$signal" = TERM ]; then
    # The exit routine, not only the closing of the device, dropped it.
    grep -q '"com1_rts": false' "$work/report.json" || fail "SIGTERM: the report has RTS up at the end"
    tr -d '\n' < "$work/report.json" | grep -qE '"rts": false\}[[:space:]]*\]' ||
      fail "SIGTERM: the report's last push-to-talk change is not RTS off"
  fi
  echo "smoke_serial_ptt: SIG$signal with the transmit screen open: RTS down after the end"
done
# 4. and 5. Keyed on DTR: F10 and Escape, then SIGKILL with the screen open.
# The changes the watcher saw of DTR, "SECONDS D", one a line; RTS never up.
dtr_changes() { changes | awk '{ print $1, $5 }'; }
check_dtr_run() {   # case name
  grep -q '^end rts 0 dtr 0$' "$work/watch.log" || fail "$1: the lines are not down at the end"
  changes | awk '$3 == 1 { bad = 1 } END { exit bad }' || fail "$1: RTS was raised"
  [ "$(changes | wc -l)" -eq 2 ] || fail "$1: not one rise and one fall of DTR"
  [ "$(dtr_changes | sed -n 1p | cut -d' ' -f2)" = 1 ] && [ "$(dtr_changes | sed -n 2p | cut -d' ' -f2)" = 0 ] ||
    fail "$1: DTR did not rise and then fall"
}
start_watch
start_run '0.5 key F10\n2.5 key ESC\n3.0 key ESC\n' "dtr:$device"
finish_run 0
sleep 0.2
stop_watch
check_dtr_run "dtr escape"
read -r rise_s _ < <(dtr_changes | sed -n 1p)
read -r fall_s _ < <(dtr_changes | sed -n 2p)
awk -v r="$rise_s" -v f="$fall_s" 'BEGIN { exit !(f - r > 1.8 && f - r < 2.3) }' ||
  fail "dtr escape: DTR up at $rise_s s and down at $fall_s s; Escape comes 2 s after F10"
echo "smoke_serial_ptt: dtr escape: DTR up for $(awk -v r="$rise_s" -v f="$fall_s" 'BEGIN { printf "%.3f", f - r }') s, RTS never"
start_watch
start_run '0.5 key F10\n100 key ESC\n' "dtr:$device"
wait_for ' dtr 1$' 10 || fail "dtr SIGKILL: DTR did not rise after F10"
sleep 0.5
kill -KILL "$run_pid"
finish_run 137
wait_for ' dtr 0$' 2 || fail "dtr SIGKILL: DTR is still up after the end of the run"
stop_watch
check_dtr_run "dtr SIGKILL"
echo "smoke_serial_ptt: dtr SIGKILL with the transmit screen open: DTR down after the end"
echo "smoke_serial_ptt: passed"
