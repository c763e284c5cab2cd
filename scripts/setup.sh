#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and only what is
# missing. Safe to run again; must run as root.
#   setup.sh                everything: the main job's sets and the tests' set
#   setup.sh --main         the main job's set only (scripts/run.sh)
#   setup.sh --main-x86_64  the main job's sets for 32- and 64-bit Windows
set -euo pipefail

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
)

case "${1:-}" in
  --main) packages=("${main_packages[@]}") ;;
  --main-x86_64) packages=("${main_packages[@]}" "${main64_packages[@]}") ;;
  '') packages=("${main_packages[@]}" "${main64_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: setup.sh [--main | --main-x86_64]" >&2; exit 1 ;;
esac

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: must run as root (it installs Debian packages)" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup.sh: everything is installed"
