#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs one share of the rows of a Qt Test program: every COUNT-th row (a function without rows
# counts as one), from the INDEX-th on, counted from 1. The shares of a slow program are ctest
# entries of their own, so that they run side by side.
set -euo pipefail
if [[ $# -ne 3 ]]; then
  echo "usage: $0 PROGRAM INDEX COUNT" >&2
  exit 2
fi
program=$1
index=$2
count=$3
# The listing ends the program without its destructors: what its test object makes on the way
# (a temporary folder) goes into a folder of its own, removed here.
listing=$(mktemp -d)
trap 'rm -rf "$listing"' EXIT
rows=()
# "Class function" or "Class function tag", one line each.
while IFS=' ' read -r _ function tag; do
  rows+=("$function${tag:+:$tag}")
done < <(TMPDIR=$listing "$program" -datatags)
rm -rf "$listing"
if [[ ${#rows[@]} -eq 0 ]]; then
  echo "$0: $program lists no test functions" >&2
  exit 1
fi
share=()
for ((row = index - 1; row < ${#rows[@]}; row += count)); do
  share+=("${rows[$row]}")
done
# A program with fewer rows than shares leaves some shares with nothing to run.
[[ ${#share[@]} -eq 0 ]] && exit 0
exec "$program" "${share[@]}"
