#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The version is set in CMakeLists.txt; the Debian changelog, the AppStream release and the
# manual pages must name the same one.   Usage: check-versions.sh VERSION SOURCE_DIR
set -euo pipefail
version=$1
source=$2
status=0
differs() { echo "$1 says $2, the program is $version" >&2; status=1; }
changelog=$(sed -n '1s/^dravemot (\([^)]*\)).*/\1/p' "$source/debian/changelog")
[ "$changelog" = "$version" ] || differs debian/changelog "$changelog"
release=$(grep -o '<release version="[^"]*"' "$source/packaging/org.dravemot.Dravemot.metainfo.xml" |
          head -n 1 | cut -d'"' -f2)
[ "$release" = "$version" ] || differs "the metadata's newest release" "$release"
for page in "$source"/packaging/*.1; do
  named=$(sed -n '1s/.*"Dravemot \([^"]*\)".*/\1/p' "$page")
  [ "$named" = "$version" ] || differs "$(basename "$page")" "$named"
done
[ $status -eq 0 ] && echo "every file names version $version"
exit $status
