#!/usr/bin/env bash
# Builds the Debian package of feldhell (the program, its manual page and its
# desktop entry) with CPack: bash scripts/package.sh [BUILD_DIR]. Without a
# folder it makes a Release build of the program alone in build-package/. The
# path of the package is the last line printed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$root/build-package}
if [ ! -f "$dir/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=Release -DFELDHELL_BENCH=OFF -DFELDHELL_TESTS=OFF >/dev/null
fi
cmake --build "$dir" --target feldhell feldhell_manual -j"${FELDHELL_JOBS:-$(nproc)}" >/dev/null
(cd "$dir" && cpack -G DEB >/dev/null)
package=$(ls -t "$dir"/feldhell_*.deb | head -n 1)
dpkg-deb --info "$package" | sed -n 's/^ \(Package\|Version\|Depends\):/\1:/p'
echo "$package"
