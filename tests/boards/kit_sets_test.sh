#!/usr/bin/env bash
# board_kit_sets, as the hand-run scripts call it: one "<board> <path>" line a board, each path written.
set -euo pipefail
tool=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$tool" "$work" > "$work/lines"
boards=$(cut -d' ' -f1 "$work/lines" | paste -sd' ' -)
expected="system22 model1 model2 system16b taitoz gng galaxian galaga system1 wolfunit"
[ "$boards" = "$expected" ] || { echo "boards: $boards (expected $expected)" >&2; exit 1; }
while read -r board path; do
  [ -e "$path" ] || { echo "$board: no $path" >&2; exit 1; }
done < "$work/lines"
