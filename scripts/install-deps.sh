#!/usr/bin/env bash
# Installs the Debian 12 packages Brindlecast needs to build, run and test.
# Safe to run again: packages already present are left alone.
set -euo pipefail
PACKAGES=(
  build-essential cmake ninja-build pkg-config git
  qt6-base-dev qt6-base-dev-tools libqt6svg6-dev libgl-dev
  libopencv-dev opencv-data
  libvips-dev libvips-tools
  nlohmann-json3-dev libzip-dev libcurl4-openssl-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
  xvfb xauth poppler-utils imagemagick python3 fonts-dejavu-core
  woff2 python3-fonttools
  lintian appstream desktop-file-utils shared-mime-info bash-completion man-db  # the package checks
  dbus at-spi2-core python3-pyatspi  # the accessibility walk of the real window under Xvfb
  file  # cpack reads the programs with it to list the Debian package's dependencies
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# Node.js (for the Photoshop script harness) may come from outside Debian; only
# install Debian's when none is on PATH.
command -v node >/dev/null 2>&1 || missing+=(nodejs)
command -v npm >/dev/null 2>&1 || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
  SUDO=""
  [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}"
fi
