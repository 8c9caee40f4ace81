#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the virtual phone with the sample image and the window with its port selected.
# The phone writes into a copy of the image, so the sample stays as it is. The window works
# in build/run (the sample eeprom.dsc is there, and copies saved there are kept).
# Extra arguments go to the program.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/default
phonesim=$build/tools/phonesim/dravemot-phonesim
sample=$build/tools/phonesim
for built in "$phonesim" "$build/shell/dravemot" "$sample/sample.eep"; do
    [ -e "$built" ] || { echo "$built is not built: start with make run" >&2; exit 1; }
done

phone_dir=$(mktemp -d)
phone_pid=
end_phone() {
    if [ -n "$phone_pid" ]; then
        kill "$phone_pid" 2>/dev/null || true
        wait "$phone_pid" 2>/dev/null || true
    fi
    rm -rf "$phone_dir"
}
trap end_phone EXIT

cp "$sample/sample.eep" "$phone_dir/phone.eep"
"$phonesim" --image "$phone_dir/phone.eep" --save "$phone_dir/phone.eep" \
    --log "$phone_dir/phone.log" >"$phone_dir/port" &
phone_pid=$!

# Its first line of output is the pseudo-terminal's path.
for _ in $(seq 50); do
    port=$(head -n 1 "$phone_dir/port" 2>/dev/null || true)
    [ -n "$port" ] && break
    kill -0 "$phone_pid" 2>/dev/null || { echo "the virtual phone did not start" >&2; exit 1; }
    sleep 0.1
done
[ -n "$port" ] || { echo "the virtual phone printed no port" >&2; exit 1; }

work=$build/run
mkdir -p "$work"
cp "$sample/eeprom.dsc" "$work/eeprom.dsc"
echo "Virtual phone on $port; working folder $work"
program=$(pwd)/$build/shell/dravemot
(cd "$work" && "$program" --port "$port" "$@")
