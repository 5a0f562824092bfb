#!/usr/bin/env bash
# CPU used by feldhell in realtime: receiving a recording without a display,
# and with the window (its waterfall drawn) under Xvfb at scales 1 and 2 (on
# a screen that holds the window whole), from an 8 kHz recording and from a
# 48 kHz one through the receive shift; and transmitting
# without a display (the transmit screen open from the start, typed text and
# idle spaces keyed into a WAV file). Prints user+system seconds over wall
# seconds as a percentage of one core (targets: 1.5% receiving without a
# display, 1.5% with the window, 1% transmitting) and exits 1 when a figure is
# over its target.
#   SECONDS_RUN=20 bash scripts/tools/measure_cpu.sh
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
source "$here/../../tests/smoke/lib_smoke.sh"
resolve_feldhell
run_s=${SECONDS_RUN:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"
bash "$here/../../tests/smoke/keyed_tone.sh" rec.wav $((run_s + 5)) 8000
# 150 Hz high at a sound card's rate: brought down to 850 Hz by --rx-shift.
sox -n -r 48000 -c 1 -b 16 rec48k.wav synth $((run_s + 5)) sine 1000 synth square amod 5.833 vol 0.7
printf 'Q9ZZX NONE\n' > CALLSIGN.TXT
# Three calls typed one after another keep the transmitter busy with text for
# most of the run, with idle spaces between them; the last line keeps the run
# going to --stop-at.
cat > transmit_keys.txt <<'KEYS'
0.5 key F10
1 type CQ CQ DE Q9ZZX
8 type CQ CQ DE Q9ZZX
14 type CQ CQ DE Q9ZZX
1000 key ESC
KEYS

# Runs a command and writes "percent user_s system_s wall_s" to a file, from
# the shell's own account of its children's CPU time (getrusage).
cat > cpu.sh <<'SH'
out=$1; shift
start=$(date +%s.%N)
"$@" >/dev/null
status=$?
end=$(date +%s.%N)
# The second line of "times": the children's user and system time, as 0m0.170s.
# (Run in this shell itself: in a pipeline it would count a subshell's children.)
times > "$out.times"
tail -1 "$out.times" | awk -v start="$start" -v end="$end" '
  function s(v) { sub(/s$/, "", v); split(v, p, "m"); return p[1] * 60 + p[2] }
  { u = s($1); k = s($2); w = end - start; printf "%.2f %.3f %.3f %.2f\n", 100 * (u + k) / w, u, k, w }' > "$out"
exit $status
SH

bash cpu.sh none.txt "$feldhell" --display none --audio-in rec.wav --speed realtime --stop-at "$run_s"
for scale in 1 2; do
  timeout $((run_s + 60)) xvfb-run -a -s "-screen 0 2560x2048x24 -nolisten unix" \
    bash cpu.sh "window$scale.txt" "$feldhell" --display window --scale "$scale" --audio-in rec.wav --speed realtime \
    --stop-at "$run_s"
  timeout $((run_s + 60)) xvfb-run -a -s "-screen 0 2560x2048x24 -nolisten unix" \
    bash cpu.sh "shifted$scale.txt" "$feldhell" --display window --scale "$scale" --audio-in rec48k.wav --rx-shift 150 \
    --speed realtime --stop-at "$run_s"
done
bash cpu.sh transmit.txt "$feldhell" --display none --audio-in none --speed realtime --keys transmit_keys.txt \
  --audio-out transmit.wav --stop-at "$run_s"

failed=0
report() {   # name file target
  read -r percent user sys wall < "$2"
  echo "$1: ${percent}% of one core (user ${user} s, system ${sys} s, wall ${wall} s; target <= $3%)"
  awk -v p="$percent" -v t="$3" 'BEGIN { exit !(p <= t) }' || failed=1
}
report "no display" none.txt 1.5
for scale in 1 2; do
  report "window with the waterfall at scale $scale, 8 kHz" "window$scale.txt" 1.5
  report "window with the waterfall at scale $scale, 48 kHz shifted 150 Hz" "shifted$scale.txt" 1.5
done
report "transmit, no display" transmit.txt 1
exit $failed
