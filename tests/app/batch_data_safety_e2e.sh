#!/usr/bin/env bash
# End-to-end checks of brindlecast-batch where a run meets trouble: a class
# with a picture that cannot be read (the exit status, and leaving such
# pictures out with --skip-unreadable), termination and a second Ctrl-C
# during a long run, the leftovers of a killed run, a file-size limit,
# presets whose names meet in one file, and file names that are not UTF-8.
#
# usage: batch_data_safety_e2e.sh BRINDLECAST_BATCH TEST_DATA_DIR
# Exits 77 (skipped) when the test data folder is absent.
set -uo pipefail

BATCH=$1
DATA=${BRINDLECAST_TEST_DATA:-$2}
PHOTOS=$DATA/photos
if [ ! -f "$PHOTOS/obama.jpg" ]; then
  echo "SKIP: test data not found at $DATA (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-safety-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
count() { find "$1" -type f -name "$2" 2>/dev/null | wc -l; }

# ---- a class with a picture that cannot be read ------------------------------
SRC=$WORK/school
mkdir -p "$SRC/1A" "$SRC/1B"
cp "$PHOTOS/obama.jpg" "$SRC/1A/Jane Smith.jpg"
cp "$PHOTOS/obama2.jpg" "$SRC/1A/Tom Jones.jpg"
: > "$SRC/1A/Empty Kid.jpg"
head -c 3000 "$PHOTOS/biden.jpg" > "$SRC/1A/Cut Short.jpg"
cp "$PHOTOS/obama_small.jpg" "$SRC/1B/Ann Lee.jpg"

"$BATCH" crop "$SRC" --out "$WORK/out1" --detector haar --save-project "$WORK/school.lsproj" \
  >"$WORK/crop1.out" 2>"$WORK/crop1.err"
status=$?
[ $status -ne 0 ] || fail "crop exits 0 although class 1A could not be exported"
[ "$(count "$WORK/out1/_crops/1B" '*.jpg')" -eq 1 ] || fail "class 1B was not exported beside the failed class"
grep -q "1A: export stopped" "$WORK/crop1.err" || fail "the failed class is not reported: $(cat "$WORK/crop1.err")"

"$BATCH" crop "$SRC" --out "$WORK/out2" --detector haar --skip-unreadable >"$WORK/crop2.out" 2>"$WORK/crop2.err"
status=$?
[ $status -eq 0 ] || fail "crop --skip-unreadable exits $status: $(cat "$WORK/crop2.err")"
[ "$(count "$WORK/out2/_crops/1A" '*.jpg')" -eq 2 ] || fail "crop --skip-unreadable did not write the two readable crops of 1A"
for name in "Empty Kid.jpg" "Cut Short.jpg"; do
  grep -q "Warning: 1A: $name left out" "$WORK/crop2.err" || fail "no warning for $name: $(cat "$WORK/crop2.err")"
done
# From the project file, too (those portraits are not face-found again).
"$BATCH" crop --project "$WORK/school.lsproj" --out "$WORK/out3" --skip-unreadable >"$WORK/crop3.out" 2>"$WORK/crop3.err"
status=$?
[ $status -eq 0 ] || fail "crop --project --skip-unreadable exits $status: $(cat "$WORK/crop3.err")"
[ "$(count "$WORK/out3/_crops/1A" '*.jpg')" -eq 2 ] || fail "crop --project --skip-unreadable did not write 1A"
rm "$SRC/1A/Empty Kid.jpg" "$SRC/1A/Cut Short.jpg"

# ---- a file-size limit: the write error is reported, no SIGXFSZ death ---------
(ulimit -f 8; exec "$BATCH" crop "$SRC" --out "$WORK/out4" --detector haar) >"$WORK/crop4.out" 2>"$WORK/crop4.err"
status=$?
[ $status -eq 1 ] || fail "with a file-size limit crop exits $status instead of 1"
grep -q "could not be written" "$WORK/crop4.err" || fail "the write error is not reported: $(cat "$WORK/crop4.err")"

