#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Debian package through debian/ (lintian included), unpacks it into a scratch
# root and tries what it installed: the programs run, the desktop files validate, and the
# manual pages and debug symbols are where Debian wants them (lintian checks the rest).
# Only with DRAVEMOT_PACKAGE_TEST=1: the build takes minutes. Usage: test-package.sh OUT
set -euo pipefail
if [ "${DRAVEMOT_PACKAGE_TEST:-}" != 1 ]; then
  echo "skipped: set DRAVEMOT_PACKAGE_TEST=1 to build and try the Debian package"
  exit 77
fi
here=$(cd "$(dirname "$0")" && pwd)
out=$1
bash "$here/build-deb.sh" "$out"

fail() { echo "$*" >&2; exit 1; }
version=$(dpkg-parsechangelog -l "$here/../debian/changelog" -S Version)
arch=$(dpkg --print-architecture)
deb=$out/dravemot_${version}_${arch}.deb
[ -f "$deb" ] || fail "no $deb"
[ -f "$out/dravemot-dbgsym_${version}_${arch}.deb" ] || fail "no -dbgsym package"
[[ $(dpkg-deb -f "$deb" Depends) == *libqt6core6* ]] || fail "no dependency on the Qt runtime"

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
dpkg-deb -x "$deb" "$root"
for f in usr/bin/dravemot usr/bin/dravemot-cli usr/bin/dravemot-phonesim \
         usr/share/applications/org.dravemot.Dravemot.desktop \
         usr/share/metainfo/org.dravemot.Dravemot.metainfo.xml \
         usr/share/mime/packages/dravemot.xml \
         usr/share/man/man1/dravemot.1.gz usr/share/man/man1/dravemot-cli.1.gz \
         usr/share/man/man1/dravemot-phonesim.1.gz \
         usr/share/icons/hicolor/scalable/apps/dravemot.svg usr/share/icons/hicolor/48x48/apps/dravemot.png \
         usr/share/dravemot/sample.eep usr/share/dravemot/eeprom.dsc \
         usr/share/bash-completion/completions/dravemot-cli \
         usr/share/doc/dravemot/copyright usr/share/doc/dravemot/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done

bin=$root/usr/bin
# Output taken whole first: grep -q ending early would fail the writer under pipefail.
prints() { local out; out=$("${@:2}") && grep -q -- "$1" <<<"$out" || fail "$(basename "$2") ${*:3}"; }
export QT_QPA_PLATFORM=offscreen
prints "^dravemot $version\$" "$bin/dravemot" --version
prints '--port' "$bin/dravemot" --help
prints "$version" "$bin/dravemot-cli" --version
prints 'dravemot-cli' "$bin/dravemot-cli" --help
prints '--image' "$bin/dravemot-phonesim" --help
# The installed sample image is one the installed tools read.
listed=$(cd "$root/usr/share/dravemot" && "$bin/dravemot-cli" list sample.eep) || fail "dravemot-cli list sample.eep"
[ "$(wc -l <<<"$listed")" -eq 300 ] || fail "the sample image does not list its 300 blocks"
grep -q 'Radio calibration' <<<"$listed" || fail "the sample descriptions are not read"

# The installed completion completes the installed tool's commands.
completed=$(PATH=$bin:$PATH bash --norc --noprofile -c \
  'source "$1"; COMP_WORDS=(dravemot-cli do); COMP_CWORD=1; _dravemot_cli; echo "${COMPREPLY[*]}"' \
  bash "$root/usr/share/bash-completion/completions/dravemot-cli") || fail "the bash completion does not load"
[ "$completed" = doctor ] || fail "the bash completion gives \"$completed\" for \"dravemot-cli do\""

desktop-file-validate "$root/usr/share/applications/org.dravemot.Dravemot.desktop"
grep -qx 'Exec=dravemot %F' "$root/usr/share/applications/org.dravemot.Dravemot.desktop" || fail "Exec takes no files"
grep -qx 'MimeType=application/x-dravemot-eep;' "$root/usr/share/applications/org.dravemot.Dravemot.desktop" ||
  fail "the desktop entry does not open .eep copies"
# The tree check also finds the desktop entry that the metadata's launchable names.
appstreamcli validate-tree --no-net "$root"
bash "$here/check-mime.sh" "$root/usr/share/mime/packages/dravemot.xml"
echo "package installs and runs"
