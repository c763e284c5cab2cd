#!/usr/bin/env bash
# Sets up what is missing, builds everything with warnings as errors and the
# undefined-behaviour sanitizer, and runs every test under Wine on a virtual
# X display. Extra arguments go to ctest (for example -R meter).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TRV7_BUILD_DIR:-$root/build/test}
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
jobs=${TRV7_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}
xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@"
