#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds a scratch MIME database from the package's MIME file (as shared-mime-info does on
# installation): no complaints, and *.eep, in any case, names the copy file type.
set -euo pipefail
source=$1
db=$(mktemp -d)
trap 'rm -rf "$db"' EXIT
mkdir -p "$db/mime/packages"
cp "$source" "$db/mime/packages/dravemot.xml"
complaints=$(XDG_DATA_DIRS="$db" update-mime-database "$db/mime" 2>&1)
[ -z "$complaints" ] || { echo "update-mime-database: $complaints" >&2; exit 1; }
# A glob without the cs flag matches regardless of case, as the program's file types do.
globs=$(grep '^[0-9]*:application/x-dravemot-eep:' "$db/mime/globs2" || true)
[ "$globs" = "50:application/x-dravemot-eep:*.eep" ] ||
  { echo "no case-blind *.eep glob for application/x-dravemot-eep:" >&2; echo "$globs" >&2; exit 1; }
grep -qx 'application/x-dravemot-eep application/octet-stream' "$db/mime/subclasses" ||
  { echo "application/x-dravemot-eep is not a kind of application/octet-stream" >&2; exit 1; }
echo "MIME type application/x-dravemot-eep: *.eep"
