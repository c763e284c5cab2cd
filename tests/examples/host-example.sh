#!/usr/bin/env bash
# host-example.sh WINE_RUN MAKEWAV HOST_EXAMPLE MODULE: plays a 2 s square
# wave of ±1000 and ±2000 through host_example and checks what it prints:
# every reading has those levels exactly, and the statistics agree.
set -euo pipefail
run=$1 makewav=$2 example=$3 module=$4
# The prefix maps drive Z: to the Unix root.
windows() { printf 'Z:%s' "${1//\//\\}"; }
wav=$PWD/host-example.wav
"$run" "$makewav" "$(windows "$wav")" --square 1000,2000 --seconds 2 >/dev/null
status=0
out=$("$run" "$example" "$(windows "$wav")" "$(windows "$module")") || status=$?
out=${out//$'\r'/}  # the program writes its lines in text mode
printf '%s\n' "$out"
rm -f "$wav"
[ "$status" -eq 0 ] || { echo "host_example ended with status $status" >&2; exit 1; }
# 20 * log10(1000 / 32768) and 20 * log10(2000 / 32768), in dBFS.
reading='^[0-9]+\.[0-9]{3} s, [0-9]+ frames: \| ch1 level 1000 rms -30\.31 peak -30\.31 dBFS clipped 0 \| ch2 level 2000 rms -24\.29 peak -24\.29 dBFS clipped 0$'
readings=$(grep -cE "$reading" <<<"$out" || true)
printed=$(grep -oE '^done: [0-9]+ readings$' <<<"$out" | grep -oE '[0-9]+' || true)
others=$(grep -vcE "$reading|^done: " <<<"$out" || true)
if [ -z "$printed" ] || [ "$readings" -lt 2 ] || [ "$readings" != "$printed" ] || [ "$others" -ne 0 ]; then
  echo "host_example: expected at least two readings of levels 1000 and 2000, all alike, and the count" >&2
  exit 1
fi
echo "host_example: $readings readings as expected"
