#!/usr/bin/env bash
# Starts the program against the virtual phone, or shows the command-line help
# while the window and the virtual phone are not built yet.
set -euo pipefail
cd "$(dirname "$0")/.."
bin=build/default
if [ ! -x "$bin/shell/dravemot" ]; then
  exec "$bin/cli/dravemot-cli" --help
fi
exec "$bin/shell/dravemot"
