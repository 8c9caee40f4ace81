#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The transfers through a noisy line: many runs of dravemot-bench-noise side by side (each is
# paced, so it mostly waits), then one row per figure, tab-separated as the other benchmarks
# print them. Usage: bash bench/noise.sh BUILD_DIR [RUNS]
set -euo pipefail
build=$1
runs=${2:-20}
clean=3
results=$(mktemp)
trap 'rm -f "$results"' EXIT

# One line of work per run: the transfer, the probability, the seed.
{
    for transfer in read write; do
        for seed in $(seq 1 "$clean"); do echo "$transfer 0 $seed"; done
        for probability in 0.0001 0.001; do
            for seed in $(seq 1 "$runs"); do echo "$transfer $probability $seed"; done
        done
    done
    for seed in $(seq 1 "$clean"); do echo "confirmed-read 0 $seed"; done
    for seed in $(seq 1 "$runs"); do echo "confirmed-read 0.0001 $seed"; done
} | xargs -P 30 -L 1 bash -c '
    line=$("$0" "$1" "$2" "$3" 2>/dev/null) && status=0 || status=$?
    # No line: the run ended without a result; a status of its own: the phone saw violations.
    [ -n "$line" ] || line="$1	$2	failed	0	0	0"
    [ "$status" = 0 ] || line=$(printf "%s" "$line" | awk -F"\t" -v OFS="\t" "{\$3 = \"violation\"; print}")
    printf "%s\n" "$line"' "$build/bench/dravemot-bench-noise" >>"$results"

awk -F'\t' -v runs="$runs" '
function name(t) { return t == "write" ? "full safe write" : t == "read" ? "full read" : "full confirmed read" }
function odds(p) { return p == "0.0001" ? "1 in 10,000" : "1 in 1,000" }
function row(a, b, c, d, e, f) { printf "%s\t%s\t%s\t%s\t%s\t%s\n", a, b, c, d, e, f }
{
    key = $1 SUBSEP $2
    total[key]++
    if ($3 == "ok") { ok[key]++; sum[key] += $4; if ($4 > worst[key]) worst[key] = $4 }
    if ($3 == "wrong" || $3 == "violation") bad[$3]++
    if ($2 == "0" && $3 == "ok") { n = ++cleanRuns[$1]; cleanWall[$1, n] = $4 }
    seen[$1] = 1
}
END {
    for (t in seen) {
        # The median of the clean runs.
        n = cleanRuns[t]
        for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++)
            if (cleanWall[t, j] < cleanWall[t, i]) { x = cleanWall[t, i]; cleanWall[t, i] = cleanWall[t, j]; cleanWall[t, j] = x }
        median[t] = n ? cleanWall[t, int((n + 1) / 2)] : 0
    }
    order[1] = "read"; order[2] = "confirmed-read"; order[3] = "write"
    for (o = 1; o <= 3; o++) {
        t = order[o]
        if (!(t in seen)) continue
        for (pi = 1; pi <= 2; pi++) {
            p = pi == 1 ? "0.0001" : "0.001"
            key = t SUBSEP p
            if (!(key in total)) continue
            share = 100 * ok[key] / total[key]
            target = p == "0.0001" ? "every run" : ">= 99 %"
            met = p == "0.0001" ? (ok[key] == total[key]) : (share >= 99)
            row(name(t) " at " odds(p) ", paced: runs that got through", \
                sprintf("%d of %d", ok[key], total[key]), "", sprintf("%.0f %%", share), \
                target, met ? "yes" : "NO")
            if (!ok[key] || !median[t]) continue
            mean = sum[key] / ok[key]
            ratio = sprintf("%.2fx mean, %.2fx worst", mean / median[t], worst[key] / median[t])
            bound = p == "0.0001" ? "<= 1.10x" : ""
            verdict = p == "0.0001" ? (worst[key] / median[t] <= 1.10 ? "yes" : "NO") : ""
            row(name(t) " at " odds(p) ", paced: wall / clean wall", \
                sprintf("%.2f s mean, %.2f s worst", mean, worst[key]), \
                sprintf("%.2f s clean (median of %d)", median[t], cleanRuns[t]), ratio, bound, verdict)
        }
    }
    row("noisy runs that succeeded with other bytes, or that the phone saw violations in", \
        sprintf("%d", bad["wrong"] + bad["violation"]), "", "", "none", \
        bad["wrong"] + bad["violation"] == 0 ? "yes" : "NO")
}' "$results"
