#!/usr/bin/env bash
# Starts the window. Extra arguments go to the program (for instance --port PATH).
set -euo pipefail
cd "$(dirname "$0")/.."
exec build/default/shell/dravemot "$@"
