#!/usr/bin/env bash
# kvrPack.exe builds the demo's patch under Wine, for two platforms; the
# standard tool on Linux then checks the folder against its manifest, and
# refuses it once a source is cut short.
#
#   check-manifest-sha256sum.sh KVRPACK_EXE DESCRIPTION
set -euo pipefail
pack=$1
description=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
windows() { echo "Z:${1//\//\\}"; }

/usr/lib/wine/wine64 "$pack" build --platform x86 --platform x64 \
  "$(windows "$description")" "$(windows "$work/patch")"
cd "$work/patch"
sha256sum --strict -c kvrPatch.sha256
test "$(grep -c '^[0-9a-f]\{64\}  SET/' kvrPatch.sha256)" -eq 4

truncate -s -1 SET/x64/engine.dll
if sha256sum --quiet -c kvrPatch.sha256 2>/dev/null; then
  echo "sha256sum accepted a source cut short" >&2
  exit 1
fi
echo "sha256sum accepts kvrPack.exe's manifest and refuses a source cut short"
