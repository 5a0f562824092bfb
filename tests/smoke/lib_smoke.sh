# Sourced by the smoke tests and the CPU measurement.

# feldhell: the binary under test, $FELDHELL or build/feldhell, as an absolute path.
resolve_feldhell() {
  local here
  here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
  feldhell=${FELDHELL:-$here/../build/feldhell}
  feldhell=$(cd "$(dirname "$feldhell")" && pwd)/$(basename "$feldhell")
}

# A private PulseAudio server in folder $1 with a null sink "radio" (48 kHz
# mono) as the default playback device, and its monitor as the default
# capture source: what is played into "radio" is captured. Sets pulse_pid.
start_private_pulse() {
  export XDG_RUNTIME_DIR="$1/run" PULSE_SERVER="unix:$1/run/pulse.sock"
  mkdir -p "$XDG_RUNTIME_DIR"
  pulseaudio --daemonize=no --exit-idle-time=-1 -n --use-pid-file=no --log-target=file:"$1/pulse.log" \
    "--load=module-null-sink sink_name=radio rate=48000 channels=1 norewinds=1" \
    "--load=module-native-protocol-unix auth-anonymous=1 socket=$XDG_RUNTIME_DIR/pulse.sock" &
  pulse_pid=$!
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl set-default-sink radio
  pactl set-default-source radio.monitor
}

# check: the playback check helper built beside the binary; exits with a
# message naming the smoke test $1 when it is not there.
resolve_playback_check() {
  check="$(dirname "$feldhell")/feldhell_playback_check"
  [ -x "$check" ] || { echo "$1: no check helper at $check" >&2; exit 1; }
}

# Records the null sink's monitor to the WAV file $1 in the background
# (recorder_pid) until stop_monitor_recording; half a second of margin on
# either side, so that nothing played is missed.
start_monitor_recording() {
  parec --device=radio.monitor --format=float32le --rate=48000 --channels=1 --file-format=wav "$1" &
  recorder_pid=$!
  sleep 0.5
}

stop_monitor_recording() {
  sleep 0.5
  kill -INT "$recorder_pid" 2>/dev/null || true
  wait "$recorder_pid" 2>/dev/null || true
  recorder_pid=
}

# Runs the function $2 of the smoke test $1, whose status 3 means that a
# realtime run did not follow what was sent, once more when it says 3: a host
# that holds the run, the sound server or the whole machine up for a few tens
# of milliseconds (a busy shared machine) leaves a gap that no program can
# help, and a fault of ours fails both tries. Exits 1 when the second fails.
run_realtime_twice_at_most() {
  local status=0
  "$2" || status=$?
  [ "$status" -eq 0 ] && return 0
  [ "$status" -eq 3 ] || exit 1
  echo "$1: the realtime run did not follow what was sent; once more" >&2
  status=0
  "$2" || status=$?
  [ "$status" -eq 0 ] || { echo "$1: the realtime run did not follow what was sent, twice" >&2; exit 1; }
}

stop_private_pulse() {
  if [ -n "${pulse_pid:-}" ]; then
    kill "$pulse_pid" 2>/dev/null || true
    wait "$pulse_pid" 2>/dev/null || true
  fi
}

# The key script of the live transmission tests: text, the tune-up, the CW
# identification, back to reception and out.
write_transmit_keys() {
  cat > "$1" <<'KEYS'
0.5  key F10
1.0  type CQ DE K1
5.0  key F3
7.0  key ESC
8.0  key F5
13.0 type K
15.0 key ESC
15.5 key ESC
KEYS
}
