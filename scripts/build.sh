#!/usr/bin/env bash
# build.sh BUILD_DIR [cmake options...]: set up when tools are missing,
# configure for 32-bit Windows and build. TRV7_TOOLCHAIN picks another
# toolchain file under cmake/ (toolchain-x86_64-mingw.cmake for 64-bit).
# TRV7_SETUP=main (or main-x86_64) sets up only what the main job needs.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:?build directory}; shift
setup_set=()
case "${TRV7_SETUP:-}" in
  main|main-x86_64) setup_set=(--$TRV7_SETUP) ;;
esac
if "$here/needs-setup.sh" "${setup_set[@]}"; then
  bash "$here/setup.sh" "${setup_set[@]}"
fi
cmake -S "$root" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/${TRV7_TOOLCHAIN:-toolchain-i686-mingw.cmake}" \
      -DCMAKE_BUILD_TYPE=Release "$@" >/dev/null
cmake --build "$build" -j "${TRV7_JOBS:-$(nproc)}"
