#!/usr/bin/env bash
# Build and run oku. Usage:
#   ./dev.sh demo    build, then extract the example archive shipped in examples/ into a fresh
#                    directory build/demo and show what was written
#   ./dev.sh test    build, then run every test
#   ./dev.sh asan    the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh bench   build and run the benchmarks (each measured beside its reference)
#   ./dev.sh fuzz [SECONDS]   fuzz whole listing runs (clang, libFuzzer); crashes land in build-fuzz/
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
  bench)
    configure build-bench -DCMAKE_BUILD_TYPE=Release -DOKU_BENCH=ON
    for b in build-bench/bench/*_bench; do "$b"; done
    ;;
  fuzz)
    CC=clang CXX=clang++ configure build-fuzz -DOKU_FUZZ=ON -DOKU_TESTS=OFF
    mkdir -p build-fuzz/corpus
    cd build-fuzz && ./tests/fuzz/list_fuzz corpus ../tests/fuzz/regressions -max_len=16384 \
      -max_total_time="${2:-120}" -print_final_stats=1
    ;;
  *)
    sed -n '2,8p' "$0"
    exit 2
    ;;
esac
