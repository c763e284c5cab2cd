#!/usr/bin/env bash
# Sets up what is missing, builds everything with warnings as errors and the
# undefined-behaviour sanitizer, and runs every test under Wine on a virtual
# X display. Before that, the platform-neutral meter core is built natively
# with Clang under the address and undefined-behaviour sanitizers, its unit
# tests run there and each of its fuzzers runs for TRV7_FUZZ_SECONDS (30).
# Extra arguments go to both ctest runs (for example -R meter).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TRV7_BUILD_DIR:-$root/build/test}
jobs=${TRV7_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}
TRV7_JOBS=$jobs "$here/build-native.sh" "$build-native" -DTRV7_BUILD_TESTS=ON \
  -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON -DTRV7_FUZZ_SECONDS="${TRV7_FUZZ_SECONDS:-30}"
(cd "$build-native" && ctest --output-on-failure -j "$jobs" "$@")
"$here/build.sh" "$build" -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON
# The 64-bit module is not run here (the bench is 32-bit), but it must keep
# building without a warning.
TRV7_TOOLCHAIN=toolchain-x86_64-mingw.cmake "$here/build.sh" "$build-x64" \
  -DTRV7_BUILD_TESTS=OFF -DTRV7_WARNINGS_AS_ERRORS=ON
# The second compiler: clang (with lld) builds the module, the tools and the
# tests for both architectures, warnings as errors. These builds are not run.
for arch in i686 x86_64; do
  TRV7_TOOLCHAIN=toolchain-$arch-mingw-clang.cmake "$here/build.sh" "$build-clang-$arch" \
    -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON
done
cd "$build"
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
