#!/usr/bin/env bash
# Smoke test of a radio under CAT control: the radio library's dummy radio
# behind a rigctld started here on a free loopback port, its dial set
# beforehand, asked from outside with rigctl as another program sharing the
# radio would. feldhell runs in realtime with --rig rigctld:127.0.0.1:PORT
# --com1 rig (the station file's push-to-talk port is COM1):
#   keyed    F10 at 1 s and Escape at 3 s: the radio keyed for 2 s (get_ptt
#            polled while the run goes), the report carrying the dial;
#   SIGKILL  killed with the transmit screen open: the guard unkeys the radio
#            within a second;
#   stopped  rigctld stopped (SIGSTOP) for 3 s while text is sent, with
#            the card's output on a private sound server's null sink: the
#            recording follows a fast run's WAV without a gap (as in
#            smoke_live_transmit.sh), the run says once that the radio stopped
#            answering and once that it answers again, and the radio is
#            unkeyed at the end;
#   title    in a window under Xvfb, the title shows the dial, and follows
#            it within a few seconds when another program tunes the radio.
# Skipped (status 0, "skipped: ...") when rigctld is not installed.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/lib_smoke.sh"
resolve_feldhell
for tool in rigctld rigctl; do
  command -v "$tool" >/dev/null || { echo "smoke_rig_ptt: skipped: $tool is not installed (bash scripts/setup.sh)"; exit 0; }
