#!/usr/bin/env bash
# End-to-end check of what brindlecast-batch does with awkward schools: two
# campuses with classes of the same name, the output written into the source
# folder and scanned again, class names holding %-markers and terminal control
# characters, decomposed (macOS) file names, a crop index that cannot be
# saved, and crop settings that make no sense.
#
# usage: batch_outputs_e2e.sh BRINDLECAST_BATCH TEST_DATA_DIR
# Exits 77 (skipped) when the test data folder is absent.
set -uo pipefail

BATCH=$1
DATA=${BRINDLECAST_TEST_DATA:-$2}
PHOTOS=$DATA/photos
if [ ! -f "$PHOTOS/obama.jpg" ]; then
  echo "SKIP: test data not found at $DATA (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"
  exit 77
fi
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-safety-e2e.XXXXXX")
trap 'chmod -R u+w "$WORK"; rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

ESC=$'\e'
SRC=$WORK/school
NORTH="$SRC/School/North/Grade 3/3A"
SOUTH="$SRC/School/South/Grade 3/3A"
ODD="$SRC/School/North/Grade 5/220 %n %s %3 ${ESC}[31m"
mkdir -p "$NORTH" "$SOUTH" "$ODD"
cp "$PHOTOS/obama.jpg" "$NORTH/Jane Smith.jpg"
cp "$PHOTOS/biden.jpg" "$SOUTH/Jane Smith.jpg"
cp "$PHOTOS/obama2.jpg" "$ODD/$(printf 'Zoe\xcc\x88').jpg"   # "Zoë" as macOS writes it (e + U+0308)
cp "$PHOTOS/obama_small.jpg" "$ODD/Ann%1 Lee.jpg"

# ---- the scan tells the two classes apart --------------------------------------
"$BATCH" scan "$SRC" > "$WORK/scan1.out" 2>&1
cat "$WORK/scan1.out"
check "the scan names North's class with where it is saved" \
  grep -qF "Grade 3 3A: 1 image (saved as “Grade 3 3A (North)”, from $NORTH)" "$WORK/scan1.out"
check "the scan names South's class with where it is saved" \
  grep -qF "Grade 3 3A: 1 image (saved as “Grade 3 3A (South)”, from $SOUTH)" "$WORK/scan1.out"
check "no control character reaches the terminal" python3 -c "
import sys; d = open(sys.argv[1], 'rb').read(); sys.exit(any(b < 32 and b not in (9, 10) for b in d))" "$WORK/scan1.out"
check "the escape is shown as text" grep -qF '220 %n %s %3 \x1b[31m' "$WORK/scan1.out"

# ---- crops into the source folder itself, twice -------------------------------
"$BATCH" crop "$SRC" --out "$SRC" --threads 2 > "$WORK/crop1.out" 2>&1
status=$?
cat "$WORK/crop1.out"
check "the crop run succeeds (got $status)" test $status -eq 0
n_north=$(find "$SRC/_crops/Grade 3 3A (North)" -type f -name '*.jpg' | wc -l)
n_south=$(find "$SRC/_crops/Grade 3 3A (South)" -type f -name '*.jpg' | wc -l)
check "North has its own crop (found $n_north)" test "$n_north" -eq 1
check "South has its own crop (found $n_south)" test "$n_south" -eq 1
check "no crop folder is shared by the two classes" test ! -e "$SRC/_crops/Grade 3 3A"
check "the %-markers of a class name stay as written" \
  grep -qF "220 %n %s %3 \x1b[31m: 2 crops (2 made, 0 unchanged)" "$WORK/crop1.out"
check "4 crops written" grep -qF "4 crops written" "$WORK/crop1.out"
check "a decomposed name keeps its accent (NFC)" \
  test -f "$SRC/_crops/Grade 5 220 n s 3 31m/002_$(printf 'Zo\xc3\xab').jpg"
check "crops of North and South differ" \
  bash -c '! cmp -s "$1"/*.jpg "$2"/*.jpg' _ "$SRC/_crops/Grade 3 3A (North)" "$SRC/_crops/Grade 3 3A (South)"

"$BATCH" scan "$SRC" > "$WORK/scan2.out" 2>&1
cat "$WORK/scan2.out"
check "the scan passes over the crops it wrote" bash -c '! grep -q "_crops" "$1"' _ "$WORK/scan2.out"
check "still 3 classes" grep -qF "3 classes, 4 images" "$WORK/scan2.out"

"$BATCH" crop "$SRC" --out "$SRC" --threads 2 > "$WORK/crop2.out" 2>&1
cat "$WORK/crop2.out"
check "the second run reuses North's crop" \
  grep -qF "Grade 3 3A [saved as “Grade 3 3A (North)”]: 1 crops (0 made, 1 unchanged)" "$WORK/crop2.out"
