#!/usr/bin/env bash
# The Debian package: cpack makes it from the build folder, it unpacks into a
# scratch root (dpkg-deb -x, as dpkg would lay it out under /), and both
# programs start from there in another working folder with an empty home:
# the command-line tool crops a small school with the packaged detector
# model, and the desktop program reaches its event loop with its artwork,
# font and guide found in the package.
#
# usage: package_test.sh BUILD_DIR TEST_DATA_DIR
# Exits 77 (skipped) when cpack or dpkg-deb is missing.
set -uo pipefail

BUILD=$1
DATA=$(realpath -m "${BRINDLECAST_TEST_DATA:-$2}")
BUILD=$(realpath "$BUILD")
for tool in cpack dpkg-deb; do
  command -v $tool >/dev/null || { echo "SKIP: $tool is not installed"; exit 77; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-package.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Package into the scratch folder, so parallel runs do not share a file.
if ! (cd "$BUILD" && cpack -G DEB -B "$WORK/out" >"$WORK/cpack.log" 2>&1); then
  cat "$WORK/cpack.log"
  echo "FAIL: cpack"
  exit 1
fi
DEB=$(find "$WORK/out" -name "brindlecast_*.deb" | head -1)
[ -f "$DEB" ] || { cat "$WORK/cpack.log"; echo "FAIL: no package made"; exit 1; }
echo "package: $(basename "$DEB") ($(stat -c %s "$DEB") bytes)"

# What the package says about itself.
[ "$(dpkg-deb -f "$DEB" Package)" = brindlecast ] || fail "package name"
depends=$(dpkg-deb -f "$DEB" Depends)
for lib in libqt6widgets6 qt6-qpa-plugins libvips42 opencv-data; do
  case "$depends" in *"$lib"*) ;; *) fail "Depends lacks $lib: $depends" ;; esac
done

ROOT=$WORK/root
dpkg-deb -x "$DEB" "$ROOT" || { echo "FAIL: dpkg-deb -x"; exit 1; }
LIB=$ROOT/usr/lib/brindlecast
for f in \
  usr/bin/brindlecast usr/bin/brindlecast-batch \
  usr/lib/brindlecast/brindlecast usr/lib/brindlecast/brindlecast-batch \
  usr/lib/brindlecast/larkspan/resources/splash.png \
  usr/lib/brindlecast/larkspan/resources/bc_device.png \
  usr/lib/brindlecast/larkspan/resources/compose_class.jsx \
  usr/lib/brindlecast/larkspan/resources/fonts/HostGrotesk-Variable.ttf \
  usr/lib/brindlecast/docs/OPERATOR.md \
  usr/share/applications/brindlecast.desktop \
  usr/share/icons/hicolor/scalable/apps/brindlecast.svg \
  usr/share/doc/brindlecast/copyright \
  usr/share/doc/brindlecast/changelog.gz \
  usr/share/metainfo/com.ostrelworks.brindlecast.metainfo.xml \
  usr/share/mime/packages/brindlecast.xml; do
  [ -e "$ROOT/$f" ] || fail "missing from the package: $f"
done
for side in 16 24 32 48 64 128 256; do
  icon=$ROOT/usr/share/icons/hicolor/${side}x${side}/apps/brindlecast.png
  if [ -f "$icon" ]; then
    file "$icon" | grep -q "$side x $side" || fail "icon $side px is $(file -b "$icon")"
  else
    fail "missing from the package: icon at $side px"
  fi
done
grep -q '^MimeType=application/x-brindlecast-project;$' "$ROOT/usr/share/applications/brindlecast.desktop" ||
  fail "desktop entry MimeType"
# Every licence that ships is in the copyright file.
for licence in proprietary MIT OFL-1.1; do
  grep -q "^License: $licence\$" "$ROOT/usr/share/doc/brindlecast/copyright" || fail "copyright lacks $licence"
done

# The checks distributions run. Each takes its own tool; a missing tool is
# a failure, since the set-up script installs them.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$ROOT/usr/share/applications/brindlecast.desktop" || fail "desktop-file-validate"
else
  fail "desktop-file-validate is not installed (scripts/install-deps.sh)"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net --pedantic "$ROOT/usr/share/metainfo/com.ostrelworks.brindlecast.metainfo.xml" ||
    fail "appstreamcli validate"
else
  fail "appstreamcli is not installed (scripts/install-deps.sh)"
fi
if command -v update-mime-database >/dev/null; then
  # The type is recognised from the file name and from the format marker
  # inside a project file that has lost its extension.
  mkdir -p "$WORK/mime/packages"
  cp "$ROOT/usr/share/mime/packages/brindlecast.xml" "$WORK/mime/packages/"
  update-mime-database "$WORK/mime" >/dev/null 2>&1 || fail "update-mime-database"
  grep -q 'application/x-brindlecast-project:\*\.lsproj' "$WORK/mime/globs" || fail "mime glob for .lsproj"
  grep -q 'application/x-brindlecast-project' "$WORK/mime/magic" || fail "mime magic for the project format"