# ---- stopping a long run -----------------------------------------------------
BIG=$WORK/big
mkdir -p "$BIG/Hall"
for i in $(seq 1 150); do ln "$PHOTOS/biden.jpg" "$BIG/Hall/Pupil $i.jpg" 2>/dev/null || cp "$PHOTOS/biden.jpg" "$BIG/Hall/Pupil $i.jpg"; done
# stop_during_export SIGNALS...: starts a crop run, sends the signals (1 s
# apart) once the first crop file is there, and prints the exit status.
# --threads 4 is four cores in all; face-finding comes first and on a busy
# machine can take minutes, so the first crop is waited for up to 200 s.
stop_during_export() {
  local out=$WORK/stop.$1
  rm -rf "$out"
  "$BATCH" crop "$BIG" --out "$out" --detector haar --threads 4 >"$out.log" 2>&1 &
  local pid=$!
  for _ in $(seq 1 4000); do
    [ "$(count "$out/_crops" '*.jpg')" -gt 0 ] && break
    kill -0 $pid 2>/dev/null || break
    sleep 0.05
  done
  for sig in "$@"; do kill -s "$sig" $pid 2>/dev/null; sleep 1; done
  wait $pid
  local status=$?
  cp "$out.log" "$WORK/last-stop.log"
  echo $status
}
status=$(stop_during_export TERM)
[ "$status" -eq 143 ] || fail "SIGTERM during the export: exit $status, expected 143 (ended by the signal)"
[ "$(count "$WORK/stop.TERM/_crops" '*.jpg')" -lt 150 ] || fail "SIGTERM did not stop the export"
# The first Ctrl-C is heard between the portraits of a class, so the run may
# already have stopped on its own (exit 1) when the second one comes; if not,
# the second ends it at once (130).
status=$(stop_during_export INT INT)
case "$status" in
  130) grep -qF "Stopped at once." "$WORK/last-stop.log" || fail "a second Ctrl-C ended the run without saying so" ;;
  1) grep -qE "Stopped before every class was exported.|stopped before every crop was written." "$WORK/last-stop.log" ||
       { tail -5 "$WORK/last-stop.log"; fail "the first Ctrl-C stopped the run without saying so"; } ;;
  *) fail "Ctrl-C twice during the export: exit $status, expected 130 (second Ctrl-C) or 1 (stopped after the first)" ;;
esac
[ "$(count "$WORK/stop.INT/_crops" '*.jpg')" -lt 150 ] || fail "Ctrl-C twice did not stop the export"
# No crop is left half-written: each is a whole JPEG.
for f in "$WORK"/stop.*/_crops/Hall/*.jpg; do
  vipsheader "$f" >/dev/null 2>&1 || fail "a half-written crop was left: $f"
done

# ---- leftovers of killed saves are removed by the next save -------------------
mkdir -p "$WORK/out5/_crops/1A"
stale="$WORK/out5/_crops/1A/.001_Jane Smith.jpg.99999999-0badf00d.tmp"
head -c 100000 /dev/zero > "$stale"
cp "$WORK/school.lsproj" "$WORK/again.lsproj"
stale_project="$WORK/.again.lsproj.99999999-0badf00d.tmp"
head -c 100000 /dev/zero > "$stale_project"
chmod 600 "$WORK/again.lsproj"
ln -s "$WORK/again.lsproj" "$WORK/link.lsproj"
"$BATCH" crop "$SRC" --out "$WORK/out5" --detector haar --save-project "$WORK/link.lsproj" \
  >"$WORK/crop5.out" 2>"$WORK/crop5.err" || fail "crop for the leftovers failed: $(cat "$WORK/crop5.err")"
[ ! -e "$stale" ] || fail "a stale temporary crop file was left in place"
[ ! -e "$stale_project" ] || fail "a stale temporary project file was left in place"
[ -L "$WORK/link.lsproj" ] || fail "saving through a link replaced the link with a file"
[ "$(stat -c %a "$WORK/again.lsproj")" = 600 ] || fail "saving changed the project's mode to $(stat -c %a "$WORK/again.lsproj")"

# ---- presets whose names meet in one file --------------------------------------
"$BATCH" project "$WORK/school.lsproj" --save-preset "A B" >"$WORK/p1.out" 2>&1 || fail "saving preset A B: $(cat "$WORK/p1.out")"
"$BATCH" project "$WORK/school.lsproj" --save-preset "A_B" >"$WORK/p2.out" 2>&1
status=$?
[ $status -eq 1 ] || fail "preset A_B overwrote A B (exit $status)"
grep -q -- "--overwrite" "$WORK/p2.out" || fail "the refusal does not name --overwrite: $(cat "$WORK/p2.out")"
grep -q '"name": "A B"' "$HOME/.larkspan/presets/A_B.json" || fail "preset A B was changed"
"$BATCH" project "$WORK/school.lsproj" --save-preset "A_B" --overwrite >"$WORK/p3.out" 2>&1 || fail "--overwrite: $(cat "$WORK/p3.out")"
grep -q '"name": "A_B"' "$HOME/.larkspan/presets/A_B.json" || fail "--overwrite did not replace the preset"

# ---- a file name that is not UTF-8 --------------------------------------------
ODD=$WORK/odd
mkdir -p "$ODD/2C"
cp "$PHOTOS/obama.jpg" "$ODD/2C/Ren"$'\xe9'" Roy.jpg"   # Latin-1 e-acute, as old archives give
cp "$PHOTOS/obama2.jpg" "$ODD/2C/Ann Lee.jpg"
"$BATCH" crop "$ODD" --out "$WORK/out6" --detector haar >"$WORK/crop6.out" 2>"$WORK/crop6.err"
status=$?
if [ $status -eq 0 ]; then
  [ "$(count "$WORK/out6/_crops/2C" '*.jpg')" -eq 2 ] || fail "the portrait with a non-UTF-8 name was not cropped"
else
  grep -q "not valid UTF-8" "$WORK/crop6.err" || fail "a non-UTF-8 file name fails without saying why: $(cat "$WORK/crop6.err")"
fi
grep -q "does not exist" "$WORK/crop6.err" && fail "a non-UTF-8 file name is reported as missing"

[ $failures -eq 0 ] && echo "OK" || echo "$failures failure(s)"
[ $failures -eq 0 ]
