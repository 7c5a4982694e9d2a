#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer) and runs one of them.
#   scripts/fuzz.sh TARGET [SECONDS]     e.g. scripts/fuzz.sh message_parse_fuzz 600
# New crash inputs land in fuzz-artifacts/TARGET/; keep them under
# fuzz/<subsystem>/crashes/ so the regression tests replay them.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"
target="${1:?target}"
seconds="${2:-600}"
missing=()
for pkg in $(grep -hv '^#' scripts/packages-dev.txt scripts/packages-build.txt); do
  dpkg -s "$pkg" >/dev/null 2>&1 || missing+=("$pkg")
done
if [ "${#missing[@]}" -gt 0 ]; then
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
build="${QUILLPOST_FUZZ_BUILD_DIR:-fuzz-build}"
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DQUILLPOST_BUILD_FUZZ=ON -DQUILLPOST_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target "$target"
bin="$(find "$build/fuzz" -type f -name "$target" -perm -u+x | head -n 1)"
mkdir -p "fuzz-artifacts/$target" "fuzz-corpus/$target"
seeds=()
for d in fuzz/*/seeds/"$target" ; do [ -d "$d" ] && seeds+=("$d"); done
"$bin" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
  -artifact_prefix="fuzz-artifacts/$target/" "fuzz-corpus/$target" "${seeds[@]}"
