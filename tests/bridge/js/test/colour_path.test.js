'use strict';
// How each kind of image reaches the sRGB composite, against the model of
// Photoshop's colour handling: a mode change into RGB converts into the
// working space, convertProfile to an RGB profile converts the mode in the
// same step, and a depth cut before a conversion loses the extra bits. Every
// image must come in converted once, from its own profile, at its own depth,
// and the build log must name the profile it really had.

const test = require('node:test');
const assert = require('node:assert/strict');
const path = require('node:path');

const { makeFixtures } = require('../lib/fixtures');
const { runRunner } = require('../lib/run_runner');
const { verifyRun } = require('../lib/verify');
const { SCHOOL } = require('../lib/scenarios');
const { iccProfile, writePng, writeCmykJpegHead } = require('../lib/make_images');

const fixtures = makeFixtures('colour_path');
const { school } = fixtures.scenarios;
const assets = fixtures.assets;
const SRGB = 'sRGB IEC61966-2.1';

const logLines = (log) => log.split('\n').filter(Boolean).map((line) => line.replace(/^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d {2}/, ''));
const asciiJson = (value) => JSON.stringify(value).replace(/[\u0080-\uffff]/g, (c) => `\\u${c.charCodeAt(0).toString(16).padStart(4, '0')}`);

function withBackground(file) {
  const text = school.text.replace(`"background": ${JSON.stringify(assets.background)}`, `"background": ${asciiJson(file)}`);
  assert.notEqual(text, school.text);
  return text;
}

// The first class's background replaced by each image; SCHOOL's working space
// is Adobe RGB, so a conversion through it shows.
const CASES = [
  {
    name: 'a Grayscale image tagged Gray Gamma 2.2',
    file: 'gray_gamma.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 0, depth: 8, profile: iccProfile('Gray Gamma 2.2', 'GRAY') }),
    ops: [{ op: 'convert', from: 'Gray Gamma 2.2', fromMode: 'DocumentMode.GRAYSCALE', to: SRGB, bits: 8 }],
    log: 'converted from Gray Gamma 2.2 to sRGB IEC61966-2.1',
  },
  {
    name: 'an untagged Grayscale image',
    file: 'gray_untagged.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 0, depth: 8 }),
    ops: [{ op: 'convert', from: null, fromMode: 'DocumentMode.GRAYSCALE', to: SRGB, bits: 8 }],
    log: 'converted from untagged Grayscale to sRGB IEC61966-2.1',
  },
  {
    name: 'a CMYK JPEG tagged U.S. Web Coated (SWOP) v2',
    file: 'press.jpg',
    write: (f) => writeCmykJpegHead(f, { width: 160, height: 100, profile: iccProfile('U.S. Web Coated (SWOP) v2', 'CMYK') }),
    ops: [{ op: 'convert', from: 'U.S. Web Coated (SWOP) v2', fromMode: 'DocumentMode.CMYK', to: SRGB, bits: 8 }],
    log: 'converted from U.S. Web Coated (SWOP) v2 to sRGB IEC61966-2.1',
  },
  {
    name: 'a 16-bit RGB image tagged Adobe RGB',
    file: 'deep_adobe.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 2, depth: 16, profile: iccProfile('Adobe RGB (1998)', 'RGB ') }),
    ops: [
      { op: 'convert', from: 'Adobe RGB (1998)', fromMode: 'DocumentMode.RGB', to: SRGB, bits: 16 },
      { op: 'depth', from: 16, to: 8 },
    ],
    log: 'converted from Adobe RGB (1998) to sRGB IEC61966-2.1',
  },
  {
    name: 'a 16-bit Grayscale image tagged Gray Gamma 2.2',
    file: 'deep_gray.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 0, depth: 16, profile: iccProfile('Gray Gamma 2.2', 'GRAY') }),
    ops: [
      { op: 'convert', from: 'Gray Gamma 2.2', fromMode: 'DocumentMode.GRAYSCALE', to: SRGB, bits: 16 },
      { op: 'depth', from: 16, to: 8 },
    ],
    log: 'converted from Gray Gamma 2.2 to sRGB IEC61966-2.1',
  },
  {
    name: 'a linear-gamma profile whose name starts with sRGB',
    file: 'elle_linear.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 2, depth: 8, profile: iccProfile('sRGB-elle-V2-g10.icc', 'RGB ') }),
    ops: [{ op: 'convert', from: 'sRGB-elle-V2-g10.icc', fromMode: 'DocumentMode.RGB', to: SRGB, bits: 8 }],
    log: 'converted from sRGB-elle-V2-g10.icc to sRGB IEC61966-2.1',
  },
  {
    name: 'the ICC\'s own sRGB profile',
    file: 'icc_srgb.png',
    write: (f) => writePng(f, { width: 160, height: 100, colorType: 2, depth: 8, profile: iccProfile('sRGB IEC61966-2-1 black scaled', 'RGB ') }),
    ops: [],
    log: null,
  },
];

