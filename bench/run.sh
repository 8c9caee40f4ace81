#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Prints every benchmark figure as one table. Usage: bash bench/run.sh BUILD_DIR
set -euo pipefail
build=${1:-build/release}
export QT_QPA_PLATFORM=offscreen
if [ -z "${XDG_RUNTIME_DIR:-}" ]; then
    XDG_RUNTIME_DIR=$(mktemp -d)
    export XDG_RUNTIME_DIR
fi

rows=$(mktemp)
trap 'rm -f "$rows"' EXIT
echo "Measuring the 32,767-block store (a few seconds)..." >&2
"$build/bench/dravemot-bench-store" >>"$rows"
echo "Measuring the list commands in the real window (a few seconds)..." >&2
"$build/bench/dravemot-bench-window" >>"$rows"
echo "Measuring the transfers against the virtual phone (about 80 s)..." >&2
"$build/bench/dravemot-bench-transfer" >>"$rows"
echo "Measuring a paced full read in the window, with a dialog open and without (about 35 s)..." >&2
"$build/bench/dravemot-bench-dialog" >>"$rows"
echo "Measuring the transfers through a noisy line, 20 runs each, side by side (about 5 min)..." >&2
bash "$(dirname "$0")/noise.sh" "$build" >>"$rows"
echo "Measuring dravemot-cli on the largest legal copy (a minute or so)..." >&2
"$build/bench/dravemot-bench-cli" >>"$rows"

awk -F'\t' '
BEGIN { print "| Measure | Dravemot | Reference | Ratio | Target | Met |"
        print "|---|---|---|---|---|---|" }
{ printf "| %s | %s | %s | %s | %s | %s |\n", $1, $2, $3, $4, $5, $6 }
' "$rows"
echo
echo "Store: median of 5 runs with a table view attached, reference run once on the same" \
     "blocks (fixed seed, lengths 0..64)."
echo "Window: median of 5 runs of each command as clicked in the real window, both lists full" \
     "and compared, until the window has painted the change."
echo "Transfers: the sample image (seed 1, 300 blocks) through QSerialPort on a" \
     "pseudo-terminal; the virtual phone models the line at 57,600 baud in both directions."
echo "Dialog: the real window and its phone session, the same paced full read of the sample" \
     "image once with the user side's Load dialog open from its start to its end."
echo "Noisy line: the virtual phone flips or loses each byte with the probability given, both" \
     "ways (seeds 1 to 20); the safe write is a backup read, an erase, the write of every block" \
     "and the verify. A clean run is the median of 3."
echo "Largest legal copy: 32,767 blocks of 32,767 bytes, each command a process of its own with" \
     "its output thrown away; peak resident memory as the system counts it."
