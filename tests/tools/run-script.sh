#!/usr/bin/env bash
# run-script.sh RUN_SH BUILD_DIR [--arch x86_64]: scripts/run.sh as a user
# runs it, in a build tree of its own: meterhost's options before or after
# the file, standard output for meterhost's results alone, standard error
# without GStreamer's noise, help without a file, and Ctrl+C on the whole
# process group (as a terminal sends it) still ending with the summary.
set -uo pipefail
run_sh=$1
export TRV7_BUILD_DIR=$2
shift 2
arch=("$@")
export TRV7_JOBS=${TRV7_JOBS:-4}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
show() {
  echo "--- standard output:"; head -n 20 "$work/out"
  echo "--- standard error:"; cat "$work/err"
}

sox -n -r 8000 -b 16 -c 2 "$work/tone.wav" synth 1 sine 440 vol 0.5 || { echo "sox failed" >&2; exit 1; }
# Twelve channels in a plain (not extensible) header: Wine's WAVE Parser
# offers no media type for it.
sox -n -r 8000 -b 16 -c 12 -t wavpcm "$work/wide.wav" synth 0.2 sine 440 || { echo "sox failed" >&2; exit 1; }
sox -n -r 8000 -b 16 -c 2 "$work/long.wav" synth 6 sine 440 || { echo "sox failed" >&2; exit 1; }
header=start,end,ch1_mean_dbfs,ch1_rms_dbfs,ch1_peak_dbfs,ch1_clipped,ch2_mean_dbfs,ch2_rms_dbfs,ch2_peak_dbfs,ch2_clipped

# Options before the file, the CSV to standard output: it alone there
# (the first run also builds the tree and makes its prefix).
bash "$run_sh" "${arch[@]}" --fast --csv - "$work/tone.wav" >"$work/out" 2>"$work/err"
code=$?
rows=$(tail -n +2 "$work/out" | grep -cvE '^[0-9]+\.[0-9]{7},[0-9]+\.[0-9]{7}(,-?[0-9]+\.[0-9]{2},-?[0-9]+\.[0-9]{2},-?[0-9]+\.[0-9]{2},[0-9]+){2}'$'\r''?$')
if [ "$code" -ne 0 ]; then
  fail "options before the file: exit status $code"; show
elif [ "$(head -n 1 "$work/out" | tr -d '\r')" != "$header" ] || [ "$rows" -ne 0 ]; then
  fail "--csv -: standard output holds more than the CSV"; show
elif ! grep -q '^building ' "$work/err" || ! grep -q '^summary: 8000 frames' "$work/err"; then
  fail "--csv -: run.sh's own line or the summary missing on standard error"; show
fi

# The JSON summary to standard output: it parses and says what the text
# summary on standard error says.
bash "$run_sh" "${arch[@]}" "$work/tone.wav" --json - --fast >"$work/out" 2>"$work/err"
code=$?
if [ "$code" -ne 0 ]; then
  fail "--json -: exit status $code"; show
elif ! python3 - "$work/out" "$work/err" <<'PY'
import json, re, sys
doc = json.load(open(sys.argv[1], encoding="utf-8"))
summary = open(sys.argv[2], encoding="utf-8").read()
frames = int(re.search(r"^summary: (\d+) frames", summary, re.M).group(1))
lines = re.findall(r"^  ch (\d+): mean (\S+) dBFS, RMS (\S+) dBFS, peak (\S+) dBFS, (\d+) clipped", summary, re.M)
figure = lambda text: None if text == "-inf" else float(text)
assert doc["frames"] == frames == 8000, (doc["frames"], frames)
assert doc["format"]["channels"] == 2 and doc["format"]["rate"] == 8000 and doc["format"]["bits"] == 16, doc["format"]
assert len(doc["channels"]) == len(lines) == 2
for channel, (number, mean, rms, peak, clipped) in zip(doc["channels"], lines):
    assert channel["channel"] == int(number)
    assert (channel["mean_dbfs"], channel["rms_dbfs"], channel["peak_dbfs"], channel["clipped"]) == \
        (figure(mean), figure(rms), figure(peak), int(clipped)), (channel, mean, rms, peak, clipped)
PY
then
  fail "--json -: not JSON, or not the summary's figures"; show
fi

# A file the WAVE Parser refuses: meterhost's message, and neither
# GStreamer's lines nor the empty lines GLib puts before them.
bash "$run_sh" "${arch[@]}" --fast "$work/wide.wav" >"$work/out" 2>"$work/err"
code=$?
if [ "$code" -ne 3 ]; then
  fail "12 channels, plain header: exit status $code, not 3"; show
elif ! grep -q '^meterhost: ' "$work/err" || grep -qE '^$|GStreamer|GLib' "$work/err" ||
     [ -s "$work/out" ]; then
  fail "12 channels: noise on standard error, or output on standard output"; show
fi

# Help wins wherever it stands, and needs no file: no sweep is played.
bash "$run_sh" "${arch[@]}" --bogus --help >"$work/out" 2>"$work/err"
code=$?
if [ "$code" -ne 0 ] || ! head -n 1 "$work/out" | grep -q '^usage: meterhost' || grep -q '^playing' "$work/err"; then
  fail "--bogus --help: exit status $code, no usage, or the sweep played"; show
fi

# Ctrl+C reaches every process of the terminal's foreground group: run.sh,
# its filter of standard error and meterhost. The summary still comes.
# A background job of this script starts with SIGINT ignored, which a
# terminal's foreground job does not: run.sh gets the default back, in a
# process group of its own.
python3 -c 'import os, signal, sys
signal.signal(signal.SIGINT, signal.SIG_DFL)
os.setsid()
os.execvp(sys.argv[1], sys.argv[1:])' bash "$run_sh" "${arch[@]}" --csv - "$work/long.wav" >"$work/out" 2>"$work/err" &
runner=$!
for _ in $(seq 300); do
  grep -q "in real time" "$work/err" && break
  sleep 0.1
done
if ! grep -q "in real time" "$work/err"; then
  fail "Ctrl+C: meterhost did not start playing"; show
  kill -KILL -- "-$runner" 2>/dev/null
else
  sleep 1
  kill -INT -- "-$runner"
  for _ in $(seq 300); do
    kill -0 "$runner" 2>/dev/null || break
    sleep 0.1
  done
  if kill -0 "$runner" 2>/dev/null; then
    fail "Ctrl+C: run.sh does not end"
    kill -KILL -- "-$runner" 2>/dev/null
  fi
fi
wait "$runner"
code=$?
if [ "$code" -ne 130 ]; then
  fail "Ctrl+C: exit status $code, not 130"; show
elif ! grep -q '^meterhost: stopped by Ctrl+C' "$work/err" || ! grep -q '^summary: [1-9][0-9]* frames' "$work/err" ||
     ! grep -q '^  ch 2: mean' "$work/err" || [ "$(head -n 1 "$work/out" | tr -d '\r')" != "$header" ]; then
  fail "Ctrl+C: no summary after it, or not the CSV alone on standard output"; show
fi

[ "$failures" -eq 0 ] || exit 1
echo "run.sh: all checks passed"