test('every kind of image comes into the composite converted once, from its own profile, before its depth is cut', () => {
  for (const c of CASES) {
    const file = path.join(fixtures.folder, 'assets', c.file);
    c.write(file);
    const run = runRunner(withBackground(file), SCHOOL);
    assert.deepEqual(verifyRun(run, { settings: SCHOOL, failing: ['Grade 4'] }), [], c.name);
    const opened = run.record.documents.find((d) => d.path === file);
    assert.ok(opened, `${c.name}: the file was not opened`);
    const ops = opened.profileOps.map((o) => {
      if (o.op !== 'convert') return o;
      return { op: o.op, from: o.from, fromMode: o.fromMode, to: o.to, bits: o.bits };
    });
    assert.deepEqual(ops, c.ops, c.name);
    assert.equal(opened.mode, 'DocumentMode.RGB', c.name);
    const lines = logLines(run.log).filter((l) => l.startsWith(`Grade 3 — Rosé: ${file} `));
    const converted = lines.filter((l) => l.includes(' converted from '));
    if (c.log) assert.deepEqual(converted, [`Grade 3 — Rosé: ${file} ${c.log}`], `${c.name}:\n${lines.join('\n')}`);
    else assert.deepEqual(converted, [], c.name);
    const cut = c.ops.some((o) => o.op === 'depth');
    assert.equal(lines.includes(`Grade 3 — Rosé: ${file} reduced to 8 bits per channel`), cut, `${c.name}:\n${lines.join('\n')}`);
  }
});

test('the checks see a double conversion and a depth cut before the conversion', () => {
  // The same images run through the script as it was: mode first, depth
  // next, profile last. The checks must catch both faults.
  const file = path.join(fixtures.folder, 'assets', 'deep_gray_old_order.png');
  writePng(file, { width: 160, height: 100, colorType: 0, depth: 16, profile: iccProfile('Gray Gamma 2.2', 'GRAY') });
  const oldOrder = withBackground(file).replace(
    'if (!profiledModeName(source.mode)) source.changeMode(ChangeMode.RGB);\n            matchProfile(source, doc, path);',
    'if (source.mode !== DocumentMode.RGB) source.changeMode(ChangeMode.RGB);\n' +
      '            if (source.bitsPerChannel !== BitsPerChannelType.EIGHT) source.bitsPerChannel = BitsPerChannelType.EIGHT;\n' +
      '            matchProfile(source, doc, path);',
  );
  assert.notEqual(oldOrder, withBackground(file), 'the script no longer has the lines this case rewrites');
  const run = runRunner(oldOrder, SCHOOL);
  const problems = verifyRun(run, { settings: SCHOOL, failing: ['Grade 4'] });
  assert.ok(problems.some((p) => p.includes(`the opened file ${file} was converted 2 times`)), problems.join('\n'));
  assert.ok(problems.some((p) => p.includes(`the opened file ${file} was cut to 8 bits before its colour conversion`)), problems.join('\n'));
});
