#!/usr/bin/env bash
# Build and run oku. Usage:
#   ./dev.sh demo    build, then extract the example archive shipped in examples/ into a fresh
#                    directory build/demo and show what was written
#   ./dev.sh test    build, then run every test
#   ./dev.sh asan    the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh tsan    the tests that run several threads, built with ThreadSanitizer (clang); any
#                    report fails
#   ./dev.sh bench   build and run the benchmarks (each measured beside its reference)
#   ./dev.sh fuzz [SECONDS] [TARGET]   fuzz (clang, libFuzzer) whole listing runs, with TARGET
#                                      extract whole extractions in a sandbox, or with stored,
#                                      lz_huffman, fast or header one layer's entry point;
#                                      crashes land in build-fuzz/
#   ./dev.sh fuzz-all SECONDS          every fuzz target in turn, SECONDS each
#                    (both start from the corpus kept in tests/fuzz/corpus; scripts/fuzz-long.sh
#                    runs every target for an hour and grows that corpus)
#   ./dev.sh ci      what CI runs: test, then the tests under the sanitizers (asan, tsan), then
#                    every fuzz target for a short while
set -euo pipefail
cd "$(dirname "$0")"
./scripts/setup.sh

configure() {  # build-dir, extra cmake arguments...
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir"
}

case "${1:-}" in
  demo)
    configure build
    rm -rf build/demo && mkdir -p build/demo
    # -y answers the questions, -gdemo is the password of the example's garbled member.
    build/oku x -y -gdemo examples/example.oku build/demo/
    echo
    echo "Written under build/demo:"
    (cd build/demo && find . -type f -print0 | sort -z | xargs -0 ls -l --time-style='+%Y-%m-%d %H:%M')
    ;;
  test)
    configure build -DOKU_WERROR=ON
    ctest --test-dir build --output-on-failure -j "$(nproc)"
    ;;
  asan)
    configure build-asan -DOKU_SANITIZE=ON
    ctest --test-dir build-asan --output-on-failure -j "$(nproc)"
    ;;
  tsan)
    # Only what the threaded tests need: the program, the writer, the reader's tests (two members
    # decoded at once) and threaded_tests. A report ends the program it is in: in a test
    # executable that fails the step, in the program (the harness passes TSAN_OPTIONS on) its
    # output and exit code differ from the run with one thread.
    CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DOKU_TSAN=ON >/dev/null
    cmake --build build-tsan --target oku oku_writer reader_tests threaded_tests
    export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1"
    build-tsan/tests/reader_tests
    # The fixtures' own checks and their JSON runs are the suite's; here they run with any count.
    build-tsan/tests/threaded_tests --gtest_filter='-Fixtures/Cli.*:Fixtures/CliJson.*'
    ;;
  bench)
    configure build-bench -DCMAKE_BUILD_TYPE=Release -DOKU_BENCH=ON
    for b in build-bench/bench/*_bench; do "$b"; done
    ;;
  fuzz-all)
    for target in list extract stored lz_huffman fast header; do
      "$0" fuzz "${2:-60}" "$target"
    done
    ;;
  ci)
    "$0" test
    "$0" asan
    "$0" tsan
    "$0" fuzz-all 30
    ;;
  fuzz)
    CC=clang CXX=clang++ configure build-fuzz -DOKU_FUZZ=ON -DOKU_TESTS=OFF
    target=${3:-list}
    if [ "$target" = list ]; then
      mkdir -p build-fuzz/corpus
      cd build-fuzz && ./tests/fuzz/list_fuzz corpus ../tests/fuzz/corpus/list ../tests/fuzz/regressions -max_len=16384 \
        -max_total_time="${2:-120}" -print_final_stats=1
    elif [ "$target" = extract ]; then
      build-fuzz/tests/fuzz/make_extract_seeds build-fuzz/extract-seeds
      mkdir -p build-fuzz/corpus-extract
      # The runs change the working directory: findings are written by absolute path.
      cd build-fuzz && ./tests/fuzz/extract_fuzz corpus-extract ../tests/fuzz/corpus/extract ../tests/fuzz/regressions-extract \
        extract-seeds -max_len=16384 -max_total_time="${2:-120}" -print_final_stats=1 -artifact_prefix="$PWD/"
    else
      build-fuzz/tests/fuzz/make_layer_seeds build-fuzz/layer-seeds
      mkdir -p "build-fuzz/corpus-$target"
      cd build-fuzz && "./tests/fuzz/${target}_fuzz" "corpus-$target" "../tests/fuzz/corpus/$target" "layer-seeds/$target" -max_len=65536 \
        -max_total_time="${2:-120}" -print_final_stats=1
    fi
    ;;
  *)
    sed -n '2,17p' "$0"
    exit 2
    ;;
esac
