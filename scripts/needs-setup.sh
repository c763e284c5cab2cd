#!/usr/bin/env bash
# Exit 0 when a tool the build or the tests need is missing.
for tool in cmake i686-w64-mingw32-g++-posix i686-w64-mingw32-windres wine wineserver xvfb-run; do
  command -v "$tool" >/dev/null 2>&1 || exit 0
done
[ -f /usr/src/googletest/CMakeLists.txt ] || exit 0
[ -f /usr/lib/i386-linux-gnu/gstreamer-1.0/libgstwavparse.so ] || exit 0
exit 1
