'use strict';
// The runner Photoshop runs, checked against the Photoshop model: every
// composite as its job record says, to within half a pixel, and the build log
// telling what happened.

const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');

const { makeFixtures, TEMPLATE_PATH } = require('../lib/fixtures');
const { parseES3 } = require('../lib/es3_realm');
const { readPayload, runRunner } = require('../lib/run_runner');
const { verifyRun } = require('../lib/verify');
const { SCHOOL } = require('../lib/scenarios');

const fixtures = makeFixtures('compose_script');
const { school, ask_background: ask, empty } = fixtures.scenarios;
const assets = fixtures.assets;

function logLines(log) {
  // Each line is "<date> <time>  <message>".
  return log.split('\n').filter(Boolean).map((line) => line.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}/, ''));
}

test('the template and every runner are ECMAScript 3', () => {
  assert.doesNotThrow(() => parseES3(fs.readFileSync(TEMPLATE_PATH, 'utf8'), 'compose_class.jsx'));
  for (const [name, scenario] of Object.entries(fixtures.scenarios)) {
    assert.doesNotThrow(() => parseES3(scenario.text, name), name);
  }
});

test('the runner carries the payload as ASCII JSON ahead of the template', () => {
  const { payload, templateStart, lines } = readPayload(school.text);
  assert.deepEqual(Object.keys(payload), ['version', 'options', 'jobs']);
  assert.equal(payload.version, 1);
  assert.deepEqual(Object.keys(payload.options), ['jpg_quality', 'close_after_save', 'ask_background', 'report', 'show_alert', 'log_path']);
  assert.equal(payload.options.log_path, school.log);
  assert.equal(payload.jobs[0].class, 'Grade 3 — Rosé');
  assert.ok(school.text.includes('"class": "Grade 3 \\u2014 Ros\\u00e9"'));
  // One space of indent per level.
  assert.equal(lines[2], ' "version": 1,');
  assert.equal(lines.slice(templateStart).join('\n'), fs.readFileSync(TEMPLATE_PATH, 'utf8').replace(/\r\n/g, '\n'));
  assert.deepEqual(readPayload(empty.text).payload.jobs, []);
});

test('a school build: every composite as its record says, the failing class logged and skipped', () => {
  const run = runRunner(school.text, SCHOOL);
  assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: ['Grade 4'] }), []);
  assert.equal(run.result, 'Brindlecast: built 3 of 4 composites; 1 failed');

  const lines = logLines(run.log);
  assert.equal(lines[0], 'Brindlecast build: 4 composites');
  assert.equal(lines[lines.length - 1], 'Brindlecast: built 3 of 4 composites; 1 failed');
  const expected = [
    'Grade 3 — Rosé: new document 3508 x 2480 px at 300 dpi',
    'Grade 3 — Rosé: Zoë Brontë (learner) ',
    `Grade 3 — Rosé: ${fixtures.folder}/assets/crops/teacher.jpg converted from Adobe RGB to sRGB IEC61966-2.1`,
    'Grade 3 — Rosé: font for the captions: Montserrat-SemiBold',
    'Grade 3 — Rosé: font for the staff captions: OpenSans-BoldItalic',
    'Grade 3 — Rosé: font for the title: ArialMT',
    `Grade 3 — Rosé: saved PSD ${fixtures.assets.output}/Grade 3 Rose.psd`,
    `Grade 3 — Rosé: saved JPEG ${fixtures.assets.output}/Grade 3 Rose.jpg at quality 12`,
    'Grade 3 — Rosé: closed',
    'Under 12 Hockey: no PSD path; PSD not saved',
    `Under 12 Hockey: saved JPEG ${fixtures.assets.output}/teams/Under 12 Hockey.jpg at quality 12`,
    `Grade 4: FAILED: the file ${assets.missing_crop} does not exist (Lost Child); nothing saved for this class`,
    `Grade 5: saved PSD ${fixtures.assets.output}/Grade 5.psd`,
  ];
  let at = 0;
  for (const want of expected) {
    const found = lines.findIndex((line, i) => i >= at && line.startsWith(want));
    assert.ok(found >= 0, `the log lacks (in this order) "${want}":\n${lines.join('\n')}`);
    at = found + 1;
  }
  assert.ok(!fs.existsSync(`${fixtures.assets.output}/Grade 4.psd`) && !fs.existsSync(`${fixtures.assets.output}/Grade 4.jpg`));
  assert.ok(fs.existsSync(`${fixtures.assets.output}/teams/Under 12 Hockey.jpg`), 'the missing output folder was created');

  // Every font was set by the PostScript name of the font found, at the
  // first try; later captions reuse the choice.
  const rose = run.record.documents.find((d) => d.createdName === 'Grade 3 — Rosé');
  const captions = rose.saves[0].layers.filter((l) => l.text && l.name.startsWith('Caption ') && l.text.font === 'Montserrat-SemiBold');
  assert.equal(captions.length, 7);
  for (const caption of captions) assert.deepEqual(caption.text.fontAttempts, ['Montserrat-SemiBold']);
  const staffCaption = rose.saves[0].layers.find((l) => l.name === 'Caption Ms Dlamini');
  assert.deepEqual(staffCaption.text.fontAttempts, ['OpenSans-BoldItalic']);
});

