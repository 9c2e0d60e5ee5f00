#!/usr/bin/env bash
# Installs on a Debian machine whatever the build and the tests need and is
# missing, makes the locales the Wine tests run under, and prepares the Wine
# prefix inside the build tree (null graphics driver: no display needed).
#
#   scripts/setup.sh             what the build, the tests, the demo and the release need
#   scripts/setup.sh --pictures  also what scripts/screenshots.sh needs (a virtual
#                                display, an image tool, a Japanese font)
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
# The locale every machine has: the package tools (perl among them) warn about
# any other until it is generated below.
export LC_ALL=C.UTF-8
unset LANG LANGUAGE

PACKAGES=(cmake ninja-build g++ libgtest-dev googletest libbenchmark-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine64 locales
          python3-yaml python3-jsonschema clang libclang-rt-14-dev
          osslsigncode openssl libssl-dev zip unzip)
if [[ "${1:-}" == --pictures ]]; then
  PACKAGES+=(xvfb imagemagick fonts-ipafont-gothic)
fi
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]} (3 to 6 min for all of them)"
  export DEBIAN_FRONTEND=noninteractive
  log=$(mktemp)
  if ! { apt-get update -qq && apt-get install -y -qq -o Dpkg::Use-Pty=0 "${missing[@]}"; } \
      >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "setup: installing packages failed" >&2
    exit 1
  fi
  rm -f "$log"
fi

# Wine takes the UI language and ANSI code page from LC_ALL; the locale must
# exist in glibc or Wine silently falls back to English (US). Each is made as
# a folder of its own, not into the locale archive: a process that looked at
# the archive before it held the locale (the calling script's shell) never
# looks again, and would warn when it switches to the locale, but it does
# look for folders.
for l in ja_JP en_GB en_US de_DE; do
  if ! locale -a 2>/dev/null | grep -qix "$l.utf-\?8"; then
    echo "setup: generating locale $l.UTF-8"
    localedef --no-archive -i "$l" -f UTF-8 "$l.UTF-8" 2>/dev/null ||
      localedef --no-archive -i "$l" -f UTF-8 "$l.UTF-8" || true
  fi
done

"$ROOT/scripts/wine-prefix.sh"
