#!/usr/bin/env bash
# Long fuzzing, outside CI: runs every fuzz target in turn for SECONDS each (an hour by default),
# starting from the corpus kept in tests/fuzz/corpus/TARGET (and, for the layer and extraction
# targets, the seeds the test writer makes). At the end of each run the inputs that reached new
# code are merged back into the kept corpus, so the next run, and the tests that replay the
# corpus, start from there. Inputs that made a target fail are kept in build-fuzz/findings/TARGET; once fixed,
# copy them to tests/fuzz/regressions (list), tests/fuzz/regressions-extract (extract) or
# tests/fuzz/layer-regressions (TARGET-name).
#
# Usage: scripts/fuzz-long.sh [SECONDS] [TARGET...]
#        (targets: list extract stored lz_huffman fast header)
# Prints, per target, the executions, the corpus growth and the findings; exits 1 if any target
# found something.
set -uo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-3600}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(list extract stored lz_huffman fast header)

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKU_FUZZ=ON \
  -DOKU_TESTS=OFF >/dev/null || exit 2
cmake --build build-fuzz || exit 2
build-fuzz/tests/fuzz/make_layer_seeds build-fuzz/layer-seeds || exit 2
build-fuzz/tests/fuzz/make_extract_seeds build-fuzz/extract-seeds || exit 2

found=0
summary=()
for target in "${targets[@]}"; do
  kept=tests/fuzz/corpus/$target
  work=build-fuzz/long/corpus-$target
  # Absolute: the extraction target changes the working directory while it runs.
  findings=$PWD/build-fuzz/findings/$target
  log=build-fuzz/long/$target.log
  mkdir -p "$kept" "$work" "$findings"
  seeds=("$kept")
  if [ "$target" = list ]; then
    seeds+=(tests/fuzz/regressions)
    max_len=16384
  elif [ "$target" = extract ]; then
    seeds+=(tests/fuzz/regressions-extract build-fuzz/extract-seeds)
    max_len=16384
  else
    seeds+=("build-fuzz/layer-seeds/$target")
    max_len=65536
  fi
  before=$(ls "$kept" | wc -l)
  echo "== $target: $seconds s, log in $log"
  "build-fuzz/tests/fuzz/${target}_fuzz" "$work" "${seeds[@]}" -max_len=$max_len \
    -max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$findings/" >"$log" 2>&1
  status=$?
  "build-fuzz/tests/fuzz/${target}_fuzz" -merge=1 "$kept" "$work" >>"$log" 2>&1
  after=$(ls "$kept" | wc -l)
  runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | tail -1 | grep -o '[0-9]*$')
  failures=$(ls "$findings" | wc -l)
  [ "$status" -ne 0 ] || [ "$failures" -ne 0 ] && found=1
  summary+=("$target: ${runs:-?} executions, exit $status, corpus $before -> $after, findings $failures")
done
echo
printf '%s\n' "${summary[@]}"
exit $found