test('bad job data fails the class it belongs to, with a reason in the log', () => {
  const notAnImage = path.join(fixtures.folder, 'assets', 'crops', 'notes.jpg');
  fs.writeFileSync(notAnImage, 'these are notes, not a photo\n');
  const missingBackground = path.join(fixtures.folder, 'assets', 'gone.jpg');
  const crop8 = path.join(fixtures.folder, 'assets', 'crops', 'learner_8.jpg');
  const cases = [
    {
      name: 'a crop that is not an image (in a runner whose records carry no crop sizes)',
      edit: (text) => text.split(JSON.stringify(crop8)).join(JSON.stringify(notAnImage)).replace(/\n *"file_size": \d+,/g, ''),
      failing: ['Grade 4', 'Grade 5'],
      log: `Grade 5: FAILED: Photoshop could not open ${notAnImage} (Pupil 5): `,
    },
    {
      name: 'a crop replaced after the handoff by a file of another size',
      edit: (text) => {
        const at = text.indexOf(JSON.stringify(crop8));
        const size = /"file_size": (\d+)/.exec(text.slice(at));
        return text.slice(0, at) + text.slice(at).replace(size[0], `"file_size": ${Number(size[1]) + 1}`);
      },
      failing: ['Grade 4', 'Grade 5'],
      log: `Grade 5: FAILED: the crop ${crop8} (Pupil 5) was changed after the build wrote it (`,
    },
    {
      name: 'a background file that is gone',
      edit: (text) => text.replace(`"background": ${JSON.stringify(assets.background)}`, `"background": ${JSON.stringify(missingBackground)}`),
      failing: ['Grade 3 — Rosé', 'Grade 4'],
      log: `Grade 3 — Rosé: FAILED: the file ${missingBackground} does not exist (Background image); nothing saved for this class`,
    },
    {
      name: 'a runner of another version',
      edit: (text) => text.replace('\n "version": 1,', '\n "version": 2,'),
      nothingBuilt: true,
      log: 'FAILED: this runner was written for another version of the composing script (version 2)',
    },
  ];
  for (const c of cases) {
    const text = c.edit(school.text);
    assert.notEqual(text, school.text, c.name);
    const run = runRunner(text, SCHOOL);
    const lines = logLines(run.log);
    assert.ok(lines.some((line) => line.startsWith(c.log)), `${c.name}: the log lacks "${c.log}":\n${lines.join('\n')}`);
    if (c.nothingBuilt) {
      assert.equal(run.record.documents.length, 0, c.name);
      assert.equal(run.result, 'Brindlecast: nothing built', c.name);
    } else {
      assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: c.failing }), [], c.name);
      assert.equal(run.result, `Brindlecast: built ${4 - c.failing.length} of 4 composites; ${c.failing.length} failed`, c.name);
    }
  }
});