else
  fail "update-mime-database is not installed (scripts/install-deps.sh)"
fi
if command -v lintian >/dev/null; then
  # No error or warning; the few remaining notes are overridden in the
  # package, each with its reason (resources/packaging/lintian-overrides).
  lintian --fail-on error,warning "$DEB" >"$WORK/lintian.txt" 2>&1 || {
    cat "$WORK/lintian.txt"
    fail "lintian"
  }
  grep -E '^[EW]: ' "$WORK/lintian.txt" && fail "lintian reports errors or warnings"
else
  fail "lintian is not installed (scripts/install-deps.sh)"
fi
[ -L "$ROOT/usr/bin/brindlecast" ] || fail "usr/bin/brindlecast is not a link"
grep -q '^Exec=brindlecast %f$' "$ROOT/usr/share/applications/brindlecast.desktop" || fail "desktop entry Exec"
# Every picture the guide shows is in the package.
for img in $(grep -o '([^)]*\.png)' "$LIB/docs/OPERATOR.md" | tr -d '()'); do
  [ -f "$LIB/docs/$img" ] || fail "guide picture missing: $img"
done
# Nothing of the build or the tests slipped in.
if find "$ROOT" -name 'test_*' -o -name 'bench_*' -o -name 'brindlecast-gallery' | grep -q .; then
  fail "test or benchmark programs in the package"
fi

export HOME=$WORK/home
mkdir -p "$HOME" "$WORK/elsewhere"
cd "$WORK/elsewhere"

# Help and version answer on standard output, without a window.
"$ROOT/usr/bin/brindlecast" --version >"$WORK/version.txt" 2>"$WORK/version.err" || fail "brindlecast --version"
grep -q '^brindlecast [0-9]' "$WORK/version.txt" || fail "brindlecast --version printed: $(cat "$WORK/version.txt" "$WORK/version.err")"
env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb "$ROOT/usr/bin/brindlecast" --help >"$WORK/dhelp.txt" 2>&1 ||
  fail "brindlecast --help needs a display: $(cat "$WORK/dhelp.txt")"
grep -q '^usage: brindlecast' "$WORK/dhelp.txt" || fail "brindlecast --help text"
# A result that cannot be written is a failure, not a success.
mkdir -p "$WORK/tiny/3A"
printf 'not decoded by scan' >"$WORK/tiny/3A/Ann Bell.jpg"
if "$ROOT/usr/bin/brindlecast-batch" scan "$WORK/tiny" >/dev/full 2>"$WORK/full.txt"; then
  fail "scan into /dev/full exited 0"
fi
grep -q 'standard output' "$WORK/full.txt" || fail "no message for the failed write: $(cat "$WORK/full.txt")"

# The command-line tool from the link in bin/.
"$ROOT/usr/bin/brindlecast-batch" --help >"$WORK/help.txt" 2>&1 || fail "brindlecast-batch --help"
grep -q 'usage: brindlecast-batch' "$WORK/help.txt" || fail "batch usage text"
if [ -f "$DATA/photos/obama.jpg" ]; then
  mkdir -p school/3A
  cp "$DATA/photos/obama.jpg" "school/3A/Ann Bell.jpg"
  cp "$DATA/photos/obama2.jpg" "school/3A/Ben Cole.jpg"
  if "$ROOT/usr/bin/brindlecast-batch" crop school --out out --detector yunet >"$WORK/crop.txt" 2>&1; then
    n=$(find out -name '*.jpg' | wc -l)
    [ "$n" -eq 2 ] || { cat "$WORK/crop.txt"; fail "crop wrote $n files, not 2"; }
  else
    cat "$WORK/crop.txt"
    fail "brindlecast-batch crop from the package"
  fi
  # The packaged model was used: nothing was fetched into the home folder.
  [ ! -e "$HOME/.larkspan/models/face_detection_yunet_2023mar.onnx" ] || fail "the model was fetched instead of the packaged one"
else
  echo "note: test photos absent, the crop run is left out"
fi

# The desktop program: still running after a few seconds means it built its
# window and entered the event loop; the splash and the settings file show it
# found its files.
QT_QPA_PLATFORM=offscreen timeout -s TERM 8 "$ROOT/usr/bin/brindlecast" >"$WORK/desktop.txt" 2>&1
status=$?
if [ $status -ne 124 ]; then
  cat "$WORK/desktop.txt"
  fail "brindlecast stopped on its own with status $status"
fi
if grep -Ei 'cannot|could not|missing|not found' "$WORK/desktop.txt"; then
  fail "the desktop program complained at start-up"
fi

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "package installs and both programs run"
