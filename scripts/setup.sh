#!/usr/bin/env bash
# Installs what building and testing need on Debian 12 (the list is
# scripts/packages.sh), and only what is missing. Safe to run again; must
# run as root.
#   setup.sh                everything: the main job's sets and the tests' set
#   setup.sh --main         the main job's set only (scripts/run.sh)
#   setup.sh --main-x86_64  the main job's sets for 32- and 64-bit Windows
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"
packages_of "${1:-}" || { echo "usage: setup.sh [--main | --main-x86_64]" >&2; exit 1; }

if [ "$(id -u)" -ne 0 ]; then
  echo "setup.sh: must run as root (it installs Debian packages)" >&2
  exit 1
fi

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
  need_update=1
fi

mapfile -t missing < <(missing_packages "${packages[@]}")

if [ "${#missing[@]}" -gt 0 ] || [ -n "${need_update:-}" ]; then
  apt-get update -qq
fi
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup.sh: installing ${missing[*]}"
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
echo "setup.sh: everything is installed"
