#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs every fuzz target: "short" for about 5 s each (make test), "long" for a million runs
# each (make fuzz). Any crash, sanitizer report, leak or slow input fails the run; the input
# is kept in BUILD_DIR/findings. Without clang the corpus replay under ctest is all there is.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build/fuzz} # the fuzz preset's build folder
mode=${2:-short}
targets=(eeprom_file block_files copy_files round_trip descriptions frame_receiver phone_requests
         trace_file)
# The longest input of a long run. The virtual phone costs a microsecond or so a byte under the
# sanitizers, and streams past a kilobyte only repeat what shorter ones reach.
declare -A long_max_len=([phone_requests]=1024)

case "$mode" in
  short) limits=(-max_total_time=5) ;;
  long) limits=(-runs=1000000) ;;
  *) echo "usage: $0 BUILD_DIR short|long" >&2; exit 2 ;;
esac

if ! command -v clang++ >/dev/null 2>&1; then
  echo "fuzz: clang++ not found; only the corpus replay (ctest) ran"
  exit 0
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz --target "${targets[@]/#/fuzz_}" >/dev/null

mkdir -p "$build/findings"

# One target: its findings and log go to $build/findings; the summary line to standard output.
fuzz_one() {
  local target=$1
  local work log
  work=$(mktemp -d) # new inputs go here, the committed corpus stays as it is
  log="$build/findings/$target.log"
  local lengths=()
  [[ $mode == long ]] && lengths=(-max_len="${long_max_len[$target]:-65536}")
  local status=0
  if "$build/tests/fuzz/fuzz_$target" "${limits[@]}" "${lengths[@]}" -timeout=5 -rss_limit_mb=2048 \
      -artifact_prefix="$build/findings/$target-" "$work" "tests/fuzz/corpus/$target" >"$log" 2>&1; then
    echo "fuzz $target: $(grep -o 'Done [0-9]* runs' "$log" | tail -1 || true), no findings"
  else
    echo "fuzz $target: FINDING, see $log"
    tail -n 30 "$log"
    status=1
  fi
  rm -rf "$work"
  return $status
}

status=0
if [[ $mode == short ]]; then
  # The short runs are bounded by time, not work: side by side they take the time of one.
  summaries=$(mktemp -d)
  pids=()
  for target in "${targets[@]}"; do
    fuzz_one "$target" >"$summaries/$target" 2>&1 &
    pids+=($!)
  done
  for i in "${!targets[@]}"; do
    if ! wait "${pids[$i]}"; then
      status=1
      cat "$summaries/${targets[$i]}" >&2
    else
      cat "$summaries/${targets[$i]}"
    fi
  done
  rm -rf "$summaries"
else
  for target in "${targets[@]}"; do
    fuzz_one "$target" || status=1
  done
fi
exit $status
