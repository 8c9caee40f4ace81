#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package through debian/ and checks it with lintian. dpkg-buildpackage
# writes its results beside the source tree, so it builds a copy of the tree inside OUT and
# everything lands there: OUT/dravemot_VERSION_ARCH.deb, the -dbgsym package, the source
# package (so that lintian checks debian/ too), the .changes file and build.log.
# Usage: build-deb.sh [OUT]   (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/package}")
version=$(dpkg-parsechangelog -S Version)
tree=$out/dravemot-$version
rm -rf "$out"
mkdir -p "$tree"

# What a clean checkout holds: the tracked files as they are now and new files not ignored.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$tree"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$tree"
fi

echo "Building the Debian package in $out (log: $out/build.log)"
start=$SECONDS
if ! (cd "$tree" && dpkg-buildpackage -us -uc -Jauto) >"$out/build.log" 2>&1; then
  tail -n 60 "$out/build.log" >&2
  echo "dpkg-buildpackage failed; the whole log is $out/build.log" >&2
  exit 1
fi
echo "Built in $((SECONDS - start)) s:"
(cd "$out" && ls ./*.deb)

changes=$(ls "$out"/dravemot_*.changes)
if ! lintian --fail-on error,warning "$changes" >"$out/lintian.log" 2>&1; then
  cat "$out/lintian.log" >&2
  echo "lintian found errors or warnings" >&2
  exit 1
fi
cat "$out/lintian.log"
echo "lintian: no errors or warnings"
