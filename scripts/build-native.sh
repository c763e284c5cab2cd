#!/usr/bin/env bash
# build-native.sh BUILD_DIR [cmake options...]: set up when tools are
# missing, configure the native build of the meter core (its unit tests and
# fuzzers, with Debian's Clang) and build it.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${1:?build directory}; shift
if "$here/needs-setup.sh"; then
  bash "$here/setup.sh"
fi
CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
cmake --build "$build" -j "${TRV7_JOBS:-$(nproc)}"
