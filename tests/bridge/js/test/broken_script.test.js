'use strict';
// The harness must catch a broken composing script. Each case changes the
// script text of a good runner in one place, as a slip in an edit would, and
// the harness must then refuse it: the parser for syntax newer than
// ECMAScript 3, the ES3 realm for newer library calls, and the checks of the
// built composites for a layer one pixel off, a wrong size, font, colour,
// order, save or close.

const test = require('node:test');
const assert = require('node:assert/strict');

const { makeFixtures } = require('../lib/fixtures');
const { runRunner } = require('../lib/run_runner');
const { verifyRun } = require('../lib/verify');
const { scenarioSetup } = require('../lib/scenarios');

const fixtures = makeFixtures('broken_script');

// Log checks beyond the composites.
const logIsUtf8 = (run) => (run.log.includes('Grade 3 — Rosé: closed') ? [] : ['the log does not read back as UTF-8']);
const logWarnsOfArial = (run) => (run.log.includes('Grade 6: WARNING: the font Arial is not installed in Photoshop') ? [] : ['no warning that Arial is missing']);

const CASES = [
  // Syntax newer than ECMAScript 3: refused before anything runs.
  { name: 'a trailing comma in an object literal', find: '        lines: 0\n    };', replace: '        lines: 0,\n    };', syntax: true },
  { name: 'a getter', find: '    var log = {\n', replace: '    var log = {\n        get size() { return 0; },\n', syntax: true },
  { name: 'a reserved word as a property name', find: 'record["class"]', replace: 'record.class', syntax: true },
  { name: 'let', find: 'var sx = rect.w / imageW;', replace: 'let sx = rect.w / imageW;', syntax: true },
  { name: 'an arrow function', find: 'var layer = placeImage(doc, text(portrait.file), who, function () {\n                return rect;\n            });', replace: 'var layer = placeImage(doc, text(portrait.file), who, () => rect);', syntax: true },

  // Library calls Photoshop's engine does not have.
  { name: 'String.prototype.trim', find: 'return text(value).replace(/^\\s+|\\s+$/g, "");', replace: 'return text(value).trim();' },
  { name: 'JSON', find: 'var key = "fonts:" + text(label) + "|" + list.join("|");', replace: 'var key = "fonts:" + JSON.stringify(list);' },
  { name: 'Array.isArray', find: 'if (isArray(value)) return value.length > 0;', replace: 'if (Array.isArray(value)) return value.length > 0;' },
  { name: 'Array.prototype.forEach', find: 'for (var i = 0; i < jobs.length; i++) buildComposite(jobs[i], i, state);', replace: 'jobs.forEach(function (record, i) { buildComposite(record, i, state); });' },

  // Geometry.
  { name: 'every image one pixel to the right', find: 'x: rect.x + content.left * sx,', replace: 'x: rect.x + 1 + content.left * sx,' },
  { name: 'every image one pixel too tall', find: 'h: (content.bottom - content.top) * sy', replace: 'h: (content.bottom - content.top) * sy + 1' },
  { name: 'cut-outs placed as if opaque', find: 'content = boundsOf(sourceLayer);', replace: 'content = { left: 0, top: 0, right: imageW, bottom: imageH };' },
  { name: 'the ruler left in the operator\'s units', find: 'prefs.rulerUnits = Units.PIXELS;', replace: '' },
  { name: 'the background always covering the canvas', find: '                rect = given;', replace: '                rect = backgroundRect({ fit: "cover" }, canvasW, canvasH, imageW, imageH);' },
  { name: 'the frame\'s outer corners not widened', find: 'radius > 0 ? radius + width : 0', replace: 'radius' },
  { name: 'the frame drawn inside the portrait', find: 'var outer = roundedOutline(edges.left - width, edges.top - width, edges.right + width, edges.bottom + width,', replace: 'var outer = roundedOutline(edges.left, edges.top, edges.right, edges.bottom,' },
  { name: 'portrait corners left square', find: 'if (frame.radius > 0) roundCorners(doc, layer, edges, frame.radius);', replace: '' },

  // Text.
  { name: 'type size in pixels instead of points', find: 'line.sizePx * 72 / doc.resolution', replace: 'line.sizePx' },
  { name: 'a font taken without checking it', scenario: 'ask_background', find: 'if (text(textItem.font) === names[n]) chosen = names[n];', replace: 'chosen = names[n];', check: logWarnsOfArial },
  { name: 'app.fonts never read: the record\'s names tried as they are', find: 'function installedFonts() {\n        if (fontTable !== null) return fontTable;', replace: 'function installedFonts() {\n        return [];' },
  { name: 'staff captions in the learner font', find: 'var fonts = isArray(portrait.fonts) && portrait.fonts.length > 0 ? portrait.fonts :\n                (staff ? labels.staff_fonts : labels.fonts);\n            var typeface = trimmed(portrait.font) || text(staff ? labels.staff_font : labels.font);', replace: 'var fonts = labels.fonts;\n            var typeface = text(labels.font);' },
  { name: 'the Type tool\'s tracking kept', find: 'item.tracking = 0;', replace: '' },
  { name: 'faux bold kept', find: 'item.fauxBold = false;', replace: '' },
  { name: 'all caps kept', find: 'item.capitalization = TextCase.NORMAL;', replace: '' },
  { name: 'the Type tool\'s paragraph text kept', find: 'item.kind = TextType.POINTTEXT;', replace: '' },
  { name: 'anti-aliasing left off', find: 'item.antiAliasMethod = AntiAlias.SMOOTH;', replace: '' },
  { name: 'old-style figures kept', find: 'item.oldStyle = false;', replace: '' },
  { name: 'standard ligatures left off', find: 'item.ligatures = true;', replace: '' },
  { name: 'discretionary ligatures kept', find: 'item.alternateLigatures = false;', replace: '' },
  { name: 'the Type tool\'s language kept', find: 'item.language = Language.ENGLISHUSA;', replace: '' },
  { name: 'traditional points left in force', find: 'prefs.pointSize = PointType.POSTSCRIPT;', replace: '' },
  { name: 'the point size preference not put back', find: 'setPreference(prefs, "pointSize", saved.pointSize);', replace: '' },
  { name: 'images resized with the operator\'s interpolation', find: 'if (!setPreference(prefs, "interpolation", ResampleMethod.BICUBIC)) {', replace: 'if (false) {' },
  { name: 'the caption justification ignored', find: 'item.justification = justificationOf(line.justification);', replace: 'item.justification = Justification.CENTER;' },
  { name: 'captions on the top edge of their band', find: 'baseline: rect.y + rect.h / 2 + 0.35 * sizePx,', replace: 'baseline: rect.y + sizePx,' },
  { name: 'a shrunk caption band given the sheet\'s text size', find: 'var sizePx = own > 0 && own < size ? own : size;', replace: 'var sizePx = size;' },
  { name: 'colours ignored', find: 'color.rgb.hexValue = digits.toUpperCase();', replace: 'color.rgb.hexValue = "000000";' },

  // Order, saving, closing, failures, log.
  { name: 'the title under the logo', find: '            placeLogo(doc, record, sheet);\n            addTitle(doc, record, sheet);', replace: '            addTitle(doc, record, sheet);\n            placeLogo(doc, record, sheet);' },
  { name: 'the frame above its portrait', find: '            if (frame.ring) drawFrame(doc, edges, frame, "Frame " + who);\n            var layer = placeImage(doc, text(portrait.file), who, function () {\n                return rect;\n            });', replace: '            var layer = placeImage(doc, text(portrait.file), who, function () {\n                return rect;\n            });\n            if (frame.ring) drawFrame(doc, edges, frame, "Frame " + who);' },
  { name: 'an empty PSD path saved all the same', find: 'if (psdPath) {', replace: 'if (true) {' },
  { name: 'documents never closed', find: 'if (run.closeAfterSave) {', replace: 'if (false) {' },
  { name: 'JPEG quality fixed at 12', scenario: 'ask_background', find: 'jpg.quality = run.jpgQuality;', replace: 'jpg.quality = 12;' },
  { name: 'documents closed although asked to stay open', scenario: 'ask_background', find: 'if (run.closeAfterSave) {', replace: 'if (true) {' },
  { name: 'the chosen background ignored', scenario: 'ask_background', find: 'if (chosen) path = chosen;', replace: '' },
  { name: 'a failing class stops the build', find: '"; nothing saved for this class"));', replace: '"; nothing saved for this class"));\n            throw error;' },

  // Colour.
  { name: 'documents made in the working space', find: 'DocumentFill.WHITE, 1,\n            BitsPerChannelType.EIGHT, SRGB);', replace: 'DocumentFill.WHITE);' },
  { name: 'a tagged image placed unconverted', find: 'source.convertProfile(wanted, Intent.RELATIVECOLORIMETRIC, true, false);', replace: '' },
  { name: 'any profile named sRGB... taken for sRGB', find: 'return a === b || (has(SRGB_DESCRIPTIONS, a) && has(SRGB_DESCRIPTIONS, b));', replace: 'return a === b || (/^srgb/i.test(a) && /^srgb/i.test(b));' },
  { name: 'a JPEG saved without its profile', find: 'jpg.embedColorProfile = true;', replace: 'jpg.embedColorProfile = false;' },
  { name: 'a failing class saved half-built', find: 'throw new Error("the file " + path + " does not exist (" + layerName + ")");', replace: 'return doc.artLayers.add();' },
  { name: 'the operator\'s open file taken over', scenario: 'school_open_files', find: 'var open = openDocumentOf(file);', replace: 'var open = null;' },
  { name: 'the log written in the platform encoding', find: 'file.encoding = "UTF-8";', replace: '', check: logIsUtf8 },
];

