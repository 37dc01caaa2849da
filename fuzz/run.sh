#!/usr/bin/env bash
# Runs every libFuzzer target for a while on a copy of its seed corpus and reports the
# executions per second and what that makes in 30 minutes.
#   fuzz/run.sh                 60 s each, build-fuzz/ (configured by this script if missing)
#   SECONDS_EACH=1800 fuzz/run.sh
# The seeds in fuzz/corpus/<target> stay as they are; new inputs go to a temporary copy.
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD=${BUILD:-build-fuzz}
SECONDS_EACH=${SECONDS_EACH:-60}

if [ ! -f "$BUILD/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVINA_FUZZ=ON -DCORVINA_BENCH=OFF -DBUILD_TESTING=OFF >/dev/null
fi
targets=(tableparser parsetext multipart requesthead wsmessage)
ninja -C "$BUILD" "${targets[@]/#/fuzz_}" >/dev/null

# Longest input per target: a dozen lines of statement text, one small workbook; longer
# inputs make each run slower without reaching other code.
declare -A maxlen=([tableparser]=8192 [parsetext]=1280 [multipart]=4096 [requesthead]=2048 [wsmessage]=4096)
# Allocation stacks are what slows ASan most; a crash still shows its own stack.
export ASAN_OPTIONS=${ASAN_OPTIONS:-malloc_context_size=0:quarantine_size_mb=16}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
printf '| target | max_len | seconds | executions | exec/s | in 30 min |\n|---|---:|---:|---:|---:|---:|\n'
for t in "${targets[@]}"; do
  cp -r "fuzz/corpus/$t" "$work/$t"
  out=$("$BUILD/bin/fuzz_$t" -max_len="${maxlen[$t]}" -max_total_time="$SECONDS_EACH" -timeout=10 \
        -rss_limit_mb=2048 -print_final_stats=1 "$work/$t" 2>&1) || { echo "$out" | tail -40; exit 1; }
  runs=$(awk '/stat::number_of_executed_units/ {print $2}' <<<"$out")
  rate=$(awk -v r="$runs" -v s="$SECONDS_EACH" 'BEGIN { printf "%.0f", r / s }')
  printf '| %s | %s | %s | %s | %s | %s |\n' "$t" "${maxlen[$t]}" "$SECONDS_EACH" "$runs" "$rate" \
    "$(awk -v r="$rate" 'BEGIN { printf "%.1f M", r * 1800 / 1e6 }')"
done
