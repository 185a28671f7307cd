#!/bin/sh
# Makes the two MPEG-1 Layer II fixtures the digital sound board tests decode, 32 kHz stereo, half a
# second each: 1 kHz on both channels, and 440 Hz on the right channel with the left one silent (so
# the pan settings can be told apart). Run once by hand with Debian's sox and twolame; the tests only
# read the files checked in beside this script and never run the encoder.
set -eu
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sox -n -r 32000 -c 1 -b 16 "$tmp/1000.wav" synth 0.5 sine 1000 vol 0.5
sox "$tmp/1000.wav" -c 2 "$tmp/both.wav" remix 1 1
sox -n -r 32000 -c 1 -b 16 "$tmp/440.wav" synth 0.5 sine 440 vol 0.5
sox "$tmp/440.wav" -c 2 "$tmp/right.wav" remix 0 1
twolame --quiet --mode stereo --bitrate 128 "$tmp/both.wav" tone_1000hz.mp2
twolame --quiet --mode stereo --bitrate 128 "$tmp/right.wav" tone_440hz_right.mp2
