#!/usr/bin/env bash
# Two runs into one output folder at once: "build SCHOOL_A --render" while
# "crop SCHOOL_B" writes the same class folder, with the same file names
# holding other children (and crops of another shape). Repeated with random
# start offsets; every slot of every composite A renders must show A's own
# crop. A build that cannot guarantee it must stop with a message, never
# render another child and exit 0.
#
# The composites are compared slot by slot with a composite of school A
# rendered alone (mean absolute difference inside each slot); a composite
# made on purpose from B's crops shows that the comparison sees the mix.
#
# usage: batch_race_e2e.sh BRINDLECAST_BATCH TEST_DATA_DIR [REPETITIONS]
# Exits 77 (skipped) when the test data folder is absent.
set -uo pipefail

BATCH=$1
DATA=${BRINDLECAST_TEST_DATA:-$2}
REPS=${3:-24}
PHOTOS=$DATA/photos
if [ ! -f "$PHOTOS/obama.jpg" ]; then
  echo "SKIP: test data not found at $DATA (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"
  exit 77
fi
command -v python3 >/dev/null || { echo "FAIL: python3 is needed"; exit 1; }
command -v vips >/dev/null || { echo "FAIL: the vips command is needed (libvips-tools)"; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-race-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

# Two schools, one class folder of the same name, the same four file names,
# other children behind them.
A=$WORK/school-a
B=$WORK/school-b
mkdir -p "$A/Grade 1/1A" "$B/Grade 1/1A" "$WORK/assets"
cp "$PHOTOS/obama2.jpg" "$A/Grade 1/1A/Ann Lee.jpg"
cp "$PHOTOS/obama.jpg" "$A/Grade 1/1A/Barack Obama.jpg"
cp "$PHOTOS/biden.jpg" "$A/Grade 1/1A/Joe Biden.jpg"
cp "$PHOTOS/obama_partial_face.jpg" "$A/Grade 1/1A/Kim Park.jpg"
cp "$PHOTOS/two_people.jpg" "$B/Grade 1/1A/Ann Lee.jpg"
cp "$PHOTOS/biden.jpg" "$B/Grade 1/1A/Barack Obama.jpg"
cp "$PHOTOS/2008_002506.jpg" "$B/Grade 1/1A/Joe Biden.jpg"
cp "$PHOTOS/obama_small.jpg" "$B/Grade 1/1A/Kim Park.jpg"
cp "$PHOTOS/chelsea.png" "$WORK/assets/background.png"
# A small sheet keeps each repetition short; B's crops are squares.
cat > "$WORK/a.json" <<JSON
{"layout": {"background": "$WORK/assets/background.png", "sheet_mode": "class",
            "artboard": {"dpi": 100}, "labels": {"enabled": true}},
 "crop": {"aspect": 0.8, "out_height": 400},
 "output": {"save_proof_pdf": true, "save_psd": false}}
JSON
cat > "$WORK/b.json" <<JSON
{"crop": {"aspect": 1.0, "out_height": 400}}
JSON

# Mean absolute difference inside each slot (inset by a tenth of its size)
# between two composites of the same records, one figure per slot.
slot_differences() {  # slot_differences RECORDS COMPOSITE REFERENCE
  python3 - "$@" <<'PY'
import json, subprocess, sys, tempfile, os
records, composite, reference = sys.argv[1:4]
portraits = json.load(open(records))[0]["portraits"]
with tempfile.TemporaryDirectory() as tmp:
    diff = os.path.join(tmp, "diff.v")
    subprocess.run(["vips", "subtract", composite, reference, os.path.join(tmp, "d.v")], check=True)
    subprocess.run(["vips", "abs", os.path.join(tmp, "d.v"), diff], check=True)
    for p in portraits:
        x, y, w, h = p["rect"]
        l, t = int(x + w / 10), int(y + h / 10)
        cw, ch = int(w * 0.8), int(h * 0.8)
        slot = os.path.join(tmp, "slot.v")
        subprocess.run(["vips", "extract_area", diff, slot, str(l), str(t), str(cw), str(ch)], check=True)
        mean = float(subprocess.run(["vips", "avg", slot], check=True, capture_output=True, text=True).stdout)
        print(f"{p['name']} {mean:.2f}")
PY
}
# The slots whose difference is above the limit, or "unreadable".
mixed_slots() {  # mixed_slots RECORDS COMPOSITE REFERENCE
  slot_differences "$@" 2>/dev/null | awk -v limit="$LIMIT" '$NF > limit {print} END {if (NR == 0) print "unreadable"}'
}

# ---- school A alone: the reference composite ----------------------------------
"$BATCH" build "$A" --out "$WORK/alone" --settings "$WORK/a.json" --render --threads 2 \
  --records-json "$WORK/alone.json" > "$WORK/alone.out" 2>&1
status=$?
check "school A alone builds (got $status)" test $status -eq 0 || cat "$WORK/alone.out"
REFERENCE=$WORK/alone/Grade\ 1\ 1A.jpg
check "school A alone renders its composite" test -s "$REFERENCE"
"$BATCH" crop "$B" --out "$WORK/b-alone" --settings "$WORK/b.json" --threads 2 > "$WORK/b-alone.out" 2>&1
check "school B alone crops" test $? -eq 0

# ---- the comparison sees another child's crop ------------------------------------
# A's records with B's crops (without the crop sizes, which would refuse
# them): every slot must differ from the reference.
python3 - "$WORK/alone.json" "$WORK/b-alone" "$WORK/mixed.json" "$WORK/mixed.jpg" <<'PY'
import json, os, sys
records = json.load(open(sys.argv[1]))
for p in records[0]["portraits"]:
    p["file"] = os.path.join(sys.argv[2], "_crops", "Grade 1 1A", os.path.basename(p["file"]))
    p.pop("file_size", None)
records[0]["jpg"] = sys.argv[4]
records[0].pop("psd", None)
json.dump(records, open(sys.argv[3], "w"))
PY
"$BATCH" render "$WORK/mixed.json" --no-pdf > "$WORK/mixed.out" 2>&1
check "A's records render with B's crops" test -s "$WORK/mixed.jpg" || cat "$WORK/mixed.out"
slot_differences "$WORK/alone.json" "$WORK/mixed.jpg" "$REFERENCE" > "$WORK/mixed.diff"
slot_differences "$WORK/alone.json" "$REFERENCE" "$REFERENCE" > "$WORK/same.diff"
echo "slot differences, B's crops in A's composite:" $(cat "$WORK/mixed.diff")
# The limit: a fifth of the smallest difference another child makes.
LIMIT=$(awk 'NR == 1 || $NF < m {m = $NF} END {printf "%.2f", m / 5}' "$WORK/mixed.diff")
check "every slot of the mixed composite is told apart (limit $LIMIT)" \
  awk -v limit="$LIMIT" 'NF < 2 || $NF <= limit {exit 1} END {exit NR == 4 ? 0 : 1}' "$WORK/mixed.diff"
check "the reference matches itself" awk '$NF != 0 {exit 1} END {exit NR == 4 ? 0 : 1}' "$WORK/same.diff"
check "a slot limit above noise" awk -v limit="$LIMIT" 'BEGIN {exit limit >= 2 ? 0 : 1}'

# ---- both at once ------------------------------------------------------------------
OUT=$WORK/out
mkdir -p "$OUT"
clean=0
refused=0
for rep in $(seq 1 "$REPS"); do
  delay_a=$((RANDOM % 600))
  delay_b=$((RANDOM % 600))
  rm -f "$OUT/Grade 1 1A.jpg" "$WORK/records.json"
  (sleep "$(printf '0.%03d' "$delay_a")"
   exec "$BATCH" build "$A" --out "$OUT" --settings "$WORK/a.json" --render --threads 2 \
     --records-json "$WORK/records.json") > "$WORK/a.out" 2>&1 &
  pid_a=$!
  (sleep "$(printf '0.%03d' "$delay_b")"
   exec "$BATCH" crop "$B" --out "$OUT" --settings "$WORK/b.json" --threads 2) > "$WORK/b.out" 2>&1 &
  pid_b=$!
  wait $pid_a
  status_a=$?
  wait $pid_b
  status_b=$?
  what="repetition $rep (A after ${delay_a} ms, B after ${delay_b} ms)"
  check "$what: crop B exits 0 (got $status_b)" test $status_b -eq 0 || cat "$WORK/b.out"
  if [ $status_a -ne 0 ]; then
    # Allowed only as a refusal that says why; never a silent mix.
    if [ $status_a -eq 1 ] && grep -qF "may show another child" "$WORK/a.out"; then
      refused=$((refused + 1))
    else
      fail "$what: build A failed without saying a crop changed (status $status_a)"
      cat "$WORK/a.out"
    fi
    continue
  fi
  # The same crops give the very same composite; any other is looked at
  # slot by slot.
  mixed=
  if ! cmp -s "$OUT/Grade 1 1A.jpg" "$REFERENCE"; then
    check "$what: the records place the slots as alone" \
      python3 -c "import json,sys; r=[json.load(open(f))[0]['portraits'] for f in sys.argv[1:]]; \
sys.exit(0 if [p['rect'] for p in r[0]] == [p['rect'] for p in r[1]] else 1)" "$WORK/alone.json" "$WORK/records.json"
    mixed=$(mixed_slots "$WORK/alone.json" "$OUT/Grade 1 1A.jpg" "$REFERENCE")
  fi
  if [ -n "$mixed" ]; then
    fail "$what: a slot shows another crop than A's own: $mixed"
  else
    clean=$((clean + 1))
  fi
done
# ---- records rendered later, after another school's crops replaced A's ---------------
"$BATCH" render "$WORK/alone.json" --out "$WORK/later-same" --no-pdf > "$WORK/later-same.out" 2>&1
check "A's records render later while A's crops are unchanged (got $?)" test -s "$WORK/later-same/Grade 1 1A.jpg"
cp "$WORK/b-alone/_crops/Grade 1 1A/"*.jpg "$WORK/alone/_crops/Grade 1 1A/"
"$BATCH" render "$WORK/alone.json" --out "$WORK/later" --no-pdf > "$WORK/later.out" 2>&1
status=$?
check "A's records over B's crops: render exits 1 (got $status)" test $status -eq 1
check "A's records over B's crops: the sheet is refused with the reason" \
  grep -qF "Failed: Grade 1 1A: the crop" "$WORK/later.out"
check "A's records over B's crops: nothing is drawn" test ! -e "$WORK/later/Grade 1 1A.jpg"

echo "$REPS repetitions: $clean composites with every slot A's own, $refused builds stopped with a message," \
  "$((REPS - clean - refused)) mixed or failed"
check "most repetitions build (refused $refused of $REPS)" test $((refused * 2)) -le "$REPS"

if [ $failures -ne 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "PASS"
