# The Debian 12 packages building and testing need: the one list that
# scripts/setup.sh installs from and scripts/needs-setup.sh checks. Sourced.

# What building the module and the host tools and running meterhost need.
main_packages=(
  cmake make
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  mingw-w64-tools libwine-dev
  wine wine32 libwine:i386
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
)
# What the main job adds for 64-bit Windows (scripts/run.sh --arch x86_64):
# the x86_64 compilers, 64-bit Wine (its loader and server) and the
# GStreamer plugins its WAVE Parser runs on.
main64_packages=(
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine64 libwine:amd64
  gstreamer1.0-plugins-base:amd64 gstreamer1.0-plugins-good:amd64
)
# What only the tests need (scripts/test.sh).
test_packages=(
  git
  xvfb xauth x11-apps imagemagick
  googletest
  clang lld libclang-rt-14-dev
  # The host's i386 C library headers, as any multilib toolchain brings
  # them: the cross builds must not see them, and with them here a build
  # that did would fail.
  libc6-dev-i386
  python3
  sox
  # The loudness reference of the graph tests and meterhost's figures.
  ffmpeg
  # The loudness reference the native core is checked against, and its
  # 32-bit build with the 32-bit C++ library, for the loudness benchmark's
  # native i686 run.
  libebur128-dev libebur128-dev:i386 lib32stdc++-12-dev
)

# packages_of [--main | --main-x86_64]: sets `packages` to the set named
# (no argument: everything); fails on any other argument.
packages_of() {
  case "${1:-}" in
    --main) packages=("${main_packages[@]}") ;;
    --main-x86_64) packages=("${main_packages[@]}" "${main64_packages[@]}") ;;
    '') packages=("${main_packages[@]}" "${main64_packages[@]}" "${test_packages[@]}") ;;
    *) return 1 ;;
  esac
}

# missing_packages NAME...: prints, one a line, those of NAME not installed.
missing_packages() {
  local p
  for p in "$@"; do
    dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q 'install ok installed' || echo "$p"
  done
}
