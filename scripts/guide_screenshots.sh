#!/usr/bin/env bash
# Re-makes the operator guide's pictures (docs/images/*.png) from the real
# program: builds it, then runs brindlecast-guide-shots on the shared test
# photos under a virtual X display (Xvfb), so the window is drawn exactly as on
# a desktop. Run it again whenever the look of the window changes.
#
# usage: scripts/guide_screenshots.sh [WIDTH]
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLECAST_BUILD_DIR:-$root/build}"
photos="${BRINDLECAST_TEST_DATA:-$root/../shared/testdata}/photos"
[ -f "$photos/obama.jpg" ] || { echo "test photos not found in $photos" >&2; exit 1; }
command -v xvfb-run >/dev/null || { echo "xvfb-run is needed (apt-get install xvfb xauth)" >&2; exit 1; }
cmake --build "$build" --target brindlecast-guide-shots
home=$(mktemp -d)
trap 'rm -rf "$home"' EXIT
# An empty home: no settings or presets of this machine show in the pictures.
HOME="$home" xvfb-run -a -s "-screen 0 1600x1000x24" \
  "$build/brindlecast-guide-shots" "$photos" "$root/docs/images" "${1:-1000}"
