#!/usr/bin/env bash
# Builds the benchmarks (optimised) and runs one, or all when none is named.
#   scripts/bench.sh [TARGET]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
missing=()
for pkg in $(grep -hv '^#' scripts/packages-dev.txt scripts/packages-build.txt scripts/packages-test.txt); do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
build="${QUILLPOST_BENCH_BUILD_DIR:-bench-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLPOST_BUILD_BENCH=ON \
  -DQUILLPOST_BUILD_TESTS=OFF >/dev/null
if [ $# -gt 0 ]; then
  cmake --build "$build" --target "$1"
  exec "$(find "$build/bench" -type f -name "$1" -perm -u+x | head -n 1)" "${@:2}"
fi
cmake --build "$build"
for b in $(find "$build/bench" -type f -name '*_bench' -perm -u+x | sort); do
  echo "== $(basename "$b")"
  "$b"
done
