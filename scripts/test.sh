#!/usr/bin/env bash
# Sets up what is missing, builds everything with warnings as errors and the
# undefined-behaviour sanitizer, and runs every test under Wine on a virtual
# X display, for 32-bit and for 64-bit Windows; clang builds everything too.
# Before that, the platform-neutral meter core is built natively with Clang
# under the address and undefined-behaviour sanitizers, its unit tests run
# there and each of its fuzzers runs for TRV7_FUZZ_SECONDS (default: 30,
# set in cmake/NativeCore.cmake); and once more under the thread sanitizer,
# its unit tests only.
# Extra arguments go to every ctest run (for example -R meter).
#   TRV7_ARCH=i686|x86_64   only that architecture (default: both)
# Every stage runs, whatever became of the others, except the tests of a
# build that failed; at the end one line per stage says how it went, and the
# command fails if any stage did.
set -uo pipefail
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

# stage NAME COMMAND...: runs COMMAND as the stage NAME and records how it went.
# The results are kept in order, for the summary.
stages=()
declare -A result=()
stage() {
  local name=$1; shift
  stages+=("$name")
  echo "test.sh: $name"
  if "$@"; then result[$name]=passed; else result[$name]=failed; fi
}
# after BUILD NAME COMMAND...: the stage NAME, which needs the stage BUILD.
after() {
  local needed=$1 name=$2; shift 2
  if [ "${result[$needed]}" = passed ]; then
    stage "$name" "$@"
  else
    stages+=("$name")
    result[$name]="not run ($needed failed)"
  fi
}

# The fuzzing time: TRV7_FUZZ_SECONDS when given, else the build's default.
fuzz_seconds=-UTRV7_FUZZ_SECONDS
[ -z "${TRV7_FUZZ_SECONDS:-}" ] || fuzz_seconds=-DTRV7_FUZZ_SECONDS=$TRV7_FUZZ_SECONDS
stage "native build" env TRV7_JOBS="$jobs" "$here/build-native.sh" "$build-native" -DTRV7_BUILD_TESTS=ON \
  -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON "$fuzz_seconds"
native_tests() { local dir=$1; shift; (cd "$dir" && ctest --output-on-failure -j "$jobs" "$@"); }
after "native build" "native tests" native_tests "$build-native" "$@"
# The core's unit tests once more under the thread sanitizer, in a tree of
# their own (it cannot be combined with the address sanitizer); no fuzzers.
stage "native tsan build" env TRV7_JOBS="$jobs" "$here/build-native.sh" "$build-native-tsan" \
  -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE_THREAD=ON
after "native tsan build" "native tsan tests" native_tests "$build-native-tsan" "$@"

# The 64-bit tree also runs the i686 build's module and meterhost beside its
# own (the WOW64 test; skipped while the i686 build is missing).
declare -A extra=([i686]= [x86_64]=-DTRV7_PEER_I686_BIN=$build/bin)
for arch in "${arches[@]}"; do
  stage "$arch build" env TRV7_TOOLCHAIN=toolchain-$arch-mingw.cmake "$here/build.sh" "${tree[$arch]}" \
    -DTRV7_BUILD_TESTS=ON -DTRV7_WARNINGS_AS_ERRORS=ON -DTRV7_SANITIZE=ON ${extra[$arch]}
done
# The second compiler: clang (with lld) builds the module, the tools, the
# tests and the benchmarks (which the test trees leave out: they are built
# without the sanitizer) for each architecture, warnings as errors. These
# builds are not run; only their programs' imports are checked.
for arch in "${arches[@]}"; do
  stage "$arch clang build" env TRV7_TOOLCHAIN=toolchain-$arch-mingw-clang.cmake "$here/build.sh" \
    "$build-clang-$arch" -DTRV7_BUILD_TESTS=ON -DTRV7_BUILD_BENCH=ON -DTRV7_WARNINGS_AS_ERRORS=ON
done
imports() { (cd "$1" && ctest --output-on-failure -j "$jobs" -L imports); }
for arch in "${arches[@]}"; do
  after "$arch clang build" "$arch clang imports" imports "$build-clang-$arch"
done

# A test program that hangs under Wine until its time-out is run once more
# (ctest prints the time-out above the second run): one hang in some forty
# runs of the meter's concurrency tests was seen and not yet explained. A
# test that fails, or hangs twice, fails the stage.
windows_tests() {
  local dir=$1; shift
  (cd "$dir" && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j "$jobs" \
     --repeat after-timeout:2 "$@")
}
for arch in "${arches[@]}"; do
  after "$arch build" "$arch tests" windows_tests "${tree[$arch]}" "$@"
done

status=0
for name in "${stages[@]}"; do
  echo "test.sh: $name: ${result[$name]}"
  [ "${result[$name]}" = passed ] || status=1
done
if [ "$status" -ne 0 ]; then
  echo "test.sh: a stage failed" >&2
  exit 1
fi
echo "test.sh: every stage passed for ${arches[*]}"
