#!/usr/bin/env bash
# Pictures of the tool's boxes for the README, as a user sees them: the real
# kvrPatch.exe applies the demo's sample patch to the sample product under a
# virtual X display with Wine's own X11 graphics driver (not the null driver
# of the tests) and a Japanese font from Debian, and each box is photographed
# while the box robot holds it: the confirmation, the success box and the
# product-still-running box, for an English and for a Japanese user.
#
#   scripts/screenshots.sh     writes docs/images/{en,ja}-{confirm,success,running}.png
#
# Needs no display of its own; not part of the test command.
set -euo pipefail
ROOT=$(cd "$(dirname "$0")/.." && pwd)
cd "$ROOT"
source scripts/steps.sh
source scripts/demo-sample.sh
export LC_ALL=C.UTF-8
unset LANG LANGUAGE DISPLAY

NATIVE_BUILD=$ROOT/build/native
WINDOWS_BUILD=$ROOT/build/windows
WORK=$ROOT/build/pictures
IMAGES=$ROOT/docs/images
PREFIX=$ROOT/build/wineprefix-pictures
WINE=/usr/lib/wine/wine64
windows_path() { printf 'Z:%s' "${1//\//\\}"; }

step "Setting up: packages, with a virtual display, an image tool and a Japanese font (a few minutes the first time)"
scripts/setup.sh --pictures
step "Building kvrPack, kvrPatch.exe, the product stand-in and the box robot (about 3 min the first time)"
quietly "$WORK/build.log" cmake --preset native
quietly "$WORK/build.log" cmake --build "$NATIVE_BUILD" --target kvrPack
quietly "$WORK/build.log" cmake --preset windows
quietly "$WORK/build.log" cmake --build "$WINDOWS_BUILD" --target kvrPatch product_standin box_presser

step "Starting a virtual display"
mkdir -p "$WORK"
# Xvfb picks a free display and writes its number once it accepts clients.
rm -f "$WORK/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$WORK/display" 2>"$WORK/xvfb.log" &
XVFB=$!
trap 'kill "$XVFB" 2>/dev/null || true' EXIT
for _ in $(seq 300); do [[ -s "$WORK/display" ]] && break; sleep 0.1; done
[[ -s "$WORK/display" ]] || { echo "the virtual display did not start" >&2; exit 1; }
DISPLAY=:$(cat "$WORK/display")
export DISPLAY

export WINEPREFIX=$PREFIX WINEDEBUG=-all
step "Preparing the pictures' Wine prefix with its X11 driver (about 20 s the first time)"
if [[ ! -f "$WINEPREFIX/.kvr-pictures-ready" ]]; then
  mkdir -p "$WINEPREFIX"
  # No display yet: wineboot would offer to install components in windows.
  env -u DISPLAY WINEDLLOVERRIDES="mscoree,mshtml=" "$WINE" wineboot -i >/dev/null 2>&1 || true
  # Wine draws the frames and captions itself: there is no window manager.
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Decorated /d N /f >/dev/null
  "$WINE" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null
  # Wine's own fonts for the frames and texts (the caption buttons are
  # symbols of Marlett): this Wine does not find them where Debian puts them.
  cp /usr/share/wine/fonts/{marlett,tahoma,tahomabd}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
  # A Japanese user's boxes ask for these fonts (through the dialog font's
  # links); without a mapping to the Debian font their texts show as boxes.
  for font in "MS UI Gothic" "MS Gothic" "MS PGothic"; do
    "$WINE" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v "$font" /d "IPAPGothic" /f \
      >/dev/null
  done
  /usr/lib/wine/wineserver -w
  touch "$WINEPREFIX/.kvr-pictures-ready"
fi
/usr/lib/wine/wineserver -p
trap 'kill "$STANDIN" 2>/dev/null || true; /usr/lib/wine/wineserver -k 2>/dev/null || true;
      kill "$XVFB" 2>/dev/null || true' EXIT
STANDIN=

PACK=$NATIVE_BUILD/bin/kvrPack
PATCH=$WORK/patch
HOLD=$WORK/hold
build_sample_patch "$PACK" "$WINDOWS_BUILD/bin/kvrPatch.exe" "$PATCH" >/dev/null

# One interactive run of the tool: each box NAME in turn is photographed into
# docs/images/NAME.png ("-": not photographed), then pressed by the robot.
shoot_run() {
  local n=0 name left top right bottom
  rm -rf "$HOLD"
  mkdir -p "$HOLD"
  "$WINE" "$WINDOWS_BUILD/bin/box_presser.exe" --hold "$(windows_path "$HOLD")" \
    "$(windows_path "$PATCH/kvrPatch.exe")" >"$WORK/presser.out" 2>&1 &
  local presser=$!
  for name in "$@"; do
    n=$((n + 1))
    for _ in $(seq 600); do [[ -e "$HOLD/box$n.rect" ]] && break; sleep 0.1; done
    [[ -e "$HOLD/box$n.rect" ]] || { cat "$WORK/presser.out" >&2; return 1; }
    if [[ "$name" != - ]]; then
      read -r left top right bottom <"$HOLD/box$n.rect"
      import -window root -crop "$((right - left))x$((bottom - top))+$left+$top" +repage \
        -strip "$IMAGES/$name.png"
      echo "  docs/images/$name.png"
    fi
    touch "$HOLD/box$n.taken"
  done
  wait "$presser" || true
}

mkdir -p "$IMAGES"
for language in en ja; do
  case $language in
    en) locale=en_US.UTF-8 who="an English user" ;;
    ja) locale=ja_JP.UTF-8 who="a Japanese user" ;;
  esac
  export LC_ALL=$locale LANG=$locale
  step "The boxes of $who (about 30 s)"
  install_sample_product "$PACK"
  start_sample_product "$WINDOWS_BUILD/bin/product_standin.exe" quit "$WORK/standin.ready"
  shoot_run "$language-confirm" "$language-success"
  # The product ignores the request to quit: the tool gives up after 10 s.
  install_sample_product "$PACK"
  start_sample_product "$WINDOWS_BUILD/bin/product_standin.exe" ignore "$WORK/standin.ready"
  shoot_run - "$language-running"
  kill "$STANDIN" 2>/dev/null || true
  wait "$STANDIN" 2>/dev/null || true
done
