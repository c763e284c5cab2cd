#!/usr/bin/env bash
# The main job: set up what is missing, build the module and the host tools,
# and show the meter at work. meterhost plays a generated stereo sweep, or
# the WAV file given, through the filter loaded straight from the built
# module (no registration), in a private Wine prefix inside the build tree.
#   bash scripts/run.sh [--arch i686|x86_64] [meterhost options] [FILE.wav]
# The arguments are meterhost's, in any order, as meterhost takes them; only
# --arch is run.sh's own. --arch x86_64 runs the 64-bit module in the 64-bit
# meterhost, in its own build tree (build/release-x64) and a win64 prefix;
# the default is 32-bit (build/release, a win32 prefix). The set-up and
# build output goes to a log file in the build tree; run.sh's own messages
# go to standard error, so that standard output is meterhost's alone; the
# exit status is meterhost's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")

# meterhost's command line, read as meterhost reads it, to find the input
# file among the options: --module, --csv and --json take the next argument
# as their value, "--" ends the options, "-" alone is a file name.
arch=i686
args=()
input=
input_at=
info=false
ended=false
value_next=false
while [ $# -gt 0 ]; do
  arg=$1
  shift
  if $value_next; then
    value_next=false
  elif ! $ended; then
    case $arg in
      --arch)
        [ $# -gt 0 ] || { echo "run.sh: --arch needs i686 or x86_64" >&2; exit 1; }
        arch=$1
        shift
        continue ;;
      --arch=*) arch=${arg#--arch=}; continue ;;
      --) ended=true ;;
      -h|--help|--version) info=true ;;
      --module|--csv|--json) value_next=true ;;
      -?*) ;;
      *) [ -n "$input_at" ] || { input=$arg; input_at=${#args[@]}; } ;;
    esac
  elif [ -z "$input_at" ]; then
    input=$arg
    input_at=${#args[@]}
  fi
  args+=("$arg")
done
case "$arch" in
  i686) build=${TRV7_BUILD_DIR:-$root/build/release}; winearch=win32; setup=main ;;
  x86_64) build=${TRV7_BUILD_DIR:-$root/build/release}-x64; winearch=win64; setup=main-x86_64 ;;
  *) echo "run.sh: --arch takes i686 or x86_64, not '$arch'" >&2; exit 1 ;;
esac

[ -z "$input_at" ] || input=$(realpath -m -- "$input")

mkdir -p "$build"
# Runs at the same time share the build tree and the prefix: one at a time
# builds, makes the prefix and the sample; the playing runs side by side.
exec 9>"$build/.run.lock"
flock 9

log=$build/run-build.log
echo "building $build (set-up and build output: $log)" >&2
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
  echo "making the Wine prefix $WINEPREFIX (once)" >&2
  "$here/wine-prefix.sh" "$WINEPREFIX" "$WINEARCH" wine "$wineserver" || exit 1
fi
# Wine's service processes outlive the program that starts them and would
# hold its output open: start them here, on no output at all, and let the
# server linger a little so that they stay for the program. Nothing stops
# the server: another run may be using it; it ends by itself once idle.
"$wineserver" -p10 </dev/null >/dev/null 2>&1 || true
wine cmd /c exit </dev/null >/dev/null 2>&1 || true

# Without a file (and not just for help or the version) the sweep plays.
file=()
if [ -n "$input_at" ]; then
  args[$input_at]=$(winepath -w "$input")
elif ! $info; then
  sweep=$build/sample-sweep.wav
  if [ ! -f "$sweep" ]; then
    wine "$bin/makewav.exe" "$(winepath -w "$sweep.part")" --sweep --seconds 6 </dev/null >/dev/null
    mv "$sweep.part" "$sweep"
  fi
  echo "playing $sweep (a 6 s stereo sweep)" >&2
  file=("$(winepath -w "$sweep")")
fi
flock -u 9

# Only meterhost's own messages on standard error: the lines GStreamer's
# libraries print there are dropped, with the empty line GLib puts before
# each. Ctrl+C reaches the whole process group: the filter ignores it, so
# that it still passes on what meterhost prints on its way out (the
# summary), and ends with its input.
stderr_filter() {
  trap '' INT
  local line blank=false
  local noise='(GStreamer|GLib|GLib-GObject)-(WARNING|CRITICAL)|^[0-9]+:[0-9]{2}:[0-9]{2}\.[0-9]+ '
  while IFS= read -r line || [ -n "$line" ]; do
    if [[ $line =~ $noise ]]; then
      blank=false
      continue
    fi
    ! $blank || printf '\n'
    blank=false
    if [ -z "$line" ]; then
      blank=true
      continue
    fi
    printf '%s\n' "$line"
  done
  ! $blank || printf '\n'
}
status=0
wine "$bin/meterhost.exe" "${file[@]}" --module "$(winepath -w "$bin/TRV7AudioLevelMeter.ax")" "${args[@]}" \
     2> >(stderr_filter >&2) || status=$?
# The filter above ends with its input; let it write what it has.
wait
exit $status
