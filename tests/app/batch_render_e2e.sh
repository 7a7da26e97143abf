#!/usr/bin/env bash
# End-to-end check of "brindlecast-batch render" on job records a lab may
# hand-edit or receive: nesting deep enough to crash a recursive reader, a
# record of 100 000 keys, two schools' sheets of one file name under --out,
# a JPEG named .pdf, an absurd resolution. Each bad file or sheet gets a
# message, the good sheet is still rendered, nothing is overwritten.
#
# usage: batch_render_e2e.sh BRINDLECAST_BATCH TEST_DATA_DIR
# Exits 77 (skipped) when the test data folder is absent.
set -uo pipefail

BATCH=$1
DATA=${BRINDLECAST_TEST_DATA:-$2}
PHOTO=$DATA/photos/obama.jpg
if [ ! -f "$PHOTO" ]; then
  echo "SKIP: test data not found at $DATA (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"
  exit 77
fi
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-render-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

render() {  # render OUTFILE ARGS...: runs the command, status in $status
  local out=$1; shift
  "$BATCH" render "$@" > "$out" 2>&1
  status=$?
}

# A sheet as a lab's records file holds it.
record() {  # record CLASS JPG PSD [DPI]
  cat <<JSON
{"class": "$1", "canvas": {"w": 600, "h": 400, "dpi": ${4:-100}},
 "portraits": [{"file": "$PHOTO", "rect": [20, 20, 240, 300], "name": "Jane Smith"}],
 "jpg": "$2", "psd": "$3"}
JSON
}

# ---- nesting deeper than any record -----------------------------------------
python3 -c "print('[' * 100000)" > "$WORK/deep.json"
render "$WORK/deep.out" "$WORK/deep.json" --out "$WORK/out"
check "deeply nested records exit 1, not a crash (got $status)" test $status -eq 1
check "deeply nested records are named as nested too deep" grep -q "nested deeper than 256 levels" "$WORK/deep.out"

# ---- a record of 100 000 keys -----------------------------------------------
python3 - "$WORK/keys.json" <<'PY'
import json, sys
record = {"k%d" % i: i for i in range(100000)}
record["class"] = "Many keys"
json.dump([record], open(sys.argv[1], "w"))
PY
render "$WORK/keys.out" "$WORK/keys.json" --out "$WORK/out"
check "a record of 100000 keys is read and refused for its canvas (got $status)" test $status -eq 1
check "its message names the sheet" grep -q "Many keys: the canvas size 0 x 0 px is not usable" "$WORK/keys.out"

# ---- two schools' Class 3A under --out, a JPEG named .pdf, dpi 1e308 ---------
mkdir -p "$WORK/a" "$WORK/b" "$WORK/out"
{
  echo "["
  record "Class 3A" "$WORK/a/Class 3A.jpg" "$WORK/a/Class 3A.psd"; echo ","
  record "Class 3A" "$WORK/b/Class 3A.jpg" "$WORK/b/Class 3A.psd"; echo ","
  record "Bad" "$WORK/out/Bad.pdf" ""; echo ","
  record "Huge" "$WORK/out/Huge.jpg" "$WORK/out/Huge.psd" 1e308; echo ","
  record "Good" "$WORK/a/Good.jpg" "$WORK/a/Good.psd"
  echo "]"
} > "$WORK/clash.json"
echo "old" > "$WORK/out/Class 3A.jpg"
render "$WORK/clash.out" "$WORK/clash.json" --out "$WORK/out"
cat "$WORK/clash.out"
check "a run with refused sheets exits 1 (got $status)" test $status -eq 1
check "both sheets of one file name are refused" \
  test "$(grep -c 'is also written by the class Class 3A of this run' "$WORK/clash.out")" -eq 2
check "the file both would write is left as it was" test "$(cat "$WORK/out/Class 3A.jpg")" = "old"
check "a JPEG named .pdf is refused" grep -q 'Bad.pdf”, which is not a .jpg or .jpeg name' "$WORK/clash.out"
check "nothing is written under the JPEG's .pdf name" test ! -e "$WORK/out/Bad.pdf"
check "dpi 1e308 is refused" grep -q "Huge: the resolution 1e+308 dpi is not usable" "$WORK/clash.out"
check "the good sheet is rendered" test -s "$WORK/out/Good.jpg" -a -s "$WORK/out/Good.pdf"
check "no temporary file is left" test -z "$(find "$WORK/out" -name '.*.tmp')"

# ---- without --out the records' own paths hold, and the same refusals --------
render "$WORK/own.out" "$WORK/clash.json"
check "without --out the sheets of distinct files render, the rest is refused (got $status)" test $status -eq 1
check "without --out both schools' sheets render to their own folders" \
  test -s "$WORK/a/Class 3A.jpg" -a -s "$WORK/b/Class 3A.jpg"
check "without --out the JPEG named .pdf is still refused" grep -q "which is not a .jpg or .jpeg name" "$WORK/own.out"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all render checks passed"
