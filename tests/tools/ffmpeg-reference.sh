#!/usr/bin/env bash
# ffmpeg-reference.sh WINE_RUN TEST_PROGRAM
# Makes WAV files with sox (speech-like, music-like and six-channel, 5.1
# and 6.0, material at 48 kHz and 44.1 kHz, in 16-bit, 24-bit and float
# samples), takes FFmpeg's ebur128 summary of each (integrated loudness,
# loudness range, the highest true peak over the channels), writes them to
# ffmpeg_reference.txt in the current folder, and runs the Windows test
# program that holds meterhost's loudness against them.
set -euo pipefail
wine_run=$1
program=$2
for tool in sox soxi ffmpeg ffprobe; do
  command -v "$tool" >/dev/null || { echo "$tool is not installed (scripts/setup.sh installs it)" >&2; exit 1; }
done

reference=ffmpeg_reference.txt
: >"$reference"
work=$(mktemp -d ffmpeg_parts.XXXXXX)
trap 'rm -rf "$work"' EXIT

# even FILE: cuts the last frame of a file of an odd number of frames: Wine's
# WAVE Parser plays nothing from a data chunk of an odd number of bytes.
even() {
  local frames
  frames=$(soxi -s "$1")
  if ((frames % 2)); then
    sox "$1" "$work/even.wav" trim 0 "$((frames - 1))s"
    mv "$work/even.wav" "$1"
  fi
}

# mask FILE MASK: writes the extensible format's channel mask (for six
# integer channels sox writes an extensible format with 0x3F, front left,
# right, centre, LFE, back left and right): 0x60F puts the surrounds at the
# sides, 0x707 a back centre where the LFE was.
mask() {
  [ "$(od -An -tx1 -j20 -N2 "$1" | tr -d ' ')" = feff ] || { echo "$1 is not extensible" >&2; exit 1; }
  printf '%b' "\\x$(printf %02x $(($2 & 255)))\\x$(printf %02x $(($2 >> 8 & 255)))\\x00\\x00" |
    dd of="$1" bs=1 seek=40 conv=notrunc status=none
}

# summary FILE [FILTER]: FFmpeg's ebur128 summary of FILE, its true peak
# too, with FILTER before it: the lines under the one that says Summary
# (which names the filter's instance and address).
summary() {
  ffmpeg -hide_banner -nostats -nostdin -i "$1" -af "${2:+$2,}ebur128=peak=true" -f null - 2>&1 |
    sed -n '/Summary:/,$p' | tail -n +2
}

# reference FILE LAYOUT [WEIGH_AS]: FFmpeg's summary of FILE as one line,
# in which its channels weigh as they do in LAYOUT. FFmpeg names the layout
# of a file without a mask (mono, stereo, six float channels) unknown: then
# its figures must be those of the file with the layout set. With WEIGH_AS
# the figures are those of the file's channels set to that layout instead,
# for a layout FFmpeg weighs otherwise than BS.1770-4.
reference() {
  local file=$1 layout=$2 weigh_as=${3:-} seen figures integrated range peak map filter=
  seen=$(ffprobe -v error -select_streams a:0 -show_entries stream=channel_layout -of csv=p=0 "$file")
  map=$(seq -s '|' 0 $(($(soxi -c "$file") - 1)))
  figures=$(summary "$file")
  if [ "$seen" = unknown ]; then
    [ "$figures" = "$(summary "$file" "channelmap=map=$map:channel_layout=$layout")" ] ||
      { echo "$file: FFmpeg does not weigh its channels as in $layout" >&2; exit 1; }
  elif [ "$seen" != "$layout" ]; then
    echo "$file: FFmpeg reads its layout as '$seen', not '$layout'" >&2; exit 1
  fi
  if [ -n "$weigh_as" ]; then
    filter="channelmap=map=$map:channel_layout=$weigh_as"
    figures=$(summary "$file" "$filter")
  fi
  # Each figure once, under its heading: I: under integrated loudness, LRA:
  # under loudness range, Peak: under true peak.
  integrated=$(awk '$1 == "I:" && $3 == "LUFS" { print $2 }' <<<"$figures")
  range=$(awk '$1 == "LRA:" && $3 == "LU" { print $2 }' <<<"$figures")
  peak=$(awk '$1 == "Peak:" && $3 == "dBFS" { print $2 }' <<<"$figures")
  for figure in "$integrated" "$range" "$peak"; do
    [[ $figure =~ ^-?[0-9]+(\.[0-9]+)?$ ]] || { echo "$file: no figure in FFmpeg's summary:"$'\n'"$figures" >&2; exit 1; }
  done
  echo "$file $(soxi -c "$file") $integrated $range $peak" >>"$reference"
}

