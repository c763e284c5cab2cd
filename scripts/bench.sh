#!/usr/bin/env bash
# bench.sh [--arch i686|x86_64] PROGRAM [ARGS...]: builds the benchmarks in
# a tree of their own, as the module ships (no sanitizer; build/bench, or
# build/bench-x64 for x86_64, each with its own Wine prefix), and runs
# PROGRAM there under Wine: meter_bench, byteops_bench or graph_bench
# (graph_bench [ROUNDS] [queries]). level_bench is GStreamer's level element
# natively on the wave files meter_bench --wav writes (bench/GstLevelBench.cpp,
# built here with the native compiler). bench/README.md has what they measure.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
arch=i686
if [ "${1:-}" = --arch ]; then
  arch=${2:?--arch needs i686 or x86_64}
  shift 2
fi
case "$arch" in
  i686) build=$root/build/bench ;;
  x86_64) build=$root/build/bench-x64 ;;
  *) echo "bench.sh: --arch takes i686 or x86_64, not '$arch'" >&2; exit 1 ;;
esac
program=${1:?usage: bench.sh [--arch i686|x86_64] meter_bench|byteops_bench|graph_bench [ARGS...]}
shift
case "$program" in
  meter_bench|byteops_bench|graph_bench|level_bench) ;;
  *) echo "bench.sh: no benchmark '$program' (meter_bench, byteops_bench, graph_bench, level_bench)" >&2; exit 1 ;;
esac
TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake "$here/build.sh" "$build" \
  -DTRV7_BUILD_TESTS=OFF -DTRV7_BUILD_BENCH=ON -DTRV7_SANITIZE=OFF >&2
[ -f "$build/wineprefix/system.reg" ] || "$build/wine-run.sh" --create-prefix >&2
status=0
if [ "$program" = level_bench ]; then
  mkdir -p "$build/level"
  (cd "$build/level" && "$build/wine-run.sh" "$build/bin/meter_bench.exe" --wav > /dev/null) || status=$?
  "$build/wine-run.sh" --stop-server
  [ "$status" -eq 0 ] || exit $status
  g++ -O2 -std=c++17 -Wall -Wextra -Werror "$root/bench/GstLevelBench.cpp" -ldl -o "$build/level/level_bench"
  (cd "$build/level" && ./level_bench level-*.wav)
  exit $?
fi
(cd "$build/bin" && "$build/wine-run.sh" "$program.exe" "$@") || status=$?
"$build/wine-run.sh" --stop-server
exit $status
