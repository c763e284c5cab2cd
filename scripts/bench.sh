#!/usr/bin/env bash
# bench.sh [--arch i686|x86_64] PROGRAM [ARGS...]: builds the benchmarks in
# a tree of their own, as the module ships (no sanitizer; build/bench, or
# build/bench-x64 for x86_64, each with its own Wine prefix), and runs
# PROGRAM there under Wine: meter_bench, byteops_bench or graph_bench
# (graph_bench [ROUNDS] [queries]). bench/README.md has what they measure.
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
  meter_bench|byteops_bench|graph_bench) ;;
  *) echo "bench.sh: no benchmark '$program' (meter_bench, byteops_bench, graph_bench)" >&2; exit 1 ;;
esac
TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake "$here/build.sh" "$build" \
  -DTRV7_BUILD_TESTS=OFF -DTRV7_BUILD_BENCH=ON -DTRV7_SANITIZE=OFF >&2
[ -f "$build/wineprefix/system.reg" ] || "$build/wine-run.sh" --create-prefix >&2
status=0
(cd "$build/bin" && "$build/wine-run.sh" "$program.exe" "$@") || status=$?
"$build/wine-run.sh" --stop-server
exit $status
