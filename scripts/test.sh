#!/usr/bin/env bash
# Sets up what is missing, builds everything with warnings as errors and the
# undefined-behaviour sanitizer, and runs every test under Wine on a virtual
# X display, for 32-bit and for 64-bit Windows; clang builds everything too.
# Before that, the platform-neutral meter core is built natively with Clang
# under the address and undefined-behaviour sanitizers, its unit tests run
# there and each of its fuzzers runs for TRV7_FUZZ_SECONDS (30).
# Extra arguments go to every ctest run (for example -R meter).
#   TRV7_ARCH=i686|x86_64   only that architecture (default: both)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$here")
build=${TRV7_BUILD_DIR:-$root/build/test}
jobs=${TRV7_JOBS:-$(( $(nproc) > 8 ? 8 : $(nproc) ))}

# Each architecture has its own build tree, and in it its own Wine prefix:
# build/test (i686, a win32 prefix) and build/test-x64 (x86_64, a win64 one).
declare -A tree=([i686]=$build [x86_64]=$build-x64)
case "${TRV7_ARCH:-both}" in
  both) arches=(i686 x86_64) ;;
  i686|x86_64) arches=("$TRV7_ARCH") ;;
  *) echo "test.sh: TRV7_ARCH is i686 or x86_64, not '$TRV7_ARCH'" >&2; exit 1 ;;
esac

TRV7_JOBS=$jobs "$here/build-native.sh" "$build-native" -DTRV7_BUILD_TESTS=ON \
  -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON -DTRV7_FUZZ_SECONDS="${TRV7_FUZZ_SECONDS:-30}"
(cd "$build-native" && ctest --output-on-failure -j "$jobs" "$@")

# The 64-bit tree also runs the i686 build's module and meterhost beside its
# own (the WOW64 test; skipped while the i686 build is missing).
declare -A extra=([i686]= [x86_64]=-DTRV7_PEER_I686_BIN=$build/bin)
for arch in "${arches[@]}"; do
  TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake "$here/build.sh" "${tree[$arch]}" \
    -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON ${extra[$arch]}
done
# The second compiler: clang (with lld) builds the module, the tools and the
# tests for each architecture, warnings as errors. These builds are not run.
for arch in "${arches[@]}"; do
  TRV7_TOOLCHAIN=toolchain-$arch-mingw-clang.cmake "$here/build.sh" "$build-clang-$arch" \
    -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON
done

failed=()
for arch in "${arches[@]}"; do
  echo "test.sh: $arch tests in ${tree[$arch]}"
  (cd "${tree[$arch]}" &&
   xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" "$@") ||
    failed+=("$arch")
done
if [ "${#failed[@]}" -gt 0 ]; then
  echo "test.sh: tests failed for ${failed[*]}" >&2
  exit 1
fi
echo "test.sh: all tests passed for ${arches[*]}"
