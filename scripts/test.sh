#!/usr/bin/env bash
# Sets up everything on a fresh Debian 12 machine, builds, and runs every
# test: the C++ tests under CTest (which also run the Photoshop script
# harness, the Windows cross build and the fuzzers). Exits non-zero when any
# test fails.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BRINDLECAST_BUILD_DIR:-$root/build}"
"$root/scripts/build.sh"
cd "$build"
ctest --output-on-failure -j"$(nproc)" "$@"
