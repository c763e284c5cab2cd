#!/usr/bin/env bash
# interrupt.sh WINE WINEPREFIX WINEARCH: Ctrl+C during a real-time run still prints
# the summary and ends meterhost with status 130. Wine turns SIGINT into the
# console's Ctrl+C event, as a terminal's Ctrl+C does.
set -uo pipefail
wine=$1
export WINEPREFIX=$2 WINEARCH=$3 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" GST_DEBUG=0
# A name of this run alone, so that the signal reaches no one else's program.
name=interrupt_$$
"$wine" makewav.exe "$name.wav" --seconds 6 </dev/null >/dev/null 2>&1 || { echo "makewav failed" >&2; exit 1; }
out=$(mktemp)
# Straight into a file: no pipe for Wine's service processes to hold open.
"$wine" meterhost.exe "$name.wav" --module TRV7AudioLevelMeter.ax </dev/null >"$out" 2>&1 &
runner=$!

# Playing once it has said so (its handler for Ctrl+C is in place by then).
for _ in $(seq 300); do
  grep -q "in real time" "$out" && break
  sleep 0.1
done
pid=$(pgrep -f "^meterhost.exe $name.wav" | head -n 1)
status=1
if [ -z "$pid" ] || ! grep -q "in real time" "$out"; then
  echo "meterhost did not start playing" >&2
  cat "$out"
else
  sleep 1
  kill -INT "$pid"
  wait "$runner"
  code=$?
  cat "$out"
  if [ "$code" -ne 130 ]; then
    echo "exit status $code, not 130" >&2
  elif ! grep -q "stopped by Ctrl+C" "$out" || ! grep -q "^summary: [1-9][0-9]* frames" "$out" ||
       ! grep -q "^  ch 2: mean" "$out"; then
    echo "no summary after Ctrl+C" >&2
  else
    status=0
  fi
fi
kill "$runner" 2>/dev/null
wait "$runner" 2>/dev/null
rm -f "$out" "$name.wav"
exit $status
