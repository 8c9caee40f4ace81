#!/usr/bin/env bash
# Builds the Debian package through debian/ and checks it with lintian. dpkg-buildpackage
# writes its results beside the source tree, so it builds a copy of the tree inside OUT and
# everything lands there: OUT/dravemot_VERSION_ARCH.deb, the -dbgsym package, the .changes
# file and build.log.    Usage: build-deb.sh [OUT]   (default build/package)
set -euo pipefail
cd "$(dirname "$0")/.."
out=$(realpath -m "${1:-build/package}")
rm -rf "$out"
mkdir -p "$out/source"

# What a clean checkout holds: the tracked files as they are now and new files not ignored.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
  git ls-files -z --cached --others --exclude-standard |
    while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
    tar --null -T - -cf - | tar -xf - -C "$out/source"
else
  tar --exclude=./build -cf - . | tar -xf - -C "$out/source"
fi

echo "Building the Debian package in $out (log: $out/build.log)"
start=$SECONDS
if ! (cd "$out/source" && dpkg-buildpackage -us -uc -b -Jauto) >"$out/build.log" 2>&1; then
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