done
work=$(mktemp -d)
rig_pid=
run_pid=
poll_pid=
recorder_pid=
cleanup() {
  [ -n "$run_pid" ] && kill -KILL "$run_pid" 2>/dev/null || true
  [ -n "$poll_pid" ] && kill "$poll_pid" 2>/dev/null || true
  if [ -n "$rig_pid" ]; then kill -CONT "$rig_pid" 2>/dev/null || true; kill "$rig_pid" 2>/dev/null || true; fi
  [ -n "$recorder_pid" ] && kill "$recorder_pid" 2>/dev/null || true
  [ -n "${xvfb_pid:-}" ] && kill "$xvfb_pid" 2>/dev/null || true
  stop_private_pulse
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"
printf 'Q9ZZX\r\nCOM1\r\n' > CALLSIGN.TXT

fail() {
  echo "smoke_rig_ptt: $1" >&2
  for f in err.txt fast_err.txt poll.log; do [ -s "$f" ] && sed "s/^/  $f: /" "$f" >&2; done
  exit 1
}

port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
rigctld -m 1 -P RIG -T 127.0.0.1 -t "$port" 2> rigctld.log &
rig_pid=$!
ask() { timeout 5 rigctl -m 2 -r "127.0.0.1:$port" "$@" 2>/dev/null; }
for _ in $(seq 100); do ask f >/dev/null && break; sleep 0.05; done
ask F 14063500 M USB 2400 || fail "cannot set the dummy radio's dial"
rig="rigctld:127.0.0.1:$port"

# Polls get_ptt from outside into poll.log, "SECONDS PTT" a line, in seconds
# since the poll began, until stopped.
start_poll() {
  : > poll.log
  (
    start=$(date +%s.%N)
    while :; do
      ptt=$(ask get_ptt) || ptt=?
      printf '%s %s\n' "$(awk -v s="$start" -v n="$(date +%s.%N)" 'BEGIN { printf "%.3f", n - s }')" "$ptt" >> poll.log
      sleep 0.02
    done
  ) &
  poll_pid=$!
}
stop_poll() { kill "$poll_pid" 2>/dev/null || true; wait "$poll_pid" 2>/dev/null || true; poll_pid=; }
# The first and last time the poll saw the radio keyed.
first_keyed() { awk '$2 == 1 { print $1; exit }' poll.log; }
last_keyed() { awk '$2 == 1 { t = $1 } END { print t }' poll.log; }

# 1. F10 at 1 s, Escape at 3 s, Escape in reception at 3.5 s.
printf '1.0 key F10\n3.0 key ESC\n3.5 key ESC\n' > keys.txt
start_poll
"$feldhell" --display none --speed realtime --audio-in none --keys keys.txt --rig "$rig" --com1 rig \
  --report report.json > /dev/null 2> err.txt || fail "the keyed run failed"
sleep 0.3
stop_poll
[ "$(ask get_ptt)" = 0 ] || fail "keyed: the radio is keyed after the run"
on=$(first_keyed)
off=$(last_keyed)
[ -n "$on" ] || fail "keyed: the radio was never keyed"
# Each poll takes some 30 ms, and each CAT command tens of milliseconds more.
awk -v a="$on" -v b="$off" 'BEGIN { exit !(b - a > 1.7 && b - a < 2.3) }' ||
  fail "keyed: the radio keyed from $on s to $off s, not for 2 s"
grep -q "\"rig\": {\"model\": \"rigctld\", \"address\": \"rigctld at 127.0.0.1:$port\", \"frequency_hz\": 14063500, \"mode\": \"USB\"}" report.json ||
  fail "keyed: the report does not carry the dial: $(grep '"rig"' report.json)"
[ ! -s err.txt ] || fail "keyed: the run said something"
echo "smoke_rig_ptt: keyed: the radio keyed for $(awk -v a="$on" -v b="$off" 'BEGIN { printf "%.2f", b - a }') s (polled from outside), the dial in the report"

# 2. Killed with the transmit screen open.
printf '1.0 key F10\n100 key ESC\n' > keys.txt
"$feldhell" --display none --speed realtime --audio-in none --keys keys.txt --rig "$rig" --com1 rig \
  > /dev/null 2> err.txt &
run_pid=$!
for _ in $(seq 100); do [ "$(ask get_ptt)" = 1 ] && break; sleep 0.05; done
[ "$(ask get_ptt)" = 1 ] || fail "SIGKILL: the radio was not keyed after F10"
kill -KILL "$run_pid"
killed_at=$(date +%s.%N)
wait "$run_pid" 2>/dev/null || true   # "Killed"
run_pid=
until [ "$(ask get_ptt)" = 0 ]; do
  awk -v k="$killed_at" -v n="$(date +%s.%N)" 'BEGIN { exit !(n - k < 1.0) }' || fail "SIGKILL: the radio is still keyed 1 s after the kill"
  sleep 0.02
done
echo "smoke_rig_ptt: SIGKILL with the transmit screen open: the radio unkeyed $(awk -v k="$killed_at" -v n="$(date +%s.%N)" 'BEGIN { printf "%.2f", n - k }') s after the kill"

# 3. rigctld stopped for 3 s while the text goes out: no gap in the audio.
# The key script of smoke_live_transmit.sh: text, the tune-up, the CW identification.
write_transmit_keys keys.txt
"$feldhell" --display none --speed fast --audio-in none --keys keys.txt --audio-out fast.wav \
  > /dev/null 2> fast_err.txt || fail "the fast run failed"
start_private_pulse "$work"
stopped_attempt() {
  start_monitor_recording recording.wav
  SDL_AUDIODRIVER=pulseaudio timeout 60 "$feldhell" --display none --speed realtime --audio-in none --keys keys.txt \
    --audio-out default --rig "$rig" --com1 rig > /dev/null 2> err.txt &
  run_pid=$!
  sleep 2.5
  kill -STOP "$rig_pid"
  sleep 3
  kill -CONT "$rig_pid"
  local status=0
  wait "$run_pid" || status=$?
  run_pid=
  stop_monitor_recording
  [ "$status" -eq 0 ] || fail "stopped: the realtime run failed (status $status)"
  [ "$(grep -c 'stopped answering' err.txt)" -eq 1 ] || fail "stopped: not one line saying the radio stopped answering"
  [ "$(grep -c 'answers again' err.txt)" -eq 1 ] || fail "stopped: not one line saying the radio answers again"
  [ "$(ask get_ptt)" = 0 ] || fail "stopped: the radio is keyed after the run"
  status=0
  timeout 60 "$check" compare recording.wav fast.wav > compare.txt 2>&1 || status=$?
  grep '^live transmit:' compare.txt | sed 's/^/smoke_rig_ptt: stopped: /' || true
  [ "$status" -eq 0 ] && return 0
  cat compare.txt >&2
  return 3
}
resolve_playback_check smoke_rig_ptt
run_realtime_twice_at_most smoke_rig_ptt stopped_attempt

# 4. The window's title follows the dial.
ask F 14063500 M USB 2400 || fail "cannot set the dummy radio's dial"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>display 2>xvfb.log &
xvfb_pid=$!
for _ in $(seq 50); do [ -s display ] && break; sleep 0.1; done
export DISPLAY=":$(head -n 1 display)"
title() { xwininfo -root -tree 2>/dev/null | sed -n 's/^ *0x[0-9a-f]* "\(feldhell[^"]*\)".*/\1/p' | head -n 1; }
wait_title() {   # the title, seconds
  local deadline=$((SECONDS + $2))
  until [ "$(title)" = "$1" ]; do
    [ "$SECONDS" -lt "$deadline" ] || fail "title: the window's title is \"$(title)\", not \"$1\""
    sleep 0.1
  done
}
SDL_AUDIODRIVER=dummy "$feldhell" --display window --audio-in none --rig "$rig" --stop-at 15 > /dev/null 2> err.txt &
run_pid=$!
wait_title "feldhell - 14.063500 MHz USB" 8
ask F 7070000 M LSB 2400
wait_title "feldhell - 7.070000 MHz LSB" 5
wait "$run_pid" || fail "title: the run failed"
run_pid=
echo "smoke_rig_ptt: title: the dial in the window's title, following the radio"
echo "smoke_rig_ptt: passed"
