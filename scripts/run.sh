#!/usr/bin/env bash
# The main job: set up what is missing, build the module and the host tools,
# and show the meter at work. meterhost plays a generated stereo sweep, or
# the WAV file given, through the filter loaded straight from the built
# module (no registration), in a private Wine prefix inside the build tree.
#   bash scripts/run.sh [--arch i686|x86_64] [FILE.wav] [meterhost options, e.g. --fast --csv levels.csv]
# --arch x86_64 runs the 64-bit module in the 64-bit meterhost, in its own
# build tree (build/release-x64) and a win64 prefix; the default is 32-bit
# (build/release, a win32 prefix). The set-up and build output goes to a log
# file in the build tree; the exit status is meterhost's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

arch=i686
case "${1:-}" in
  --arch) arch=${2:-}; shift; [ $# -eq 0 ] || shift ;;
  --arch=*) arch=${1#--arch=}; shift ;;
esac
case "$arch" in
  i686) build=${TRV7_BUILD_DIR:-$root/build/release}; winearch=win32; setup=main ;;
  x86_64) build=${TRV7_BUILD_DIR:-$root/build/release}-x64; winearch=win64; setup=main-x86_64 ;;
  *) echo "run.sh: --arch takes i686 or x86_64, not '$arch'" >&2; exit 1 ;;
esac

input=
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then
  input=$(realpath -m -- "$1")
  shift
fi

mkdir -p "$build"
# Runs at the same time share the build tree and the prefix: one at a time
# builds, makes the prefix and the sample; the playing runs side by side.
exec 9>"$build/.run.lock"
flock 9

log=$build/run-build.log
echo "building $build (set-up and build output: $log)"
if ! TRV7_SETUP=$setup TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake \
     "$here/build.sh" "$build" -DTRV7_BUILD_TESTS=OFF >"$log" 2>&1; then
  echo "run.sh: the build failed; the end of $log:" >&2
  tail -n 30 "$log" >&2
  exit 1
fi
bin=$build/bin

export WINEPREFIX=$build/wineprefix
export WINEARCH=$winearch
export WINEDEBUG=-all
# GStreamer, under Wine's WAVE Parser, keeps its own debug log quiet.
export GST_DEBUG=0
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
# Wine's service processes outlive the program that starts them and would
# hold its output open: start them here, on no output at all, and let the
# server linger a little so that they stay for the program. Nothing stops
# the server: another run may be using it; it ends by itself once idle.
"$wineserver" -p10 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Help and version need no file.
for arg in "$@"; do
  case $arg in -h|--help|--version) input=none ;; esac
done
if [ -z "$input" ]; then
  input=$build/sample-sweep.wav
  if [ ! -f "$input" ]; then
    wine "$bin/makewav.exe" "$(winepath -w "$input.part")" --sweep --seconds 6 >/dev/null
    mv "$input.part" "$input"
  fi
  echo "playing $input (a 6 s stereo sweep)"
fi
flock -u 9

# Only meterhost's own messages: lines GStreamer's libraries print on
# standard error are dropped.
status=0
file=()
[ "$input" = none ] || file=("$(winepath -w "$input")")
wine "$bin/meterhost.exe" "${file[@]}" --module "$(winepath -w "$bin/TRV7AudioLevelMeter.ax")" "$@" \
     2> >(grep -v --line-buffered -E '(GStreamer|GLib|GLib-GObject)-(WARNING|CRITICAL)|^[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]+ ' >&2) ||
  status=$?
# The filter above ends with its input; let it write what it has.
wait
exit $status
