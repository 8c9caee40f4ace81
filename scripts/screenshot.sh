#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window offscreen: docs/screenshot.png (both lists filled) for the README,
# and build/screenshots/ with the start-up picture too.
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/screenshots
mkdir -p "$out" docs
QT_QPA_PLATFORM=offscreen build/default/shell/dravemot-screenshot "$out"
cp "$out/filled.png" docs/screenshot.png
echo "docs/screenshot.png; all pictures in $out"
