#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/) with clang: libFuzzer, AddressSanitizer and
# UndefinedBehaviorSanitizer. Then runs each for SECONDS (default 60) on its
# seed corpus, fuzz/corpus/TARGET/, which holds every input that ever crashed a
# target. New inputs go to the build folder, never into the tree; a crash
# leaves its input as build-fuzz/crash-TARGET-* and ends the script nonzero.
#   scripts/fuzz.sh [SECONDS]        FELDHELL_FUZZ_BUILD=DIR to build elsewhere
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
build=${FELDHELL_FUZZ_BUILD:-$root/build-fuzz}
jobs=$(( $(nproc) < 6 ? $(nproc) : 6 ))

cmake -S "$root/fuzz" -B "$build" -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
for target in options key_script audio_file station_file message_file; do
  args=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
        -artifact_prefix="$build/crash-$target-")
  [ -f "$root/fuzz/$target.dict" ] && args+=(-dict="$root/fuzz/$target.dict")
  [ "$target" = audio_file ] && args+=(-max_len=16384)
  found="$build/corpus/$target"
  mkdir -p "$found"
  echo "== $target, $seconds s"
  "$build/${target}_fuzzer" "${args[@]}" "$found" "$root/fuzz/corpus/$target"
done
echo "fuzzing found nothing"
