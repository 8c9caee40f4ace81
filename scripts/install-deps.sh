#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages that the named commands need, and nothing else:
#   run      building the programs and starting them (build tools and Qt)
#   test     also the test tools: validators, Xvfb, clang for the fuzz targets
#   package  also the packaging tools; the package build runs the tests, so their validators
# Usage: install-deps.sh run|test|package...  Quiet and without effect when all are present;
# works as root or through sudo.
set -euo pipefail

run=(build-essential cmake ninja-build python3 librsvg2-bin
     qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libqt6svg6 fonts-dejavu-core)
validators=(desktop-file-utils appstream shared-mime-info)
test=("${run[@]}" "${validators[@]}" clang libclang-rt-dev xvfb xauth)
package=("${run[@]}" "${validators[@]}" debhelper dpkg-dev fakeroot lintian)

[ $# -gt 0 ] || set -- run
packages=()
for command in "$@"; do
  case "$command" in
    run) packages+=("${run[@]}") ;;
    test) packages+=("${test[@]}") ;;
    package) packages+=("${package[@]}") ;;
    *) echo "usage: $0 run|test|package..." >&2; exit 2 ;;
  esac
done

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root() { "$@"; }
elif command -v sudo >/dev/null 2>&1; then
  as_root() { sudo "$@"; }
else
  echo "Missing packages and no sudo: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
as_root apt-get update -qq
as_root apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
