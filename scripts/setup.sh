#!/usr/bin/env bash
# Installs what building and testing need on Debian 12, and only what is
# missing. Safe to run again; must run as root.
set -euo pipefail

packages=(
  cmake make git
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix binutils-mingw-w64-i686 mingw-w64-i686-dev
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 mingw-w64-x86-64-dev
  wine wine32 libwine:i386
  gstreamer1.0-plugins-base:i386 gstreamer1.0-plugins-good:i386
  # 64-bit Wine (its loader and server) and the GStreamer plugins its WAVE
  # Parser runs on.
  wine64 libwine:amd64
  gstreamer1.0-plugins-base:amd64 gstreamer1.0-plugins-good:amd64
  xvfb xauth x11-apps imagemagick
  googletest
  clang lld mingw-w64-tools libwine-dev
  python3
)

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
