#!/usr/bin/env bash
# Two builds' benchmarks side by side in one run: each benchmark of the filter
# runs alternately in the old and the new build, REPS times each, and the
# medians and their ratio (new over old; above 1 is slower) are printed.
#   bash scripts/tools/bench_compare.sh OLD_BUILD NEW_BUILD [FILTER] [REPS]
set -euo pipefail
old=$1 new=$2 filter=${3:-.} reps=${4:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
names=$("$new/feldhell_bench" --benchmark_list_tests --benchmark_filter="$filter")
for name in $names; do
  escaped=${name//./\\.}
  pattern="^${escaped}\$"
  for i in $(seq "$reps"); do
    for side in old new; do
      dir=$old; [ $side = new ] && dir=$new
      "$dir/feldhell_bench" --benchmark_filter="$pattern" --benchmark_format=csv 2>/dev/null |
        awk -F, -v side=$side 'NR > 1 && $1 != "" { gsub(/"/, "", $1); print side, $1, $3, $5 }' >> "$work/times"
    done
  done
done
awk '
  { t[$2, $1, ++n[$2, $1]] = $3; names[$2] = 1; unit[$2] = $4 }
  function median(name, side,   k, m, i, j, v, a) {
    m = n[name, side]; for (i = 1; i <= m; i++) a[i] = t[name, side, i]
    for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (a[j] < a[i]) { v = a[i]; a[i] = a[j]; a[j] = v }
    return m % 2 ? a[(m + 1) / 2] : (a[m / 2] + a[m / 2 + 1]) / 2
  }
  END {
    printf "%-60s %14s %14s %8s\n", "benchmark (real time)", "old median", "new median", "new/old"
    for (name in names) {
      o = median(name, "old"); w = median(name, "new")
      printf "%-60s %11.4g %-2s %11.4g %-2s %8.3f\n", name, o, unit[name], w, unit[name], (o > 0 ? w / o : 0)
    }
  }' "$work/times" | sort
