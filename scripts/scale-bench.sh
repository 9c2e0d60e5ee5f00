#!/usr/bin/env bash
# Patches of many small files, end to end (not part of scripts/test.sh):
#
#   scripts/scale-bench.sh [--busy] [COUNT...]  (default: 1000 10000 100000)
#   scripts/scale-bench.sh --big [GIB]          (default: 4.5)
#
# With --busy, every core is kept busy by another process throughout (a
# busy PC: the time bound the deployment guide gives must hold there).
#
# For each count: a plain description of COUNT one-line files (100 to a
# folder), `kvrPack build` of it (native; timed against `cp -r` + `sync` of
# the same sources in three rounds taken in turn, the medians shown), its
# `kvrPack check` (native), a product at level 2 with every destination
# present, then under Wine `kvrPack plan`, the real `kvrPatch.exe /Silent`,
# a check that every file is in place, and `kvrPack verify`. Prints one line
# per count: times in seconds, peak memory in MiB, exit codes, and the ratio
# of each step to the count before it. `work_s` is the run less the part of
# its 3 s wait that the staging (done while it waits) did not fill. The figures are in docs/performance.md.
# With --big, one patch instead: a generated file of GIB GiB stored shifted
# and a small plain one, the same steps, each installed file compared with
# its source byte for byte.
# Ends with exit code 1 when a run is not exit 0, a file is not in place, or
# plan or verify disagrees.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
BIG=
BUSY=
if [ "${1:-}" = "--busy" ]; then
  BUSY=1
  shift
fi
if [ "${1:-}" = "--big" ]; then
  BIG=${2:-4.5}
  set --
