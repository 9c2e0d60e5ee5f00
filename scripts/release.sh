#!/usr/bin/env bash
# The release archive as users receive it: builds kvrPatch.exe and kvrPack.exe
# in release mode (preset `release`), signs both (Authenticode, SHA-256) and
# writes dist/kvrPatch-<version>.zip with the two programs, the README, docs/,
# the sample patch and SHA256SUMS for every file in it.
#
#   scripts/release.sh             signed; test-signed when no certificate is given
#   scripts/release.sh --unsigned  not signed: dist/kvrPatch-<version>-unsigned.zip
#
# The signing certificate comes from the environment:
#   KVR_SIGN_PKCS12         a PKCS#12 file holding the code-signing certificate and key
#   KVR_SIGN_PASSWORD       its password
#   KVR_SIGN_TIMESTAMP_URL  (optional) an RFC 3161 time-stamp server
# Without KVR_SIGN_PKCS12 the script makes a throwaway test certificate, signs
# with it and writes its public part beside the archive as
# dist/kvrPatch-<version>.pem: such a release is for testing only.
#
# The archive is reproducible apart from the signatures: its entries are in a
# fixed order with the time of the commit, fixed permissions and no extra
# fields, and the programs carry no build folder and no link time, so two runs
# on one commit give the same unsigned bytes. KVR_RELEASE_DIST puts the
# archive in another folder.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
export LC_ALL=C.UTF-8 TZ=UTC
unset LANG LANGUAGE

SIGN=1
case "${1:-}" in
  "") ;;
  --unsigned) SIGN=0 ;;
  *) echo "usage: scripts/release.sh [--unsigned]" >&2; exit 2 ;;
esac

DIST=${KVR_RELEASE_DIST:-$ROOT/dist}
BUILD=$ROOT/build/release
LOG=$BUILD/release.log

for tool in cmake zip osslsigncode openssl x86_64-w64-mingw32-g++-posix; do
  command -v "$tool" >/dev/null || { scripts/setup.sh; break; }
done

echo "release: building kvrPatch.exe and kvrPack.exe in release mode (about 1 min)"
mkdir -p "$BUILD"
if ! { cmake --preset release && cmake --build --preset release; } >"$LOG" 2>&1; then
  tail -40 "$LOG" >&2
  echo "release: the build failed (whole log: $LOG)" >&2
  exit 1
fi
# The one version of the source tree, as the build put it in the version record.
VERSION=$(sed -n 's/^#define KVR_VERSION_DOTS "\(.*\)"$/\1/p' "$BUILD/generated/Version.h")
[[ -n "$VERSION" ]] || { echo "release: no version in $BUILD/generated/Version.h" >&2; exit 1; }
NAME=kvrPatch-$VERSION
((SIGN)) || NAME=$NAME-unsigned

WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
STAGE=$WORK/$NAME
mkdir -p "$STAGE/samples/demo"
cp README.md "$STAGE/"
cp -r docs "$STAGE/docs"
cp -r samples/demo/patch.txt samples/demo/files "$STAGE/samples/demo/"

if ((SIGN)); then
  if [[ -n "${KVR_SIGN_PKCS12:-}" ]]; then
    PKCS12=$KVR_SIGN_PKCS12
    # The password goes to the signer through a private file, not its command line.
    (umask 077 && printf '%s' "${KVR_SIGN_PASSWORD:-}" >"$WORK/pass")
    echo "release: signing with the certificate in $PKCS12"
  else
    PKCS12=$WORK/test.p12
    (umask 077 && openssl rand -hex 16 >"$WORK/pass")
    openssl req -x509 -newkey rsa:3072 -sha256 -nodes -days 30 \
      -subj "/CN=kvrPatch TEST SIGNING ONLY (not trusted)" \
      -addext "keyUsage=critical,digitalSignature" \
      -addext "extendedKeyUsage=critical,codeSigning" \
      -keyout "$WORK/test.key" -out "$WORK/test.pem" 2>/dev/null
    openssl pkcs12 -export -inkey "$WORK/test.key" -in "$WORK/test.pem" \
      -passout "file:$WORK/pass" -out "$PKCS12"
    mkdir -p "$DIST"
    cp "$WORK/test.pem" "$DIST/$NAME.pem"
    echo "release: no certificate given (KVR_SIGN_PKCS12): signing with a throwaway TEST certificate"
  fi
  TIMESTAMP=()
  [[ -n "${KVR_SIGN_TIMESTAMP_URL:-}" ]] && TIMESTAMP=(-ts "$KVR_SIGN_TIMESTAMP_URL")
  for exe in kvrPatch.exe kvrPack.exe; do
    osslsigncode sign -pkcs12 "$PKCS12" -readpass "$WORK/pass" -h sha256 -n kvrPatch \
      "${TIMESTAMP[@]}" -in "$BUILD/bin/$exe" -out "$STAGE/$exe" >/dev/null ||
      { echo "release: signing $exe failed" >&2; exit 1; }
  done
else
  cp "$BUILD/bin/kvrPatch.exe" "$BUILD/bin/kvrPack.exe" "$STAGE/"
fi

# Fixed permissions and times, and checksums of every other file.
EPOCH=$(git log -1 --format=%ct 2>/dev/null || echo 315532800)
EPOCH=$((EPOCH - EPOCH % 2))  # a zip entry's time counts in steps of two seconds
find "$STAGE" -type d -exec chmod 755 {} +
find "$STAGE" -type f -exec chmod 644 {} +
chmod 755 "$STAGE"/*.exe
(cd "$STAGE" && find . -type f | sed 's|^\./||' | sort | xargs -d '\n' sha256sum >"$WORK/SHA256SUMS")
mv "$WORK/SHA256SUMS" "$STAGE/SHA256SUMS"
chmod 644 "$STAGE/SHA256SUMS"
find "$STAGE" -exec touch -h -d "@$EPOCH" {} +

mkdir -p "$DIST"
rm -f "$DIST/$NAME.zip"
(cd "$WORK" && find "$NAME" -type f | sort | zip -X -D -q "$DIST/$NAME.zip" -@)
echo "release: wrote $DIST/$NAME.zip"
if ((SIGN)) && [[ -z "${KVR_SIGN_PKCS12:-}" ]]; then
  echo "release: THIS RELEASE IS TEST-SIGNED: its certificate ($DIST/$NAME.pem) is trusted by no"
  echo "release: Windows PC; give KVR_SIGN_PKCS12 and KVR_SIGN_PASSWORD to sign a real release"
fi
