#!/usr/bin/env bash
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
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || fail "no dependency on the Qt runtime"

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
         usr/share/doc/dravemot/copyright usr/share/doc/dravemot/changelog.gz; do
  [ -e "$root/$f" ] || fail "missing from the package: $f"
done

bin=$root/usr/bin
QT_QPA_PLATFORM=offscreen "$bin/dravemot" --version | grep -qx "dravemot $version" || fail "dravemot --version"
QT_QPA_PLATFORM=offscreen "$bin/dravemot" --help | grep -q -- '--port' || fail "dravemot --help"
"$bin/dravemot-cli" --version | grep -q "$version" || fail "dravemot-cli --version"
"$bin/dravemot-cli" --help | grep -q 'dravemot-cli' || fail "dravemot-cli --help"
"$bin/dravemot-phonesim" --help | grep -q -- '--image' || fail "dravemot-phonesim --help"
# The installed sample image is one the installed tools read.
(cd "$root/usr/share/dravemot" && "$bin/dravemot-cli" list sample.eep | grep -q .) || fail "dravemot-cli list sample.eep"

desktop-file-validate "$root/usr/share/applications/org.dravemot.Dravemot.desktop"
grep -qx 'Exec=dravemot %F' "$root/usr/share/applications/org.dravemot.Dravemot.desktop" || fail "Exec takes no files"
grep -qx 'MimeType=application/x-dravemot-eep;' "$root/usr/share/applications/org.dravemot.Dravemot.desktop" ||
  fail "the desktop entry does not open .eep copies"
# The tree check also finds the desktop entry that the metadata's launchable names.
appstreamcli validate-tree --no-net "$root"
bash "$here/check-mime.sh" "$root/usr/share/mime/packages/dravemot.xml"
echo "package installs and runs"
