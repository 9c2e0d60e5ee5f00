#!/usr/bin/env bash
# The release archive as a user receives it: scripts/release.sh in test-signing
# mode, then what is inside (every file, its checksum, the fixed times), both
# signatures against the test certificate, the version records, the signed
# programs running under Wine, and that the unsigned bytes are the same on a
# second run and in another build folder.
#
#   tests/release/check-release.sh   (ctest runs it with the tests' Wine prefix)
set -uo pipefail
ROOT=$(cd "$(dirname "$0")/../.." && pwd)
cd "$ROOT" || exit 1
OUT=$ROOT/build/release-check
WINE=/usr/lib/wine/wine64
passed=0
failed=0

check() {
  local name=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
    echo "ok    $name"
  else
    failed=$((failed + 1))
    echo "FAIL  $name"
  fi
}

rm -rf "$OUT"
mkdir -p "$OUT"
if ! KVR_RELEASE_DIST=$OUT/signed scripts/release.sh >"$OUT/release.out" 2>&1; then
  cat "$OUT/release.out"
  echo "release check: 0 passed, 1 failed"
  exit 1
fi
VERSION=$(sed -n 's/^#define KVR_VERSION_DOTS "\(.*\)"$/\1/p' build/release/generated/Version.h)
NAME=kvrPatch-$VERSION
ZIP=$OUT/signed/$NAME.zip
PEM=$OUT/signed/$NAME.pem
unzip -q "$ZIP" -d "$OUT/unpacked"
TOP=$OUT/unpacked/$NAME

check "the script says plainly that the release is test-signed" \
  grep -q "TEST-SIGNED" "$OUT/release.out"

entries() { zipinfo -1 "$ZIP" | sort; }
expected() {
  {
    printf '%s\n' README.md SHA256SUMS kvrPatch.exe kvrPack.exe samples/demo/patch.txt
    find docs samples/demo/files -type f
  } | sed "s|^|$NAME/|" | sort
}
check "the archive holds the programs, README, docs/, the sample patch and SHA256SUMS" \
  cmp -s <(entries) <(expected)

sums_cover_every_file() {
  (cd "$TOP" && sha256sum --quiet -c SHA256SUMS) &&
    cmp -s <(awk '{print $2}' "$TOP/SHA256SUMS" | sort) \
      <(cd "$TOP" && find . -type f ! -name SHA256SUMS | sed 's|^\./||' | sort)
}
check "SHA256SUMS matches every other file of the archive" sums_cover_every_file

# The commit's time, made even: a zip entry's time counts in steps of two seconds.
commit_time() {
  local epoch
  epoch=$(git log -1 --format=%ct)
  [[ $(zipinfo -T "$ZIP" | awk '$1 ~ /^-/ {print $7}' | sort -u) == \
    $(TZ=UTC date -d "@$((epoch - epoch % 2))" +%Y%m%d.%H%M%S) ]]
}
check "every entry has the time of the commit" commit_time

verified() { osslsigncode verify -CAfile "$PEM" -in "$TOP/$1" >"$OUT/verify-$1.out" 2>&1; }
for exe in kvrPatch.exe kvrPack.exe; do
  check "$exe: signature verified against the test certificate" verified "$exe"
done

# Removing the signature gives back the build's bytes, but for the PE checksum
# that signing fills in and the padding to a multiple of 8 before it.
same_but_signature() {
  local signed=$1 built=$2 stripped=$OUT/stripped-${1##*/} size sum
  osslsigncode remove-signature -in "$signed" -out "$stripped" >/dev/null 2>&1 || return 1
  size=$(stat -c %s "$built")
  sum=$(($(od -An -tu4 -j60 -N4 "$built") + 88))
  cmp -s -n "$sum" "$stripped" "$built" &&
    cmp -s -i $((sum + 4)) -n $((size - sum - 4)) "$stripped" "$built" &&
    [[ -z $(tail -c +$((size + 1)) "$stripped" | tr -d '\0') ]]
}
for exe in kvrPatch.exe kvrPack.exe; do
  check "$exe: signed bytes are the build's bytes plus the signature" \
    same_but_signature "$TOP/$exe" "build/release/bin/$exe"
done

# The version record carries the source tree's one version (kvrPack.exe's when
# it has a record).
version_record() {
  local exe=$1 numbers=${VERSION//./, } rc
  rc=$(x86_64-w64-mingw32-windres -i "$exe" -O rc 2>/dev/null)
  if [[ $exe == *kvrPack.exe && $rc != *VERSIONINFO* ]]; then return 0; fi
  grep -q "FILEVERSION $numbers\$" <<<"$rc" && grep -q "PRODUCTVERSION $numbers\$" <<<"$rc"
}
no_build_folder() { ! grep -q -a -F "$ROOT" "$1"; }
for exe in kvrPatch.exe kvrPack.exe; do
  check "$exe: version record says $VERSION" version_record "$TOP/$exe"
  check "$exe: no build folder inside" no_build_folder "$TOP/$exe"
done

# Under Wine, runs that end without a box: kvrPack's help, and the tool in a
# folder without its patch description (exit 5, no box when silent).
pack_help() { timeout 120 "$WINE" "$TOP/kvrPack.exe" --help 2>/dev/null | grep -q "kvrPack"; }
check "signed kvrPack.exe --help runs under Wine" pack_help
silent_run() {
  local code=0
  (cd "$TOP" && timeout 120 "$WINE" kvrPatch.exe /Silent >/dev/null 2>&1) || code=$?
  [[ $code == 5 ]]
}
check "signed kvrPatch.exe /Silent runs under Wine (exit 5: no kvrIni.ini)" silent_run

# Reproducible: two unsigned runs give the same archive, and a build in
# another folder (the windows preset) the same programs.
unsigned() { KVR_RELEASE_DIST=$OUT/$1 scripts/release.sh --unsigned >/dev/null 2>&1; }
two_unsigned_runs() {
  unsigned u1 && unsigned u2 && cmp -s "$OUT/u1/$NAME-unsigned.zip" "$OUT/u2/$NAME-unsigned.zip"
}
check "two unsigned runs give the same archive" two_unsigned_runs
for exe in kvrPatch.exe kvrPack.exe; do
  if [[ -f build/windows/bin/$exe ]]; then
    check "$exe: the same bytes when built in another folder" \
      cmp -s "build/release/bin/$exe" "build/windows/bin/$exe"
  fi
done

echo "release check: $passed passed, $failed failed"
((failed == 0))
