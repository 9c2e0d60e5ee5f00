# shellcheck shell=bash
# The demo's sample patch and installed product, for scripts that show the
# tool at work (scripts/demo.sh, scripts/screenshots.sh). Sourced, not run.
# Needs WINEPREFIX set; the product lives in its C: drive.

SAMPLE_KEY='HKLM\SOFTWARE\KvrDemo'

# Builds the sample patch folder OUTDIR from samples/demo/patch.txt, with the
# tool TOOL in it, and checks it.
build_sample_patch() {
  local pack=$1 tool=$2 outdir=$3
  shift 3  # the rest: more options for kvrPack build (--revertible)
  rm -rf "$outdir"  # the demo's own folder, built afresh
  "$pack" build --tool "$tool" "$@" "$ROOT/samples/demo/patch.txt" "$outdir"
  "$pack" check "$outdir"
}

# Installs the sample product (KOVRASTUDIO 10.0, patch level 2) afresh: its
# install information in the Windows directory, its files in C:\KvrDemo and
# its registry value.
install_sample_product() {
  local pack=$1 key value
  local windir=$WINEPREFIX/drive_c/windows
  rm -f "$windir/Kovra.ini"
  while IFS='=' read -r key value; do
    [[ -z "$key" || "$key" == \;* ]] && continue
    "$pack" set "$windir/Kovra.ini" LICENSE "$key" "$value"
  done <"$ROOT/samples/demo/product/Kovra.ini.txt"
  rm -rf "$WINEPREFIX/drive_c/KvrDemo"
  cp -r "$ROOT/samples/demo/product/files" "$WINEPREFIX/drive_c/KvrDemo"
  /usr/lib/wine/wine64 reg add "$SAMPLE_KEY" /v AppPath /d 'C:\KvrDemo\bin\app.exe' /f >/dev/null
}

# Starts the product stand-in (a window of class KOVRA) with BEHAVIOUR `quit`
# (it quits when asked) or `ignore`, and waits until its window exists, 30 s at
# most. Its Unix process id is left in STANDIN.
start_sample_product() {
  local standin=$1 behaviour=$2 ready=$3
  rm -f "$ready"
  /usr/lib/wine/wine64 "$standin" class "$behaviour" 60 "Z:${ready//\//\\}" &
  # shellcheck disable=SC2034  # the caller stops it
  STANDIN=$!
  for _ in $(seq 300); do [[ -e "$ready" ]] && return 0; sleep 0.1; done
  echo "the product stand-in did not start" >&2
  return 1
}
