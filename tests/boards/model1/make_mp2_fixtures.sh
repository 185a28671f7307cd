#!/bin/sh
# Makes the two MPEG-1 Layer II fixtures the digital sound board tests decode: half a second of
# 32 kHz stereo at 1 kHz and at 440 Hz. Run once by hand (Debian's sox and twolame); the tests only
# read the files checked in beside this script and never run the encoder.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
for tone in 1000 440; do
    sox -n -r 32000 -c 2 -b 16 "$tmp/tone_$tone.wav" synth 0.5 sine "$tone" vol 0.5
    twolame --quiet --mode stereo --bitrate 128 "$tmp/tone_$tone.wav" "tone_${tone}hz.mp2"
done
