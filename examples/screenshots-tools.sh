#!/usr/bin/env bash
# Screenshots of the toasts, the page container, the text-input dialog, the splash screen and
# the log viewer under Xvfb, built against the installed package:
#   examples/screenshots-tools.sh [output folder]     (default: build/screenshots-tools)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/screenshots-tools}
cmake --preset release > /dev/null
cmake --build --preset release > /dev/null
scripts/build-example release > /dev/null
xvfb-run -a -s "-screen 0 1280x900x24" build/release/examples/screenshots_tools "$out"