test('files the operator has open in Photoshop are copied, never closed or changed', () => {
  const settings = { ...SCHOOL, openFiles: [assets.background, assets.logo] };
  const run = runRunner(school.text, settings);
  assert.deepEqual(verifyRun(run, { settings, failing: ['Grade 4'] }), []);
  assert.ok(!run.record.opened.includes(assets.background) && !run.record.opened.includes(assets.logo));
  const copies = run.record.documents.filter((d) => d.kind === 'copy').map((d) => d.copyOf);
  assert.deepEqual(copies, [assets.background, assets.logo]);
  assert.deepEqual(run.final.openDocuments, ['background.jpg', 'logo.png']);
});

test('a background chosen inside Photoshop is placed on every sheet, documents stay open', () => {
  const settings = { fonts: [SCHOOL.fonts[0], SCHOOL.fonts[1]], openDialogAnswer: assets.chosen_background };
  const run = runRunner(ask.text, settings);
  assert.deepEqual(verifyRun(run, { settings, chosenBackground: assets.chosen_background }), []);
  assert.equal(run.record.dialogs.length, 1, 'asked once for the whole build');
  assert.match(run.record.dialogs[0].prompt, /background/i);
  assert.deepEqual(run.final.openDocuments, ['Grade 6.psd', 'Grade 7.psd']);
  const lines = logLines(run.log);
  for (const want of [
    `background chosen: ${assets.chosen_background}`,
    'Grade 6: WARNING: the font Arial is not installed in Photoshop, nor any of Arial-Regular, Arial, Arial Regular, ArialRegular; captions set in MyriadPro-Regular',
    'Grade 6: font for the title: Montserrat-SemiBold',
    `Grade 6: saved JPEG ${assets.output}/ask/Grade 6.jpg at quality 8`,
    'Grade 6: left open',
    'Grade 7: no JPEG path; JPEG not saved',
  ]) {
    assert.ok(lines.some((line) => line.startsWith(want)), `the log lacks "${want}":\n${lines.join('\n')}`);
  }
});

test('when no background is chosen, each sheet keeps the background of its record', () => {
  const settings = { fonts: [SCHOOL.fonts[0]], openDialogAnswer: null };
  const run = runRunner(ask.text, settings);
  assert.deepEqual(verifyRun(run, { settings }), []);
  const lines = logLines(run.log);
  assert.ok(lines.includes('WARNING: no background was chosen; each class uses the background of its record, if any'), lines.join('\n'));
  assert.ok(lines.includes('Grade 6: no background'));
});

test('an empty job list builds nothing and says so', () => {
  const run = runRunner(empty.text);
  assert.deepEqual(verifyRun(run), []);
  assert.equal(run.record.documents.length, 0);
  assert.equal(run.result, 'Brindlecast: built 0 of 0 composites');
  assert.deepEqual(logLines(run.log), ['Brindlecast build: 0 composites', 'Brindlecast: built 0 of 0 composites']);
});

test('without a report only warnings, failures and the summary are logged; show_alert shows the summary', () => {
  const quiet = school.text.replace('"report": true', '"report": false').replace('"show_alert": false', '"show_alert": true');
  assert.notEqual(quiet, school.text);
  const run = runRunner(quiet, SCHOOL);
  assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: ['Grade 4'] }), []);
  assert.deepEqual(logLines(run.log), [
    'Brindlecast build: 4 composites',
    `Grade 4: FAILED: the file ${assets.missing_crop} does not exist (Lost Child); nothing saved for this class`,
    'Brindlecast: built 3 of 4 composites; 1 failed',
  ]);
  assert.equal(run.record.alerts.length, 1);
  assert.match(run.record.alerts[0], /^Brindlecast: built 3 of 4 composites; 1 failed\n\nBuild log: /);
});
