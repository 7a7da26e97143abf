'use strict';
// Cases where Photoshop, as its scripting reference describes it, differs
// from what a script might assume: 1-bit images, file names as
// ExtendScript hands them out, a save that fails half-way, colour profiles
// and fonts known by PostScript name only.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const zlib = require('node:zlib');

const { makeFixtures } = require('../lib/fixtures');
const { runRunner } = require('../lib/run_runner');
const { verifyRun } = require('../lib/verify');
const { SCHOOL } = require('../lib/scenarios');
const { chunk } = require('../lib/make_images');

const fixtures = makeFixtures('photoshop_reference');
const { school } = fixtures.scenarios;
const assets = fixtures.assets;

function logLines(log) {
  return log.split('\n').filter(Boolean).map((line) => line.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}/, ''));
}

// A JSON string as the runner writes it: characters outside ASCII escaped.
const asciiJson = (value) => JSON.stringify(value).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

// The runner with the first class's background replaced.
function withBackground(file) {
  const text = school.text.replace(`"background": ${JSON.stringify(assets.background)}`, `"background": ${asciiJson(file)}`);
  assert.notEqual(text, school.text);
  return text;
}

// A 1-bit grey-scale PNG (a scanned line drawing), which Photoshop opens in
// Bitmap mode.
function writeBitmapPng(file, width, height) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = 1; // bit depth
  header[9] = 0; // grey-scale
  const stride = Math.ceil(width / 8);
  const rows = [];
  for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), Buffer.alloc(stride, y % 2 ? 0xaa : 0x55));
  const png = Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', header),
    chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))),
    chunk('IEND', Buffer.alloc(0)),
  ]);
  fs.writeFileSync(file, png);
}

test('a 1-bit background goes through Grayscale to RGB and is placed', () => {
  const bitmap = path.join(fixtures.folder, 'assets', 'line_art.png');
  writeBitmapPng(bitmap, 160, 100);
  const run = runRunner(withBackground(bitmap), SCHOOL);
  assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: ['Grade 4'] }), []);
  const opened = run.record.documents.find((d) => d.path === bitmap);
  assert.equal(opened.mode, 'DocumentMode.RGB');
});

test('a copy of a file the operator has open is named as the file, not its URI', () => {
  const spaced = path.join(fixtures.folder, 'assets', 'Fond école 1.jpg');
  fs.copyFileSync(assets.background, spaced);
  const settings = { ...SCHOOL, openFiles: [spaced] };
  const run = runRunner(withBackground(spaced), settings);
  assert.deepEqual(verifyRun(run, { settings, failing: ['Grade 4'] }), []);
  const copy = run.record.documents.find((d) => d.kind === 'copy');
  assert.equal(copy.name, 'Fond école 1.jpg');
});

test('a class that fails after its PSD was saved says which files were saved', () => {
  // The JPEG's folder cannot be made: a file stands where it should be.
  const psd = path.join(assets.output, 'Grade 5.psd');
  const blocked = path.join(assets.background, 'Grade 5.jpg');
  const from = `"jpg": ${JSON.stringify(path.join(assets.output, 'Grade 5.jpg'))}`;
  const text = school.text.replace(from, `"jpg": ${JSON.stringify(blocked)}`);
  assert.notEqual(text, school.text);
  const run = runRunner(text, SCHOOL);
  assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: ['Grade 4', 'Grade 5'], savedBeforeFailure: { 'Grade 5': [psd] } }), []);
  const line = logLines(run.log).find((l) => l.startsWith('Grade 5: FAILED: '));
  assert.equal(line, `Grade 5: FAILED: the folder ${assets.background} could not be created; saved before the failure: ${psd}`);
  assert.equal(run.result, 'Brindlecast: built 2 of 4 composites; 2 failed');
});

test('with an sRGB working space and untagged images nothing is converted', () => {
  const settings = { ...SCHOOL, workingSpace: 'sRGB IEC61966-2.1' };
  const run = runRunner(school.text, settings);
  assert.deepEqual(verifyRun(run, { settings, failing: ['Grade 4'] }), []);
  const conversions = run.record.documents.flatMap((d) => d.profileOps.filter((o) => o.op === 'convert').map((o) => `${d.name}: ${o.from}`));
  // Only the teacher's crop is tagged with another profile, and the first
  // learner's with Qt's own profile named "sRGB", which is no standard sRGB
  // description: converted (to the same colours), in each sheet it is on.
  assert.deepEqual(conversions, ['learner_1.jpg: sRGB', 'teacher.jpg: Adobe RGB', 'learner_1.jpg: sRGB']);
});

test('fonts are set by the PostScript name of the installed font, never by a display name', () => {
  // Arial installed only as ArialMT: none of its candidates names it.
  const settings = { ...SCHOOL, fonts: [SCHOOL.fonts[0], { postScriptName: 'ArialMT', family: 'Arial', style: 'Regular', name: 'Arial' }] };
  const run = runRunner(school.text, settings);
  assert.deepEqual(verifyRun(run, { settings, failing: ['Grade 4'] }), []);
  const rose = run.record.documents.find((d) => d.createdName === 'Grade 3 — Rosé');
  const title = rose.saves[0].layers.find((l) => l.name === 'Title');
  assert.equal(title.text.font, 'ArialMT');
  assert.deepEqual(title.text.fontAttempts, ['ArialMT']);
  const lines = logLines(run.log);
  assert.ok(lines.includes('Grade 3 — Rosé: font for the title: ArialMT'), lines.join('\n'));
  assert.ok(lines.some((l) => l.startsWith('Grade 3 — Rosé: WARNING: the font Montserrat Semibold is not installed')), lines.join('\n'));
});
