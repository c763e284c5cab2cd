#!/usr/bin/env bash
# Exit 0 when a package the build or the tests need is missing (the list is
# scripts/packages.sh); with --main, only what the main job (scripts/run.sh)
# needs; with --main-x86_64, what it needs for 64-bit Windows too.
here=$(cd "$(dirname "$0")" && pwd)
. "$here/packages.sh"
packages_of "${1:-}" || { echo "usage: needs-setup.sh [--main | --main-x86_64]" >&2; exit 2; }
[ -n "$(missing_packages "${packages[@]}")" ] && exit 0
exit 1
