#!/usr/bin/env bash
# The main job: set up what is missing, build the module and the host tools,
# and show the meter at work. meterhost plays a generated stereo sweep, or
# the WAV file given, through the filter loaded straight from the built
# module (no registration), in a private Wine prefix inside the build tree.
#   bash scripts/run.sh [--arch i686|x86_64] [FILE.wav] [meterhost options, e.g. --fast --csv levels.csv]
# --arch x86_64 runs the 64-bit module in the 64-bit meterhost, in its own
# build tree (build/release-x64) and a win64 prefix; the default is 32-bit
# (build/release, a win32 prefix).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

arch=i686
case "${1:-}" in
  --arch) arch=${2:-}; shift; [ $# -eq 0 ] || shift ;;
  --arch=*) arch=${1#--arch=}; shift ;;
esac
case "$arch" in
  i686) build=${TRV7_BUILD_DIR:-$root/build/release}; winearch=win32 ;;
  x86_64) build=${TRV7_BUILD_DIR:-$root/build/release}-x64; winearch=win64 ;;
  *) echo "run.sh: --arch takes i686 or x86_64, not '$arch'" >&2; exit 1 ;;
esac

input=
if [ $# -gt 0 ] && [ "${1#--}" = "$1" ]; then
  input=$(realpath -m -- "$1")
  shift
fi

TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake "$here/build.sh" "$build" -DTRV7_BUILD_TESTS=OFF
bin=$build/bin
echo "built: $bin/TRV7AudioLevelMeter.ax, $bin/meterhost.exe, $bin/makewav.exe"

export WINEPREFIX=$build/wineprefix
export WINEARCH=$winearch
export WINEDEBUG=-all
# No Mono or Gecko installers; and without a sound device Wine's audio
# drivers only print errors, so they stay off (meterhost then plays into the
# Null Renderer).
WINEDLLOVERRIDES="mscoree,mshtml="
[ -d /dev/snd ] || WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winealsa.drv,winepulse.drv=d"
export WINEDLLOVERRIDES
wineserver=$(command -v wineserver || echo /usr/lib/wine/wineserver)

if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "making the Wine prefix $WINEPREFIX (once)"
  mkdir -p "$WINEPREFIX"
  wineboot -i </dev/null >/dev/null 2>&1 || { echo "run.sh: wineboot failed" >&2; exit 1; }
  "$wineserver" -w
fi
# Wine's service processes outlive the program that starts them and would keep
# a pipe on our output open: stop this prefix's server (only this one) at the end.
trap '"$wineserver" -k >/dev/null 2>&1 || true' EXIT

if [ -z "$input" ]; then
  input=$build/sample-sweep.wav
  wine "$bin/makewav.exe" "$(winepath -w "$input")" --sweep --seconds 6
  echo "generated: $input (a 6 s stereo sweep)"
fi
wine "$bin/meterhost.exe" "$(winepath -w "$input")" \
     --module "$(winepath -w "$bin/TRV7AudioLevelMeter.ax")" "$@"
