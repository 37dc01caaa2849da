#!/usr/bin/env bash
# Sets up the machine, builds and runs every test: once in a normal build (build/) and
# once with AddressSanitizer and UndefinedBehaviorSanitizer (build-asan/); then builds the
# libFuzzer targets with clang (build-fuzz/) and runs each a few seconds on its seeds. After the
# normal pass the Debian package is built, checked, installed, started and removed (root only).
#   tools/test.sh            both passes
#   tools/test.sh --quick    the normal pass only
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/setup.sh

jobs=$(nproc)
run_pass() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja "$@"
  ninja -C "$dir" -j"$jobs"
  (cd "$dir" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$jobs" --timeout 600)
}

run_pass build -DCMAKE_BUILD_TYPE=RelWithDebInfo
# The Debian package of that build, installed, asked for its health and removed (as root).
bash tools/package-test.sh build
if [ "${1:-}" != "--quick" ]; then
  # Qt's own libraries are not instrumented; their allocations at exit are not ours to report.
  export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1
  export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
  run_pass build-asan -DCMAKE_BUILD_TYPE=Debug -DCORVINA_SANITIZE=ON -DCORVINA_BENCH=OFF
  # The fuzz targets compile parser sources of their own: a source added to a library and not
  # to its target shows here, and each target gets a short run.
  SECONDS_EACH=${FUZZ_SECONDS:-15} bash fuzz/run.sh
fi
