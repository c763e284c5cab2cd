#!/usr/bin/env bash
# fuzz.sh [SECONDS]: builds the native meter core with the address and
# undefined-behaviour sanitizers and runs each libFuzzer target for SECONDS
# (default: TRV7_FUZZ_SECONDS, else the build's default of
# cmake/NativeCore.cmake), side by side. New inputs collect in the build tree
# (fuzz-corpus/NAME); an input that fails is saved under fuzz-crashes/ and
# belongs in a regression test and in tests/fuzz/seeds/NAME.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
seconds=${1:-${TRV7_FUZZ_SECONDS:-}}
fuzz_seconds=-UTRV7_FUZZ_SECONDS
[ -z "$seconds" ] || fuzz_seconds=-DTRV7_FUZZ_SECONDS=$seconds
build=${TRV7_NATIVE_BUILD_DIR:-$root/build/native}
"$here/build-native.sh" "$build" -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON \
  -DTRV7_SANITIZE=ON "$fuzz_seconds"
cd "$build"
ctest --output-on-failure -j "${TRV7_JOBS:-$(nproc)}" -L fuzz
