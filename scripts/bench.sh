#!/usr/bin/env bash
# The benchmarks (not part of scripts/test.sh): builds the native preset's
# kvr_bench and runs it; arguments go to it (e.g. --benchmark_filter=WholeRun).
# `scripts/bench.sh --wine [ROUNDS [FILES KIB]]` instead times the real
# kvrPatch.exe's whole silent run under Wine (tests/e2e/RunTimeBench.cpp), on
# FILES files of KIB KiB each (100 of 512: 50 MiB; 8 of 262144: 2 GiB).
# `--wine-slow-flush` runs the same on a disk whose every flush takes 2 ms
# more (KVR_FLUSH_US), as a consumer disk's does (tests/bench/floor/SlowFlush.cpp).
# Each figure that matters is a ratio taken within this one run; see
# docs/performance.md for what they mean.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
scripts/setup.sh >/dev/null

if [ "${1:-}" = "--wine" ] || [ "${1:-}" = "--wine-slow-flush" ]; then
  cmake --preset windows >/dev/null
  cmake --build --preset windows --target kvr_run_bench
  # The floor of a durable replace on this disk, measured by a Linux program.
  cmake --preset native >/dev/null
  cmake --build --preset native --target kvr_durable_floor kvr_slow_flush
  export WINEPREFIX=$ROOT/build/wineprefix WINEDEBUG=-all
  if [ "$1" = "--wine-slow-flush" ]; then
    export LD_PRELOAD=$(find "$ROOT/build/native" -name libkvr_slow_flush.so | head -1)
  fi
  exec scripts/wine-run.sh build/windows/bin/kvr_run_bench.exe "${2:-5}" \
    "$ROOT/build/native/bin/kvr_durable_floor" ${3:+"$3"} ${4:+"$4"}
fi

cmake --preset native >/dev/null
cmake --build --preset native --target kvr_bench

# The C library keeps freed memory for reuse instead of handing large blocks
# back to the kernel: otherwise the larger of two compared workloads pays for
# fresh pages that the smaller one gets recycled, and the in-memory PC's file
# contents are mapped anew in every iteration.
export GLIBC_TUNABLES=glibc.malloc.mmap_threshold=33554432:glibc.malloc.trim_threshold=4294967295
exec build/native/bin/kvr_bench --benchmark_counters_tabular=true "$@"