// A setup of the model may run another scenario's runner.
const runnerOf = (name) => (name === 'school_open_files' ? 'school' : name);

const clean = new Map();
function cleanRun(name) {
  if (!clean.has(name)) {
    const setup = scenarioSetup(name, fixtures);
    const run = runRunner(fixtures.scenarios[runnerOf(name)].text, setup.settings);
    clean.set(name, { setup, run, problems: verifyRun(run, setup.expect) });
  }
  return clean.get(name);
}

for (const c of CASES) {
  test(`caught: ${c.name}`, () => {
    const name = c.scenario || 'school';
    const original = fixtures.scenarios[runnerOf(name)].text;
    assert.ok(original.includes(c.find), `the script no longer contains the text this case changes:\n${c.find}`);
    const mutated = original.replace(c.find, c.replace);

    // The unchanged runner passes the same checks.
    const good = cleanRun(name);
    assert.deepEqual(good.problems, []);
    if (c.check) assert.deepEqual(c.check(good.run), []);

    if (c.syntax) {
      assert.throws(() => runRunner(mutated, good.setup.settings), /not ECMAScript 3/);
      return;
    }
    const run = runRunner(mutated, good.setup.settings);
    const problems = verifyRun(run, good.setup.expect).concat(c.check ? c.check(run) : []);
    assert.ok(problems.length > 0, 'the broken script passed every check');
  });
}