# speech RATE BITS ENCODING FILE: bursts of band-limited pink noise with a
# voice-like tone gliding under them, at changing levels, with pauses, 23 s.
speech() {
  local rate=$1 bits=$2 encoding=$3 file=$4 parts=() i
  local gains=(0.5 0.3 0.6 0.15 0.45 0.25 0.55 0.1 0.4 0.35 0.6 0.2)
  local pauses=(0.4 0.7 0.3 1.0 0.5 0.8 0.3 0.6 0.9 0.4 0.5 0.7)
  for ((i = 0; i < ${#gains[@]}; i++)); do
    local part=$work/speech_$i.wav low=$((110 + 20 * i)) high=$((260 - 10 * i))
    sox -D -R -r "$rate" -c 1 -n -r "$rate" -b 32 -e floating-point -c 1 "$part" \
        synth 1.3 pinknoise sinc 300-3400 synth 1.3 sine mix "$low-$high" tremolo 4.5 60 \
        fade t 0.05 1.3 0.15 vol "${gains[i]}" pad 0 "${pauses[i]}"
    parts+=("$part")
  done
  sox -D -R "${parts[@]}" -b "$bits" -e "$encoding" "$file"
  even "$file"
}

# music RATE BITS ENCODING CHANNELS FILE: a chord and noise, each at its own
# slowly swelling gain, 30 s.
music() {
  local rate=$1 bits=$2 encoding=$3 channels=$4 file=$5
  sox -D -R -r "$rate" -c "$channels" -n -r "$rate" -b "$bits" -e "$encoding" -c "$channels" "$file" \
      synth 30 sine 220 synth sine mix 277 synth sine mix 330 tremolo 0.07 70 \
      synth pinknoise mix tremolo 0.13 80 synth 30 sine mix 55-880 vol 0.3
  even "$file"
}

# surround RATE BITS ENCODING FILE: six channels of different material, the
# fourth (the LFE of 5.1) a low hum louder than the rest, 25 s.
surround() {
  local rate=$1 bits=$2 encoding=$3 file=$4
  sox -D -R -r "$rate" -c 6 -n -r "$rate" -b "$bits" -e "$encoding" -c 6 "$file" \
      synth 25 sine 440 pinknoise sine 1000-2000 sine 45 pinknoise sine 3000-500 \
      tremolo 0.11 75 remix 1v0.3 2v0.25 3v0.4 4v0.9 5v0.35 6v0.3
  even "$file"
}

speech 48000 16 signed-integer ffmpeg_speech_48k16.wav
reference ffmpeg_speech_48k16.wav mono
speech 44100 24 signed-integer ffmpeg_speech_44k24.wav
reference ffmpeg_speech_44k24.wav mono
music 44100 16 signed-integer 2 ffmpeg_music_44k16.wav
reference ffmpeg_music_44k16.wav stereo
music 48000 32 floating-point 2 ffmpeg_music_48kfloat.wav
reference ffmpeg_music_48kfloat.wav stereo
surround 48000 24 signed-integer ffmpeg_surround_48k24.wav
reference ffmpeg_surround_48k24.wav 5.1
surround 44100 16 signed-integer ffmpeg_surround_44k16_side.wav
mask ffmpeg_surround_44k16_side.wav 0x60F
reference ffmpeg_surround_44k16_side.wav "5.1(side)"
# Six channels without an LFE (front left, right, centre, back centre, side
# left and right): the loud hum in the fourth channel counts. BS.1770-4
# weighs 1.41 only the channels 60 to 120 degrees off the front, so its
# back centre (180 degrees) 1.0, as libebur128 does; FFmpeg's ebur128 weighs
# it 1.41 (a 1 kHz tone in the back centre alone reads 1.5 LU louder than
# the same tone in mono). The reference takes that channel as a front one
# (front left of centre), which FFmpeg weighs 1.0.
surround 48000 24 signed-integer ffmpeg_surround_48k24_60.wav
mask ffmpeg_surround_48k24_60.wav 0x707
reference ffmpeg_surround_48k24_60.wav 6.0 FL+FR+FC+FLC+SL+SR
# Six float channels: sox writes a plain format, without a mask; both sides
# take the default layout of six channels, 5.1 with its surrounds at the back.
surround 48000 32 floating-point ffmpeg_surround_48kfloat_plain.wav
reference ffmpeg_surround_48kfloat_plain.wav 5.1

"$wine_run" "$program"
