#!/usr/bin/env bash
# sox-reference.sh WINE_RUN TEST_PROGRAM
# Makes WAV files with sox at every rate from 8 kHz to 192 kHz, in every
# sample format, takes sox's own figures for each (stats: RMS and peak
# level; stat: the mean absolute value; stats' peak count for a signal that
# clips at both extremes), writes them to sox_reference.txt in the current
# folder, and runs the Windows test program that holds meterhost's summary
# against them.
set -euo pipefail
wine_run=$1
program=$2
command -v sox >/dev/null || { echo "sox is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

reference=sox_reference.txt
: >"$reference"
count=0

# add RATE BITS ENCODING CHANNELS SECONDS CLIPS SYNTH...
# CLIPS: yes for a signal that reaches both extreme codes, so that sox's
# peak count is its clipped samples; no for one that never reaches them.
add() {
  local rate=$1 bits=$2 encoding=$3 channels=$4 seconds=$5 clips=$6
  shift 6
  local file=sox_$count.wav
  count=$((count + 1))
  # An even number of frames: Wine's WAVE Parser plays nothing from a data
  # chunk of an odd number of bytes.
  local frames
  frames=$(awk -v r="$rate" -v s="$seconds" 'BEGIN { f = int(r * s); print f - f % 2 }')
  # The rate and channels on both sides: synth makes them, nothing converts.
  sox -D -r "$rate" -c "$channels" -n -r "$rate" -b "$bits" -e "$encoding" -c "$channels" "$file" \
      synth "${frames}s" "$@" 2>/dev/null
  local stats line
  stats=$(sox "$file" -n stats 2>&1)
  line="$file $channels $(soxi -s "$file") $clips"
  for ((ch = 1; ch <= channels; ch++)); do
    # stats prints an overall column first when there is more than one channel.
    local column=$((channels > 1 ? ch + 1 : 1))
    local rms peak pkcount mean
    rms=$(awk -v c="$column" '$1 == "RMS" && $2 == "lev" { print $(3 + c) }' <<<"$stats")
    peak=$(awk -v c="$column" '$1 == "Pk" && $2 == "lev" { print $(3 + c) }' <<<"$stats")
    pkcount=$(awk -v c="$column" '$1 == "Pk" && $2 == "count" { print $(2 + c) }' <<<"$stats")
    mean=$(sox "$file" -n remix "$ch" stat 2>&1 | awk '$1 == "Mean" && $2 == "norm:" { print $3 }')
    case "$pkcount" in
      *[!0-9]*|'') [ "$clips" = no ] || { echo "$file ch $ch: peak count $pkcount is not exact" >&2; exit 1; } ;;
    esac
    line="$line $mean $rms $peak ${pkcount:-0}"
  done
  echo "$line" >>"$reference"
}

# A tone and noise in every channel, well inside full scale.
mix=(sine 440 noise sine 1000 sine 3000 noise sine 60 noise sine 5000)
add 8000 8 unsigned-integer 1 2 no sine 440 vol 0.8
add 8000 16 signed-integer 2 2 no "${mix[@]}" vol 0.5
add 11025 16 signed-integer 1 2 no noise vol 0.3
add 16000 24 signed-integer 2 1.5 no "${mix[@]}" vol 0.7
add 22050 8 unsigned-integer 2 2 no "${mix[@]}" vol 0.6
add 32000 32 signed-integer 1 1.5 no sine 1234 vol 0.25
add 44100 16 signed-integer 2 20 no "${mix[@]}" vol 0.5
add 44100 32 floating-point 2 1.5 no "${mix[@]}" vol 0.9
add 48000 24 signed-integer 6 1 no "${mix[@]}" vol 0.5
add 88200 16 signed-integer 2 1 no "${mix[@]}" vol 0.05
add 96000 32 floating-point 1 1 no noise vol 0.5
add 176400 24 signed-integer 2 1 no "${mix[@]}" vol 0.5
add 192000 16 signed-integer 2 1 no "${mix[@]}" vol 0.5
add 192000 32 signed-integer 8 0.5 no "${mix[@]}" vol 0.5
# Sines just beyond full scale: clipped at both extremes near every crest.
add 8000 16 signed-integer 2 0.5 yes sine 100 sine 150 vol 1.001
add 44100 8 unsigned-integer 1 0.25 yes sine 441 vol 1.001
add 96000 24 signed-integer 2 0.1 yes sine 1000 sine 1500 vol 1.0003
add 192000 16 signed-integer 1 0.1 yes sine 1000 vol 1.0002

"$wine_run" "$program"
