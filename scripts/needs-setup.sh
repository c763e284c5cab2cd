#!/usr/bin/env bash
# Exit 0 when a tool the build or the tests need is missing; with --main,
# only what the main job (scripts/run.sh) needs; with --main-x86_64, what it
# needs for 64-bit Windows too.
for tool in cmake i686-w64-mingw32-g++-posix i686-w64-mingw32-windres i686-w64-mingw32-widl wine wineserver; do
  command -v "$tool" >/dev/null 2>&1 || exit 0
done
[ -f /usr/lib/i386-linux-gnu/gstreamer-1.0/libgstwavparse.so ] || exit 0
[ -f /usr/include/wine/wine/windows/unknwn.idl ] || exit 0
[ "${1:-}" = --main ] && exit 1
# The 64-bit Windows build, 64-bit Wine and its GStreamer.
for tool in x86_64-w64-mingw32-g++-posix x86_64-w64-mingw32-widl; do
  command -v "$tool" >/dev/null 2>&1 || exit 0
done
[ -x /usr/lib/wine/wine64 ] || exit 0
[ -x /usr/lib/wine/wineserver64 ] || exit 0
[ -f /usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstwavparse.so ] || exit 0
[ "${1:-}" = --main-x86_64 ] && exit 1
for tool in clang clang++ ld.lld xvfb-run xauth python3 sox; do
  command -v "$tool" >/dev/null 2>&1 || exit 0
done
[ -f /usr/src/googletest/CMakeLists.txt ] || exit 0
# libFuzzer and the sanitizer runtimes for the native core build.
compgen -G '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a' >/dev/null || exit 0
# Host headers the cross builds must not see (scripts/setup.sh says why).
dpkg-query -W -f='${Status}' libc6-dev-i386 2>/dev/null | grep -q 'install ok installed' || exit 0
# A `convert` on PATH may be a stand-in; the tests need ImageMagick's.
dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q 'install ok installed' || exit 0
exit 1
