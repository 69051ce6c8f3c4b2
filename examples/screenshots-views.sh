#!/usr/bin/env bash
# Builds the examples against the installed release package, then shows the image views and
# the settings dialog in real windows under Xvfb (zoom included) and saves screenshots of them.
#   examples/screenshots-views.sh [output directory]   (default: build/release/screenshots)
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-build/release/screenshots}
scripts/build-example release
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" build/release/examples/screenshots_views "$out"
