#!/usr/bin/env bash
# wine-prefix.sh PREFIX win32|win64 [WINE [WINESERVER]]: makes the private
# Wine prefix PREFIX afresh, for 32-bit or 64-bit Windows, and waits until its
# wineserver has finished. The one place that makes a prefix: scripts/run.sh
# calls it for its release tree, the test bench's wine-run.sh for its own.
# WINE and WINESERVER default to the ones on PATH. Never ~/.wine.
set -uo pipefail
prefix=${1:?prefix} arch=${2:?win32 or win64}
wine=${3:-wine}
wineserver=${4:-$(command -v wineserver || echo /usr/lib/wine/wineserver)}
case "$arch" in
  win32|win64) ;;
  *) echo "wine-prefix.sh: the architecture is win32 or win64, not '$arch'" >&2; exit 1 ;;
esac
export WINEPREFIX=$prefix WINEARCH=$arch
export WINEDEBUG=${WINEDEBUG:--all}
# No Mono or Gecko installers: nothing here needs either.
export WINEDLLOVERRIDES=${WINEDLLOVERRIDES:-mscoree,mshtml=}

"$wineserver" -k >/dev/null 2>&1 || true
"$wineserver" -w >/dev/null 2>&1 || true
rm -rf "$WINEPREFIX"
mkdir -p "$WINEPREFIX"
wineboot -i </dev/null >/dev/null 2>&1 || { echo "wine-prefix.sh: wineboot failed for $WINEPREFIX" >&2; exit 1; }
# A program that crashes must fail at once, with its backtrace in the
# output: Wine's crash dialog would wait on the display for a click.
"$wine" reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f </dev/null \
  >/dev/null 2>&1 || { echo "wine-prefix.sh: cannot turn off the crash dialog in $WINEPREFIX" >&2; exit 1; }
"$wineserver" -w
