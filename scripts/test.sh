#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit and end-to-end tests in the
# everyday build, again at -O3 (Release) and under AddressSanitizer and
# UndefinedBehaviorSanitizer (the golden runs prove the outputs byte-identical
# across the three), a short run of each fuzz target on its corpus, then the
# smoke tests of the real window (Xvfb), live capture and playback (a
# PulseAudio null sink) and signals.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

echo "== build (warnings on)"
bash "$root/scripts/build.sh" "$root/build" -DFELDHELL_SANITIZE=OFF
echo "== tests"
(cd "$root/build" && ctest --output-on-failure -j"$(nproc)")

echo "== build (Release, -O3)"
bash "$root/scripts/build.sh" "$root/build-release" -DCMAKE_BUILD_TYPE=Release -DFELDHELL_BENCH=OFF
echo "== tests at -O3"
(cd "$root/build-release" && ctest --output-on-failure -j"$(nproc)")

echo "== build (AddressSanitizer + UndefinedBehaviorSanitizer)"
bash "$root/scripts/build.sh" "$root/build-sanitize" -DFELDHELL_SANITIZE=ON -DFELDHELL_BENCH=OFF
echo "== tests under the sanitizers"
(cd "$root/build-sanitize" && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 ctest --output-on-failure -j"$(nproc)")

echo "== fuzz targets, a short run each"
FELDHELL_FUZZ_BUILD="$root/build-fuzz" bash "$root/scripts/fuzz.sh" 10

for smoke in "$root"/tests/smoke/smoke_*.sh; do
  [ -e "$smoke" ] || continue
  echo "== $(basename "$smoke")"
  FELDHELL="$root/build/feldhell" bash "$smoke"
done
echo "all tests passed"
