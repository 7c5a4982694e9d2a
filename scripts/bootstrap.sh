#!/usr/bin/env bash
# Installs what is missing on a Debian 12 machine, builds, and then either
# starts the program ("run") or runs the whole test suite ("test").
set -euo pipefail
mode="${1:-run}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$here"

want=()
lists=(scripts/packages-build.txt)
[ "$mode" = test ] && lists+=(scripts/packages-test.txt)
for pkg in $(grep -hv '^#' "${lists[@]}"); do
  dpkg -s "$pkg" >/dev/null 2>&1 || want+=("$pkg")
done
if [ "${#want[@]}" -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -ne 0 ] && sudo="sudo"
  echo "Installiere: ${want[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${want[@]}" >/dev/null
fi

build="${QUILLPOST_BUILD_DIR:-build}"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"

case "$mode" in
  run)
    exec "$build/src/app/quillpost" "${@:2}"
    ;;
  test)
    cd "$build"
    # Tests start their own servers on loopback; they run one at a time.
    exec ctest --output-on-failure --timeout 900
    ;;
  *)
    echo "Aufruf: scripts/bootstrap.sh run|test" >&2
    exit 2
    ;;
esac
