#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the window offscreen on a 1280 x 800 screen: docs/screenshot.png (both lists filled)
# for the README, and build/screenshots/ with the start-up picture, the File menu and the prompt
# too, and the same on an 800 x 480 screen (small-*.png).
set -euo pipefail
cd "$(dirname "$0")/.."
out=build/screenshots
mkdir -p "$out" docs
screens=tests/shell/screens
QT_QPA_PLATFORM=offscreen:configfile=$screens/1280x800.json build/default/shell/dravemot-screenshot "$out"
QT_QPA_PLATFORM=offscreen:configfile=$screens/800x480.json \
    build/default/shell/dravemot-screenshot "$out" small-
cp "$out/filled.png" docs/screenshot.png
echo "docs/screenshot.png; all pictures in $out"
