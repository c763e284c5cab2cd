#!/usr/bin/env bash
# build-native.sh BUILD_DIR [--arch i686] [cmake options...]: set up when
# tools are missing, configure the native build of the meter core (its unit
# tests and fuzzers, with Debian's Clang) and build it. --arch i686 builds it
# for 32-bit x86 with cmake/toolchain-i686-linux.cmake (-m32, SSE2 floor);
# without it the build is the host's (x86_64).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:?build directory}; shift
arch=()
if [ "${1:-}" = --arch ]; then
  case "${2:-}" in
    x86_64) ;;
    i686) arch=(-DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchain-i686-linux.cmake") ;;
    *) echo "build-native.sh: --arch takes i686 or x86_64" >&2; exit 2 ;;
  esac
  shift 2
fi
if "$here/needs-setup.sh"; then
  bash "$here/setup.sh"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "${arch[@]}" "$@" >/dev/null
cmake --build "$build" -j "${TRV7_JOBS:-$(nproc)}"
