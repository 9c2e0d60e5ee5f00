#!/usr/bin/env bash
# The demo: the sample patch (samples/demo/patch.txt, built with kvrPack) is
# applied by the real kvrPatch.exe under Wine to a sample installed product,
# with the product running; then the same patch is run again and refused,
# taken back with /Revert (the product as it was), and applied again.
#
#   scripts/demo.sh                 silent run (/Silent): the exit code is the report
#   scripts/demo.sh --interactive   the tool's boxes shown, and pressed by a robot
#   scripts/demo.sh --japanese      (with either) a Japanese user: Japanese boxes
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"

INTERACTIVE=0
LOCALE=en_US.UTF-8
for arg in "$@"; do
  case "$arg" in
    --interactive) INTERACTIVE=1 ;;
    --japanese) LOCALE=ja_JP.UTF-8 ;;
    *) echo "usage: scripts/demo.sh [--interactive] [--japanese]" >&2; exit 2 ;;
  esac
done

# Build folders can be moved elsewhere (for example to keep them apart from
# the test builds).
NATIVE_BUILD=${KVR_DEMO_NATIVE_BUILD:-$ROOT/build/native}
WINDOWS_BUILD=${KVR_DEMO_WINDOWS_BUILD:-$ROOT/build/windows}
DEMO=$ROOT/build/demo
# The demo's own Wine prefix, which the set-up prepares.
export WINEPREFIX=${KVR_DEMO_WINEPREFIX:-$ROOT/build/wineprefix-demo}
export WINEDEBUG=-all
WINE=/usr/lib/wine/wine64
source scripts/steps.sh
source scripts/demo-sample.sh
# Until the locales exist, everything runs in the one every machine has, so
# neither the shell nor the package tools warn about a missing one.
export LC_ALL=C.UTF-8
unset LANG LANGUAGE

step "Setting up: packages, locales and the demo's Wine prefix (a few minutes the first time, then a second)"
scripts/setup.sh
step "Building kvrPack, kvrPatch.exe, the product stand-in and the box robot (about 2 min the first time)"
quietly "$DEMO/build.log" cmake --preset native -B "$NATIVE_BUILD"
quietly "$DEMO/build.log" cmake --build "$NATIVE_BUILD" --target kvrPack
quietly "$DEMO/build.log" cmake --preset windows -B "$WINDOWS_BUILD"
quietly "$DEMO/build.log" cmake --build "$WINDOWS_BUILD" --target kvrPatch product_standin box_presser
# The tool's language follows the user's locale, which exists now.
export LC_ALL=$LOCALE LANG=$LOCALE
/usr/lib/wine/wineserver -p  # keep one server warm for the whole demo
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true' EXIT

PACK=$NATIVE_BUILD/bin/kvrPack
WINDIR=$WINEPREFIX/drive_c/windows
INSTALL_DIR=$WINEPREFIX/drive_c/KvrDemo
PATCH=$DEMO/patch
KEY=$SAMPLE_KEY
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

step "Building the sample patch: kvrPack build --revertible samples/demo/patch.txt"
mkdir -p "$DEMO"
build_sample_patch "$PACK" "$WINDOWS_BUILD/bin/kvrPatch.exe" "$PATCH" --revertible

step "Installing the sample product (KOVRASTUDIO 10.0, patch level 2) into the prefix"
install_sample_product "$PACK"

show_state() {
  local level sums value note
  level=$("$PACK" level --windows-dir "$WINDIR" | awk '/^patch level/ {print $3}')
  echo "  installed patch level (kvrPack level): $level"
  for f in doc/readme.txt bin/engine.dll; do
    sums=$(sha256sum "$INSTALL_DIR/$f" | cut -c1-16)
    note="the installed product's"
    cmp -s "$INSTALL_DIR/$f" "samples/demo/files/${f##*/}" && note="the patch's"
    printf '  %-16s sha256 %s...  (%s)\n' "$f" "$sums" "$note"
  done
  value=$("$WINE" reg query "$KEY" /v AppPath 2>/dev/null | tr -d '\r' |
    awk '/AppPath/ {sub(/^.*REG_SZ[ \t]+/, ""); print}')
  echo "  registry $KEY\\AppPath = $value"
}

meaning() {
  case "$1" in
    0) echo "success" ;;
    1) echo "the installed product has another version" ;;
    2) echo "a file could not be written" ;;
    3) echo "the product is still running" ;;
    4) echo "the product is not installed" ;;
    5) echo "a settings file or value is missing or unusable" ;;
    6) echo "a registry value could not be quoted" ;;
    9) echo "another copy of kvrPatch is running" ;;
    10) echo "the patch is for another edition of the product" ;;
    12) echo "the patch (or a later one) is already applied" ;;
    13) echo "the command line is invalid" ;;
    14) echo "not taken back: the installed level is not this patch's" ;;
    15) echo "not taken back: nothing whole was kept for this patch on this PC" ;;
    *) echo "unexpected error" ;;
  esac
}

# One run of the tool: silent, or interactive with the robot pressing OK;
# with --revert, the patch taken back (/Revert /Silent).
run_tool() {
  local code=0 record before
  record=$(find "$WINDIR" -maxdepth 3 -ipath '*/logs/kvrpatch/kvrpatch.log' 2>/dev/null | head -1)
  before=$( [ -n "$record" ] && stat -c %s "$record" || echo 0)
  if [ "${1:-}" = "--revert" ]; then
    echo "  kvrPatch.exe /Revert /Silent"
    "$WINE" "$PATCH/kvrPatch.exe" /Revert /Silent || code=$?
  elif ((INTERACTIVE)); then
    echo "  kvrPatch.exe (interactive; the robot presses OK on every box)"
    "$WINE" "$WINDOWS_BUILD/bin/box_presser.exe" "$(windows_path "$PATCH/kvrPatch.exe")" || code=$?
  else
    echo "  kvrPatch.exe /Silent"
    "$WINE" "$PATCH/kvrPatch.exe" /Silent || code=$?
  fi
  echo "  exit code $code: $(meaning "$code")"
  # What the run told its record (%windir%\Logs\kvrPatch\kvrPatch.log).
  record=$(find "$WINDIR" -maxdepth 3 -ipath '*/logs/kvrpatch/kvrpatch.log' 2>/dev/null | head -1)
  if [ -n "$record" ]; then
    echo "  its run record (C:\\windows\\Logs\\kvrPatch\\kvrPatch.log):"
    tail -c +"$((before + 1))" "$record" | tr -d '\r' | cut -c 25- | sed 's/^/    /'
  fi
}

step "Before"
show_state

step "Starting the product stand-in (a window of class KOVRA that quits when asked)"
start_sample_product "$WINDOWS_BUILD/bin/product_standin.exe" quit "$DEMO/standin.ready"

step "Applying the patch"
run_tool
if kill -0 "$STANDIN" 2>/dev/null; then
  echo "  the product stand-in is still running"
  kill "$STANDIN" 2>/dev/null || true
else
  echo "  the product stand-in quit when asked"
fi

step "After"
show_state

step "Applying the same patch again"
run_tool

step "Taking the patch back: kvrPatch.exe /Revert"
run_tool --revert

step "After taking it back"
show_state

step "Applying the patch again"
run_tool
