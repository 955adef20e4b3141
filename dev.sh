#!/usr/bin/env bash
# Build and run oku. Usage:
#   ./dev.sh demo    build, then list the example archive shipped in examples/
#   ./dev.sh test    build, then run every test
#   ./dev.sh asan    the tests again, built with AddressSanitizer and UndefinedBehaviorSanitizer
#   ./dev.sh bench   build and run the benchmarks (each measured beside its reference)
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
    build/oku l examples/example.oku
    ;;
  test)
    configure build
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
  *)
    sed -n '2,6p' "$0"
    exit 2
    ;;
esac
