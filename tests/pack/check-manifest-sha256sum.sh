#!/usr/bin/env bash
# kvrPack.exe builds the demo's patch under Wine, for two platforms; the
# standard tool on Linux then checks the folder against its manifest, and
# refuses it once a source is cut short. The archive it writes beside the
# folder is read back by unzip: every entry's CRC right, the folder's files
# and nothing else, and the SHA-256 it printed.
#
#   check-manifest-sha256sum.sh KVRPACK_EXE DESCRIPTION
set -euo pipefail
pack=$1
description=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { echo "Z:${1//\//\\}"; }

/usr/lib/wine/wine64 "$pack" build --platform x86 --platform x64 \
  --zip "$(windows "$work/patch.zip")" \
  "$(windows "$description")" "$(windows "$work/patch")" >"$work/printed"
unzip -tq "$work/patch.zip"
diff <(unzip -Z1 "$work/patch.zip") <(cd "$work/patch" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
printed=$(tr -d '\r' <"$work/printed" | tail -n 1)
test "$printed" = "$(sha256sum "$work/patch.zip" | cut -d' ' -f1)  $(windows "$work/patch.zip")"
cd "$work/patch"
sha256sum --strict -c kvrPatch.sha256
test "$(grep -c '^[0-9a-f]\{64\}  SET/' kvrPatch.sha256)" -eq 4

truncate -s -1 SET/x64/engine.dll
if sha256sum --quiet -c kvrPatch.sha256 2>/dev/null; then
  echo "sha256sum accepted a source cut short" >&2
  exit 1
fi
echo "sha256sum accepts kvrPack.exe's manifest and refuses a source cut short; unzip reads its archive"
