#!/usr/bin/env bash
# Builds the Debian package, unpacks it into a temporary root and runs the installed programs.
set -euo pipefail
build=$1
root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls -t "$build"/package/dravemot_*.deb | head -n 1)
dpkg-deb -x "$deb" "$root"
dpkg-deb -f "$deb" Depends | grep -q 'libqt6core6' || { echo "no dependency on the Qt runtime" >&2; exit 1; }
for f in usr/bin/dravemot usr/bin/dravemot-cli usr/bin/dravemot-phonesim \
         usr/share/applications/dravemot.desktop usr/share/man/man1/dravemot-cli.1 \
         usr/share/icons/hicolor/scalable/apps/dravemot.svg usr/share/icons/hicolor/48x48/apps/dravemot.png \
         usr/share/dravemot/sample.eep usr/share/dravemot/eeprom.dsc; do
  [ -e "$root/$f" ] || { echo "missing from the package: $f" >&2; exit 1; }
done
"$root/usr/bin/dravemot-cli" --help | grep -q 'dravemot-cli'
QT_QPA_PLATFORM=offscreen "$root/usr/bin/dravemot" --version | grep -q '1\.0\.0'
echo "package installs and runs"
