#!/usr/bin/env bash
# Exit 0 when a tool the build or the tests need is missing.
for tool in cmake i686-w64-mingw32-g++-posix i686-w64-mingw32-windres x86_64-w64-mingw32-g++-posix i686-w64-mingw32-widl x86_64-w64-mingw32-widl clang ld.lld wine wineserver xvfb-run xauth python3; do
  command -v "$tool" >/dev/null 2>&1 || exit 0
done
[ -f /usr/src/googletest/CMakeLists.txt ] || exit 0
[ -f /usr/include/wine/wine/windows/unknwn.idl ] || exit 0
[ -f /usr/lib/i386-linux-gnu/gstreamer-1.0/libgstwavparse.so ] || exit 0
# 64-bit Wine and its GStreamer.
[ -x /usr/lib/wine/wine64 ] || exit 0
[ -x /usr/lib/wine/wineserver64 ] || exit 0
[ -f /usr/lib/x86_64-linux-gnu/gstreamer-1.0/libgstwavparse.so ] || exit 0
# A `convert` on PATH may be a stand-in; the tests need ImageMagick's.
dpkg-query -W -f='${Status}' imagemagick 2>/dev/null | grep -q 'install ok installed' || exit 0
exit 1