check "the second run reuses South's crop" \
  grep -qF "Grade 3 3A [saved as “Grade 3 3A (South)”]: 1 crops (0 made, 1 unchanged)" "$WORK/crop2.out"

# ---- the job records keep the composites apart --------------------------------
"$BATCH" build "$SRC" --out "$WORK/out" --ask-background --records-json "$WORK/records.json" > "$WORK/build.out" 2>&1
cat "$WORK/build.out"
check "the import check names the same-named classes" \
  grep -qF "Grade 3 3A: another class has the same name; its crops and composites are saved as “Grade 3 3A (North)”" \
  "$WORK/build.out"
python3 - "$WORK/records.json" <<'PY' || fail "the job records of the same-named classes"
import json, sys
records = [r for r in json.load(open(sys.argv[1])) if r["class"] == "Grade 3 3A"]
assert len(records) == 2, records
stems = sorted(r["jpg"].rsplit("/", 1)[1] for r in records)
assert stems == ["Grade 3 3A (North).jpg", "Grade 3 3A (South).jpg"], stems
files = {r["portraits"][0]["file"] for r in records}
assert len(files) == 2, files
PY

# ---- a crop index that cannot be saved is a warning ---------------------------
rm -rf "$HOME/.larkspan/runtime/crop_index" "$WORK/out2"
echo "in the way" > "$HOME/.larkspan/runtime/crop_index"
"$BATCH" crop "$SRC" --out "$WORK/out2" --threads 2 > "$WORK/crop3.out" 2>&1
status=$?
cat "$WORK/crop3.out"
check "crops are written without their index (exit $status)" test $status -eq 0
check "the crops count" grep -qF "4 crops written" "$WORK/crop3.out"
check "the index failure is a warning" grep -qF "warning: the crops were written, but the crop index" "$WORK/crop3.out"
rm -f "$HOME/.larkspan/runtime/crop_index"

# ---- two runs of different sizes at once into one output folder --------------
echo '{"crop": {"out_height": 1400}}' > "$WORK/big.json"
echo '{"crop": {"out_height": 700}}' > "$WORK/small.json"
BIG="$WORK/big school/Grade 1/1A"
mkdir -p "$BIG"
for i in $(seq -w 1 16); do cp "$PHOTOS/obama.jpg" "$BIG/Learner $i.jpg"; done
for round in 1 2; do
  "$BATCH" crop "$WORK/big school" --out "$WORK/shared" --settings "$WORK/big.json" --threads 2 > "$WORK/big$round.out" 2>&1 &
  "$BATCH" crop "$WORK/big school" --out "$WORK/shared" --settings "$WORK/small.json" --threads 2 > "$WORK/small$round.out" 2>&1 &
  wait
done
"$BATCH" crop "$WORK/big school" --out "$WORK/shared" --settings "$WORK/big.json" > "$WORK/big.out" 2>&1
cat "$WORK/big.out"
python3 - "$WORK/shared/_crops" <<'PY' || fail "after runs at once, a 1400 run leaves every crop 1400 px high"
import os, struct, sys
def jpeg_height(path):
    data = open(path, "rb").read()
    i = 2
    while i < len(data):
        marker, length = data[i + 1], struct.unpack(">H", data[i + 2:i + 4])[0]
        if marker in (0xC0, 0xC1, 0xC2):
            return struct.unpack(">H", data[i + 5:i + 7])[0]
        i += 2 + length
wrong = []
for folder, _, files in os.walk(sys.argv[1]):
    for f in files:
        if f.endswith(".jpg") and jpeg_height(os.path.join(folder, f)) != 1400:
            wrong.append(f)
if wrong:
    sys.exit(f"not 1400 px high: {wrong}")
PY

# ---- crop settings that make no sense are refused in plain words -------------
for setting in '"out_height": -5' '"out_height": 20000' '"aspect": 0'; do
  echo "{\"crop\": {$setting}}" > "$WORK/bad.json"
  "$BATCH" crop "$SRC" --out "$WORK/out3" --settings "$WORK/bad.json" > "$WORK/bad.out" 2>&1
  status=$?
  check "$setting: refused (exit $status)" test $status -ne 0
  check "$setting: says what to set" grep -qE "The crop (height|aspect) .* Photos" "$WORK/bad.out"
  check "$setting: no crop written" test -z "$(find "$WORK/out3" -name '*.jpg' 2>/dev/null)"
  check "$setting: no library text" bash -c '! grep -q "parameter" "$1"' _ "$WORK/bad.out"
done

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
