#!/usr/bin/env bash
# End-to-end check of "brindlecast-batch build" on a small school made of the
# shared test photos: crops, job records, Proof.pdf, the runner in the runtime
# folder, the handoff failure of this system, a rebuild that reuses every crop,
# a team sheet keeping cut-outs transparent, and the refusals before any work.
#
# usage: batch_build_e2e.sh BRINDLECAST_BATCH TEST_DATA_DIR
# Exits 77 (skipped) when the test data folder is absent.
set -uo pipefail

BATCH=$1
DATA=${BRINDLECAST_TEST_DATA:-$2}
PHOTOS=$DATA/photos
if [ ! -f "$PHOTOS/obama.jpg" ]; then
  echo "SKIP: test data not found at $DATA (set BRINDLECAST_TEST_DATA or place ../shared/testdata)"
  exit 77
fi
for tool in pdfinfo python3; do
  command -v $tool >/dev/null || { echo "FAIL: $tool is needed (scripts/install-deps.sh installs it)"; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/bc-build-e2e.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
export HOME=$WORK/home
mkdir -p "$HOME"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
check() { local what=$1; shift; "$@" || fail "$what"; }

# The school: two classes and a team, one portrait with a camera file name.
SRC=$WORK/school
mkdir -p "$SRC/Grade 1/1A" "$SRC/Grade 1/1B" "$SRC/Team/Eagles" "$WORK/assets"
cp "$PHOTOS/obama.jpg" "$SRC/Grade 1/1A/Jane Smith.jpg"
cp "$PHOTOS/biden.jpg" "$SRC/Grade 1/1A/IMG_0038.jpg"
cp "$PHOTOS/astronaut.png" "$SRC/Grade 1/1A/Tom Jones.png"
cp "$PHOTOS/obama2.jpg" "$SRC/Grade 1/1B/Ann Lee.jpg"
cp "$PHOTOS/camera.png" "$SRC/Grade 1/1B/Bob Ray.png"
cp "$PHOTOS/alex-lacamoire.png" "$SRC/Team/Eagles/Alex Lac.png"
cp "$PHOTOS/32bit.png" "$SRC/Team/Eagles/Barack Two.png"
declare -A CROPS=(["Grade 1 1A"]=3 ["Grade 1 1B"]=2 ["Team Eagles"]=2)
# Background and logo outside the job's folders: a warning, never a stop.
cp "$PHOTOS/chelsea.png" "$WORK/assets/background.png"   # 451 x 300
cp "$PHOTOS/alex-lacamoire.png" "$WORK/assets/logo.png"
settings() {  # settings SHEET_MODE FILE
  cat > "$2" <<JSON
{"layout": {"background": "$WORK/assets/background.png", "sheet_mode": "$1",
            "labels": {"enabled": true},
            "logo": {"enabled": true, "path": "$WORK/assets/logo.png"}},
 "output": {"save_proof_pdf": true}}
JSON
}
settings class "$WORK/class.json"
settings team "$WORK/team.json"

OUT=$WORK/out
RUNNER=$HOME/.larkspan/runtime/Brindlecast_run.jsx
M7="Photoshop automation is only available on Windows and macOS."

# ---- first build -------------------------------------------------------------
# From the work folder with a relative source, saving the job as a project.
(cd "$WORK" && "$BATCH" build school --out "$OUT" --settings "$WORK/class.json" --threads 2 \
  --records-json "$WORK/records.json" --save-project "$WORK/job.lsproj") > "$WORK/first.out" 2>&1
status=$?
cat "$WORK/first.out"
check "a build whose handoff failed exits 3 (got $status)" test $status -eq 3
check "the output names the handoff failure" grep -qF "$M7" "$WORK/first.out"
check "the output says Photoshop built nothing" grep -qF "Photoshop did not build any composite" "$WORK/first.out"
check "the background outside the job is warned about" \
  grep -qF "Warning: Background is outside the school/output folders: $WORK/assets/background.png" "$WORK/first.out"
check "the camera file name is named by the import check" \
  grep -qF "Grade 1 1A: camera filename IMG_0038.jpg has no roster name" "$WORK/first.out"
for class in "${!CROPS[@]}"; do
  n=$(find "$OUT/_crops/$class" -maxdepth 1 -type f -name '*.jpg' | wc -l)
  check "$class: ${CROPS[$class]} crops written (found $n)" test "$n" -eq "${CROPS[$class]}"
done
pages=$(pdfinfo "$OUT/Proof.pdf" 2>/dev/null | awk '/^Pages:/ {print $2}')
check "Proof.pdf has one page per class (found '${pages}')" test "${pages:-0}" -eq 3
check "the runner is in the runtime folder and carries the job" grep -q '^var JOB = ' "$RUNNER"
check "no runner is left in the output folder" test ! -e "$OUT/Brindlecast_run.jsx"

# The records: one per class in order, every crop file there, the prepared
# logo with its aspect, the background's own size, composites in the output
# folder.
python3 - "$WORK/records.json" "$OUT" <<'PY' || fail "the job records"
import json, os, struct, sys
records = json.load(open(sys.argv[1]))
out = sys.argv[2]
def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    return struct.unpack(">II", head[16:24])
problems = []
classes = [r["class"] for r in records]
if classes != ["Grade 1 1A", "Grade 1 1B", "Team Eagles"]:
    problems.append(f"classes {classes}")
for r in records:
    files = [p["file"] for p in r["portraits"]]
    missing = [f for f in files if not os.path.isfile(f)]
    if missing: problems.append(f"{r['class']}: missing crops {missing}")
    if r["canvas"] != {"w": 3508, "h": 2480, "dpi": 300}: problems.append(f"canvas {r['canvas']}")
    if r["layout_kind"] != "class": problems.append(f"layout_kind {r['layout_kind']}")
    if r["jpg"] != os.path.join(out, r["class"] + ".jpg"): problems.append(f"jpg {r['jpg']}")
    bg = r.get("bg_place", {})
    if (bg.get("image_w"), bg.get("image_h")) != (451, 300): problems.append(f"background size {bg}")
    logo = r.get("logo", {})
    copy = os.path.join(out, "_crops", "_logo", "logo.png")
    if logo.get("file") != copy or not os.path.isfile(copy):
        problems.append(f"logo file {logo.get('file')}")
    else:
        w, h = png_size(copy)
        if abs(logo["aspect"] - w / h) > 1e-6: problems.append(f"logo aspect {logo['aspect']} for {w}x{h}")
counts = [len(r["portraits"]) for r in records]
if counts != [3, 2, 2]: problems.append(f"portraits per class {counts}")
for p in problems: print("records:", p)
sys.exit(1 if problems else 0)
PY
head -c 4 "$WORK/records.json" | grep -q '^\[' || fail "the records file is a JSON array"
sed -n 2p "$WORK/records.json" | grep -q '^  {' || fail "the records are indented by two spaces"

# ---- second build, from the saved project elsewhere: nothing is rendered again ----
stamp() { find "$OUT/_crops" -path "$OUT/_crops/_logo" -prune -o -type f -printf '%p %T@\n' | sort; }
stamp > "$WORK/before"
(cd / && "$BATCH" build --project "$WORK/job.lsproj" --threads 2) > "$WORK/second.out" 2>&1
status=$?
cat "$WORK/second.out"
check "the second build also exits 3 (got $status)" test $status -eq 3
check "the project keeps every frame found by the first build" \
  grep -qF "7 portraits of the project were analysed or framed by hand before; their frames are kept." "$WORK/second.out"
for class in "${!CROPS[@]}"; do
  check "$class: every crop reused on the second build" \
    grep -qF "$class: ${CROPS[$class]} crops (0 made, ${CROPS[$class]} unchanged)" "$WORK/second.out"
done
stamp > "$WORK/after"
check "no crop file was rewritten" cmp -s "$WORK/before" "$WORK/after"

# ---- finishing without Photoshop: the composites rendered here ------------------
(cd / && "$BATCH" build --project "$WORK/job.lsproj" --threads 2 --render) > "$WORK/render.out" 2>&1
status=$?
cat "$WORK/render.out"
check "build --render exits 0 once every composite is rendered (got $status)" test $status -eq 0
check "build --render does not call Photoshop" bash -c "! grep -qF '$M7' '$WORK/render.out'"
python3 - "$WORK/records.json" > "$WORK/composites" <<'PY'
import json, sys
for record in json.load(open(sys.argv[1])):
    print(record["jpg"])
    print(record["psd"][:-4] + ".pdf")
PY
check "the records name a composite per class" test -s "$WORK/composites"
while read -r composite; do
  check "rendered: $composite" test -s "$composite"
done < "$WORK/composites"
first_pdf=$(sed -n 2p "$WORK/composites")
check "a composite's PDF is one A4 landscape page, the canvas's exact size (3508 x 2480 px at 300 dpi)" \
  bash -c "pdfinfo '$first_pdf' | grep -Eq 'Page size: +841.92 x 595.2 pts' && pdfinfo '$first_pdf' | grep -Eq 'Pages: +1$'"

# ---- a team sheet keeps the transparency of cut-outs; no handoff ---------------
"$BATCH" build "$SRC" --out "$WORK/team-out" --settings "$WORK/team.json" --no-handoff --ask-background \
  --records-json "$WORK/team.json.out" > "$WORK/team.out" 2>&1
status=$?
check "--no-handoff exits 0 once the runner is written (got $status)" test $status -eq 0
check "--no-handoff does not call Photoshop" bash -c "! grep -qF '$M7' '$WORK/team.out'"
check "the first build from the source folder found every face" bash -c "! grep -qF 'unchanged since the last run' '$WORK/first.out'"
check "a rebuild from the unchanged source folder finds no face again" \
  grep -qF "; 7 unchanged since the last run" "$WORK/team.out"
check "the RGBA portrait of a team sheet is a PNG crop" test -f "$WORK/team-out/_crops/Team Eagles/002_Barack Two.png"
check "an opaque portrait of a team sheet stays JPEG" test -f "$WORK/team-out/_crops/Grade 1 1A/002_Jane Smith.jpg"
check "team records use the team layout" grep -q '"layout_kind": "team"' "$WORK/team.json.out"
check "--ask-background reaches the runner's options" grep -q '"ask_background": true' "$RUNNER"

# ---- sheets that would print badly: warned, and stopped with --strict ------------
cat > "$WORK/nudged.json" <<JSON
{"layout": {"background": "$WORK/assets/background.png", "sheet_mode": "class", "grid_offset_x_pct": -40}}
JSON
"$BATCH" build "$SRC" --out "$WORK/n1" --settings "$WORK/nudged.json" --no-handoff > "$WORK/nudged.out" 2>&1
status=$?
check "a sheet pushed off the canvas still builds without --strict (got $status)" test $status -eq 0
check "the pushed sheet is warned about by class" grep -qF "Warning: Grade 1 1A: " "$WORK/nudged.out"
check "the warning says what is wrong" grep -qF "off the sheet" "$WORK/nudged.out"
rm -f "$RUNNER"
"$BATCH" build "$SRC" --out "$WORK/n2" --settings "$WORK/nudged.json" --no-handoff --strict > "$WORK/strict.out" 2>&1
status=$?
check "--strict stops a build with sheet problems (got $status)" test $status -eq 1
check "--strict says why it stopped" grep -qF "Stopped (--strict)" "$WORK/strict.out"
check "--strict writes no runner" test ! -e "$RUNNER"
"$BATCH" build "$SRC" --out "$WORK/n3" --settings "$WORK/class.json" --no-handoff --strict > "$WORK/sound.out" 2>&1
status=$?
check "--strict lets sound sheets through (got $status)" test $status -eq 0
check "sound sheets carry no sheet warning" bash -c "! grep -qF 'off the sheet' '$WORK/sound.out'"

# ---- rendered here, no background is a white sheet --------------------------------
echo '{"layout": {"background": "", "labels": {"enabled": true}}}' > "$WORK/nobg.json"
"$BATCH" build "$SRC/Grade 1" --out "$WORK/white" --settings "$WORK/nobg.json" --render \
  --records-json "$WORK/white.json" > "$WORK/white.out" 2>&1
status=$?
cat "$WORK/white.out"
check "build --render with no background exits 0 (got $status)" test $status -eq 0
check "build --render with no background does not ask for one" bash -c "! grep -qF 'No background image is set.' '$WORK/white.out'"
python3 - "$WORK/white.json" > "$WORK/white.files" <<'PY'
import json, sys
records = json.load(open(sys.argv[1]))
for record in records:
    if record.get("background", "") != "": sys.exit("background " + record["background"])
    print(record["jpg"])
    print(record["psd"][:-4] + ".pdf")
PY
check "the white sheets' records name no background" test $? -eq 0
check "the records name the white sheets" test -s "$WORK/white.files"
while read -r composite; do
  check "rendered on white: $composite" test -s "$composite"
done < "$WORK/white.files"
if command -v vips > /dev/null; then
  first_white=$(head -n 1 "$WORK/white.files")
  check "a sheet with no background is white at its corner" \
    bash -c "vips getpoint '$first_white' 2 2 | grep -Eq '^25[0-5] 25[0-5] 25[0-5] *\$'"
fi

# ---- refusals: nothing is done ---------------------------------------------------
rm -f "$RUNNER"
echo "{\"layout\": {\"background\": \"$WORK/assets/missing.png\"}}" > "$WORK/missingbg.json"
while IFS='|' read -r want text args; do
  eval "set -- $args"
  "$BATCH" build "$@" > "$WORK/refusal.out" 2>&1
  status=$?
  check "build $args exits $want (got $status)" test $status -eq "$want"
  check "build $args says: $text" grep -qF -- "$text" "$WORK/refusal.out"
  check "build $args hands nothing over" bash -c "! grep -q 'Finding faces' '$WORK/refusal.out'"
done <<CASES
1|No background image is set.|"$SRC" --out "$WORK/r1" --settings "$WORK/nobg.json"
1|The background image "$WORK/assets/missing.png" does not exist.|"$SRC" --out "$WORK/r2" --settings "$WORK/missingbg.json"
1|The background image "$WORK/assets/missing.png" does not exist.|"$SRC" --out "$WORK/r4" --settings "$WORK/missingbg.json" --render
1|holds the portraits themselves; give --out DIR|"$SRC/Grade 1/1A" --settings "$WORK/class.json"
2|Unknown option "--bogus".|"$SRC" --bogus
2|--records-json needs a file.|"$SRC" --records-json
CASES
check "no runner was written by a refused build" test ! -e "$RUNNER"
check "no composite folder was made for a refused build" test ! -e "$WORK/r1"

if [ $failures -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "all checks passed"