fi
COUNTS=("$@")
[ ${#COUNTS[@]} -gt 0 ] || COUNTS=(1000 10000 100000)

scripts/setup.sh >/dev/null
cmake --preset native >/dev/null
cmake --build --preset native --target kvrPack >/dev/null
cmake --preset windows >/dev/null
cmake --build --preset windows --target kvrPatch kvrPack >/dev/null

export WINEPREFIX=$ROOT/build/wineprefix WINEDEBUG=-all LC_ALL=C.UTF-8
unset LANG LANGUAGE
WINE=/usr/lib/wine/wine64
if [ -n "$BUSY" ]; then
  busy=()
  for _ in $(seq "$(nproc)"); do
    sh -c 'while :; do :; done' &
    busy+=($!)
  done
  echo "every one of $(nproc) cores kept busy by another process"
fi
PACK=$ROOT/build/native/bin/kvrPack
PACK_EXE=$ROOT/build/windows/bin/kvrPack.exe
TOOL=$ROOT/build/windows/bin/kvrPatch.exe
WINDIR=$WINEPREFIX/drive_c/windows
WORK=$ROOT/build/scale
# One Wine server for every step (an already running one serves), with the
# prefix's services started apart from this script's output.
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
"$WINE" cmd /c exit </dev/null >/dev/null 2>&1 || true
trap '/usr/lib/wine/wineserver -k 2>/dev/null || true; [ -z "$BUSY" ] || kill "${busy[@]}" 2>/dev/null || true' EXIT

# Seconds and peak resident MiB of a command, into the named variables; its
# exit code into the third.
timed() {
  local -n seconds=$1 peak=$2 code=$3
  shift 3
  local report
  report=$(mktemp)
  set +e
  /usr/bin/time -f '%e %M' -o "$report" "$@" >"$WORK/last.out" 2>&1
  code=$?
  set -e
  read -r seconds peak <<<"$(tail -1 "$report")"
  peak=$((peak / 1024))
  rm -f "$report"
}

# The product at level 2 with its install information in the prefix.
install_product() {
  rm -f "$WINDIR/Kovra.ini"
  for pair in VERSION=10.0 PLATFORM=x86 SPNO64=1 PTNO=2 'ORSA_INST=ORSA未インストール' \
    'DIR=C:\KvrScale'; do
    "$PACK" set "$WINDIR/Kovra.ini" LICENSE "${pair%%=*}" "${pair#*=}"
  done
}

# The product installed, then `kvrPack build` of $dir/src into $dir/patch,
# timed; $patch_dos is the patch folder as Wine names it.
build_patch() {
  install_product
  sync
  timed build_s build_mib build_code "$PACK" build -q --tool "$TOOL" "$dir/src/patch.txt" "$dir/patch"
  [ "$build_code" = 0 ] || { cat "$WORK/last.out"; exit 1; }
  sync
  patch_dos="Z:${dir//\//\\}\\patch"
}

if [ -n "$BIG" ]; then
  dir=$WORK/big
  rm -rf "$dir" "$WINEPREFIX/drive_c/KvrScale"
  mkdir -p "$dir/src/files" "$WINEPREFIX/drive_c/KvrScale/app"
  python3 - "$dir/src" "$WINEPREFIX/drive_c/KvrScale" "$BIG" <<'EOF'
import os, sys
src, product, gib = sys.argv[1], sys.argv[2], float(sys.argv[3])
size = int(gib * (1 << 30))
block = bytes((i * 7 + i // 251) & 0xFF for i in range(1 << 20)) * 64  # 64 MiB
with open(os.path.join(src, "files", "big.bin"), "wb") as f:
    n = 0
    while size > 0:
        piece = block[: min(size, len(block))]
        f.write(n.to_bytes(8, "little") + piece[8:])  # every block its own
        size -= len(piece)
        n += 1
with open(os.path.join(src, "files", "small.txt"), "w") as f:
    f.write("small\n")
for name in ("big.bin", "small.txt"):
    with open(os.path.join(product, "app", name), "w") as f:
        f.write("old\n")
lines = ["[INSTALL]", "TARGET=0", "MODULE_TYPE=0", "MODULE_NM=Scale", "MODULE_NM_E=Scale",
         "VERSION=10.0", "VERSION_DISP=10.0", "SPNO64=1", "PTNO=3", "PRODUCT_BITS=64",
         "FILE1=1,files/big.bin,app\\big.bin", "FILE2=0,files/small.txt,app\\small.txt"]
with open(os.path.join(src, "patch.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
  build_patch
  timed plan_s plan_mib plan_code "$WINE" "$PACK_EXE" plan "$patch_dos"
  timed run_s run_mib run_code "$WINE" "$dir/patch/kvrPatch.exe" /Silent
  failed=0
  { cmp "$dir/src/files/big.bin" "$WINEPREFIX/drive_c/KvrScale/app/big.bin" &&
    cmp "$dir/src/files/small.txt" "$WINEPREFIX/drive_c/KvrScale/app/small.txt"; } || failed=1
  timed verify_s verify_mib verify_code "$WINE" "$PACK_EXE" verify "$patch_dos"
  { [ "$plan_code" = 0 ] && [ "$run_code" = 0 ] && [ "$verify_code" = 0 ]; } || failed=1
  echo "$(stat -c %s "$dir/src/files/big.bin") bytes: build ${build_s} s (${build_mib} MiB)," \
    "plan ${plan_s} s, run ${run_s} s (${run_mib} MiB), verify ${verify_s} s;" \
    "exit codes plan ${plan_code}, run ${run_code}, verify ${verify_code}; in place: $((1 - failed))"
  rm -rf "$dir" "$WINEPREFIX/drive_c/KvrScale"
  exit $failed
fi

# The seconds from the record line before "staged ..." to it, in the record
# lines on standard input (each starts "YYYY-MM-DD HH:MM:SS.mmm"); 0 without.
staging_seconds() {
  python3 -c '
import sys
lines = sys.stdin.read().splitlines()
at = lambda l: int(l[11:13]) * 3600 + int(l[14:16]) * 60 + float(l[17:23])
hits = [i for i, l in enumerate(lines) if " info    staged " in l and i > 0]
print("%.3f" % (at(lines[hits[0]]) - at(lines[hits[0] - 1])) if hits else "0")
'
}
RECORD=$WINDIR/logs/kvrPatch/kvrPatch.log

failed=0
previous=()
printf '%7s %7s %7s %8s %7s %7s %7s %8s %7s %7s %7s %5s %5s %5s\n' files build_s cp_s build/cp \
  build_MiB check_s plan_s run_s work_s run_MiB verify_s plan run verify
for count in "${COUNTS[@]}"; do
  dir=$WORK/$count
  rm -rf "$dir" "$WINEPREFIX/drive_c/KvrScale"
  mkdir -p "$dir/src/files" "$WINEPREFIX/drive_c/KvrScale"
  # The author's sources and description, and the installed product's files.
  python3 - "$dir/src" "$WINEPREFIX/drive_c/KvrScale" "$count" <<'EOF'
import os, sys
src, product, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
lines = ["[INSTALL]", "TARGET=0", "MODULE_TYPE=0", "MODULE_NM=Scale", "MODULE_NM_E=Scale", "VERSION=10.0",
         "VERSION_DISP=10.0", "SPNO64=1", "PTNO=3", "PRODUCT_BITS=64"]
for n in range(count):
    folder = "d%03d" % (n // 100)
    if n % 100 == 0:
        os.makedirs(os.path.join(src, "files", folder), exist_ok=True)
        os.makedirs(os.path.join(product, "app", folder), exist_ok=True)
    name = "f%06d.txt" % n
    with open(os.path.join(src, "files", folder, name), "w") as f:
        f.write("new line %d\n" % n)
    with open(os.path.join(product, "app", folder, name), "w") as f:
        f.write("old\n")
    lines.append("FILE%d=0,files/%s/%s,app\\%s\\%s" % (n + 1, folder, name, folder, name))
with open(os.path.join(src, "patch.txt"), "w") as f:
    f.write("\n".join(lines) + "\n")
EOF
  build_patch
  # `build` against `cp -r` + `sync` of the same sources, both settled on
  # disk by a `sync` first: three rounds in turn, the medians kept.
  builds=() copies=()
  for round in 1 2 3; do
    rm -rf "$dir/again" "$dir/copy"
    sync
    timed again_s again_mib again_code "$PACK" build -q --tool "$TOOL" "$dir/src/patch.txt" "$dir/again"
    [ "$again_code" = 0 ] || { cat "$WORK/last.out"; exit 1; }
    sync
    timed cp_s cp_mib cp_code bash -c "cp -r '$dir/src' '$dir/copy' && sync"
    builds+=("$again_s") copies+=("$cp_s")
  done
  rm -rf "$dir/again"
  build_s=$(printf '%s\n' "${builds[@]}" | sort -n | sed -n 2p)
  cp_s=$(printf '%s\n' "${copies[@]}" | sort -n | sed -n 2p)
  timed check_s check_mib check_code "$PACK" check -q "$dir/patch"
  timed plan_s plan_mib plan_code "$WINE" "$PACK_EXE" plan "$patch_dos"
  record_before=$(stat -c %s "$RECORD" 2>/dev/null || echo 0)
  timed run_s run_mib run_code "$WINE" "$dir/patch/kvrPatch.exe" /Silent
  # The tool's work: the run less the part of the 3 s wait that its staging
  # (done while it waits) did not fill.
  # The record is moved aside when a run starts on one above 1 MiB: the
  # run's lines are then the whole new record.
  [ "$(stat -c %s "$RECORD")" -lt "$record_before" ] && record_before=0
  staging_s=$(tail -c +$((record_before + 1)) "$RECORD" | staging_seconds)
  idle_s=$(echo "3 - $staging_s" | bc -l)
  [ "$(echo "$idle_s < 0" | bc -l)" = 1 ] && idle_s=0
  work_s=$(echo "$run_s - $idle_s" | bc -l)
  # Every file in place: the product's tree now equals the sources'.
  diff -rq "$dir/src/files" "$WINEPREFIX/drive_c/KvrScale/app" >/dev/null || {
    echo "files not in place after $count"
    failed=1
  }
  timed verify_s verify_mib verify_code "$WINE" "$PACK_EXE" verify "$patch_dos"
  [ "$plan_code" = 0 ] && [ "$run_code" = 0 ] && [ "$verify_code" = 0 ] || failed=1
  printf '%7s %7s %7s %8.2f %7s %7s %7s %8s %7.2f %7s %7s %5s %5s %5s\n' "$count" "$build_s" \
    "$cp_s" "$(echo "$build_s / $cp_s" | bc -l)" "$build_mib" "$check_s" "$plan_s" "$run_s" \
    "$work_s" "$run_mib" "$verify_s" "$plan_code" "$run_code" "$verify_code"
  if [ ${#previous[@]} -gt 0 ]; then
    printf '  x%s files: build %.1f, check %.1f, plan %.1f, run %.1f (work %.1f, run less the 3 s wait %.1f), verify %.1f\n' \
      "$(echo "$count / ${previous[0]}" | bc)" \
      "$(echo "$build_s / ${previous[1]}" | bc -l)" "$(echo "$check_s / ${previous[2]}" | bc -l)" \
      "$(echo "$plan_s / ${previous[3]}" | bc -l)" "$(echo "$run_s / ${previous[4]}" | bc -l)" \
      "$(echo "$work_s / ${previous[6]}" | bc -l)" \
      "$(echo "($run_s - 3) / (${previous[4]} - 3)" | bc -l)" \
      "$(echo "$verify_s / ${previous[5]}" | bc -l)"
  fi
  previous=("$count" "$build_s" "$check_s" "$plan_s" "$run_s" "$verify_s" "$work_s")
  rm -rf "$dir/copy"
done
exit $failed
