#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds, and starts the
# desktop program. Extra arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLECAST_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
exec "$build/brindlecast" "$@"
