#!/usr/bin/env bash
# Every test: installs what is missing, builds the presets, runs the native
# tests (plainly and under the sanitizers), the fuzz targets for a bounded
# time, and then the Windows programs under Wine, the release archive among
# them. Build output goes to build/logs/ (shown when a build fails).
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
source scripts/steps.sh
# The locale every machine has; each Wine test sets its own.
export LC_ALL=C.UTF-8
unset LANG LANGUAGE

step "Setting up: packages, locales, the tests' Wine prefix (a few minutes the first time, then a second)"
scripts/setup.sh

step "Building the presets native, windows, asan and fuzz (about 7 min on 2 cores the first time)"
for preset in native windows asan fuzz; do
  echo "  $preset"
  # shellcheck disable=SC2016  # the inner shell expands $1
  quietly "build/logs/$preset.log" bash -c 'cmake --preset "$1" && cmake --build --preset "$1"' _ "$preset"
  # The build is meant to be warning-free: say so when it is not.
  grep -A4 "warning:" "build/logs/$preset.log" || true
done

export WINEPREFIX=$ROOT/build/wineprefix WINEDEBUG=-all
# Keep one Wine server warm for all Windows tests, and stop it at the end.
# The prefix's background services start here, detached from ctest's output
# pipes: a service holding a test's pipe open would make ctest wait forever.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1
/usr/lib/wine/wine64 cmd /c exit </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

status=0
step "Native tests: unit, contract and kvrPack tests (a few seconds)"
ctest --preset native -j2 || status=1
step "The native tests under AddressSanitizer and UndefinedBehaviorSanitizer (about 15 s)"
ctest --preset asan -j2 || status=1
step "Each fuzz target for 20 s; any crash, leak or sanitizer report fails (about 2 min)"
ctest --preset fuzz || status=1
step "Windows programs under Wine: contract, end-to-end, kvrPack and the release archive (about 3 min)"
ctest --preset windows || status=1
exit $status
