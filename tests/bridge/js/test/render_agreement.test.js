'use strict';
// One record, two builders: the school's job records go through the
// composing script (against the Photoshop model) and through the program's
// own renderer (brindlecast-batch render); every image layer must land on
// the same whole-pixel box and every text at the same anchor and baseline.
// The renderer's own test checks its boxes against the pixels it draws.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const { makeFixtures } = require('../lib/fixtures');
const { readPayload, runRunner } = require('../lib/run_runner');
const { SCHOOL_FONTS } = require('../lib/scenarios');

const fixtures = makeFixtures('render_agreement');

// The command-line program sits in the build folder, above the fixture tool.
function batchProgram() {
  const tool = process.env.BRINDLECAST_RUNNER_FIXTURES;
  const folder = path.resolve(path.dirname(tool), '..');
  for (const name of ['brindlecast-batch', 'brindlecast-batch.exe']) {
    const candidate = path.join(folder, name);
    if (fs.existsSync(candidate)) return candidate;
  }
  throw new Error(`brindlecast-batch is not built in ${folder} (build the whole project before the tests)`);
}

test('the composing script and the renderer place every layer of the school alike', () => {
  const { payload } = readPayload(fixtures.scenarios.school.text);
  const run = runRunner(fixtures.scenarios.school.text, SCHOOL_FONTS);

  const records = path.join(fixtures.folder, 'records.json');
  const report = path.join(fixtures.folder, 'render_report.json');
  fs.writeFileSync(records, JSON.stringify(payload.jobs, null, 1));
  const rendered = spawnSync(batchProgram(),
    ['render', records, '--out', path.join(fixtures.folder, 'rendered'), '--no-pdf', '--report', report],
    { encoding: 'utf8', env: { ...process.env, QT_QPA_PLATFORM: 'offscreen' } });
  // Grade 4 names a crop that is missing: it fails in both.
  assert.equal(rendered.status, 1, rendered.stderr);
  assert.match(rendered.stderr, /Grade 4: the file .*missing\.jpg does not exist \(Lost Child\)/);

  const sheets = JSON.parse(fs.readFileSync(report, 'utf8'));
  assert.deepEqual(sheets.map((s) => [s.sheet, s.ok]),
    [['Grade 3 — Rosé', true], ['Under 12 Hockey', true], ['Grade 4', false], ['Grade 5', true]]);

  let images = 0;
  let texts = 0;
  for (const sheet of sheets.filter((s) => s.ok)) {
    const doc = run.record.documents.find((d) => d.kind === 'composite' && d.createdName === sheet.sheet);
    assert.ok(doc && doc.saves.length > 0, `the script saved ${sheet.sheet}`);
    const layers = doc.saves[doc.saves.length - 1].layers;
    const imageLayers = layers.filter((l) => l.source && !l.isBackground).reverse(); // bottom to top
    assert.deepEqual(imageLayers.map((l) => l.name), sheet.placements.images.map((i) => i.what), sheet.sheet);
    for (const [i, layer] of imageLayers.entries()) {
      const { left, top, right, bottom } = layer.box;
      assert.deepEqual(sheet.placements.images[i].edges, [left, top, right, bottom], `${sheet.sheet}: ${layer.name}`);
      images += 1;
    }
    const textLayers = layers.filter((l) => l.text).reverse();
    assert.deepEqual(textLayers.map((l) => l.name), sheet.placements.texts.map((t) => t.what), sheet.sheet);
    for (const [i, layer] of textLayers.entries()) {
      const mine = sheet.placements.texts[i];
      assert.ok(Math.abs(mine.x - layer.text.x) < 1e-6 && Math.abs(mine.baseline - layer.text.y) < 1e-6,
        `${sheet.sheet}: ${layer.name} at (${mine.x}, ${mine.baseline}), the script at (${layer.text.x}, ${layer.text.y})`);
      const size = layer.text.sizePx;  // the model keeps a text's size in document pixels
      assert.ok(Math.abs(mine.size - size) < 1e-6, `${layer.name}: size ${mine.size} vs ${size}`);
      assert.equal(mine.justification, layer.text.justification.replace('Justification.', ''));
      texts += 1;
    }
  }
  assert.ok(images >= 20 && texts >= 10, `${images} image layers and ${texts} texts compared`);
});
