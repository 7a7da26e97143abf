'use strict';
// Compares what the composing script built in the Photoshop model with what
// the job records ask for. Every check returns a list of readable problems;
// an empty list means the composites are as the records say.
//
// The expectations are derived from the records alone (and from the image
// files they name), never from the script:
//   - every image layer lies on its rectangle, each edge within half a pixel
//     (the visible box of a cut-out in proportion inside it);
//   - the frame ring is the portrait rectangle grown by the frame width, with
//     corner radius + width outside and the radius inside, in the frame colour;
//     portraits are clipped to the radius when it exceeds 0.05;
//   - captions and title are text layers in the installed font whose family
//     and style are the chosen typeface (else the first candidate name that
//     is an installed PostScript name), the size in pixels at the document's
//     resolution, the colour, the justification and the anchor point, and
//     neutral character and paragraph settings whatever the Type tool had;
//   - every document is sRGB, every image came into it in sRGB (or untagged)
//     and in RGB mode, converted once at most and before its depth was
//     cut, every resize used a smooth interpolation, and the operator's
//     preferences are as they were;
//   - layers stack as the preview draws: background image, then per portrait
//     its frame and the portrait, then captions, logo and title;
//   - PSD and JPEG saves go to the record's paths (none for an empty path),
//     JPEG at the run's quality, and the document is closed or left open as
//     the run says.

const nodePath = require('node:path');
const { readImage, SRGB } = require('./images');
const { DEFAULT_FONTS, fontEntry } = require('./photoshop_mock');

const HALF_PIXEL = 0.5;

function isUsable(rect) {
  return Array.isArray(rect) && rect.length === 4 && rect[2] > 1 && rect[3] > 1;
}

function edgesOf(rect) {
  return { left: rect[0], top: rect[1], right: rect[0] + rect[2], bottom: rect[1] + rect[3] };
}

function fmt(n) {
  return Math.round(n * 1000) / 1000;
}

function fmtEdges(e) {
  return `[${fmt(e.left)}, ${fmt(e.top)}, ${fmt(e.right)}, ${fmt(e.bottom)}]`;
}

function edgeProblems(what, actual, expected, tolerance = HALF_PIXEL) {
  if (!actual) return [`${what}: has no pixels, expected ${fmtEdges(expected)}`];
  for (const side of ['left', 'top', 'right', 'bottom']) {
    if (!(Math.abs(actual[side] - expected[side]) <= tolerance)) {
      return [`${what}: edges ${fmtEdges(actual)}, expected ${fmtEdges(expected)} within ${tolerance} px`];
    }
  }
  return [];
}

// The same placement rules the program lays the background out with.
function backgroundRect(place, canvasW, canvasH, imageW, imageH) {
  const fit = String(place.fit || '').trim().toLowerCase() || 'cover';
  const iw = Math.max(1, imageW);
  const ih = Math.max(1, imageH);
  if (fit === 'stretch') return [0, 0, canvasW, canvasH];
  if (fit === 'custom') {
    const w = Math.max(1, (Number(place.width_pct) / 100) * canvasW);
    const h = (w * ih) / iw;
    const [v, hz] = (String(place.anchor || '').trim().toLowerCase() || 'middle-center').split('-');
    const margin = (Number(place.margin_pct || 0) / 100) * canvasW;
    let x = hz === 'left' ? margin : hz === 'right' ? canvasW - margin : canvasW / 2;
    let y = v === 'top' ? margin : v === 'bottom' ? canvasH - margin : canvasH / 2;
    x += (Number(place.offset_x_pct || 0) / 100) * canvasW;
    y += (Number(place.offset_y_pct || 0) / 100) * canvasH;
    x -= hz === 'left' ? 0 : hz === 'right' ? w : w / 2;
    y -= v === 'top' ? 0 : v === 'bottom' ? h : h / 2;
    return [x, y, w, h];
  }
  const scale = fit === 'contain' ? Math.min(canvasW / iw, canvasH / ih) : Math.max(canvasW / iw, canvasH / ih);
  const w = iw * scale;
  const h = ih * scale;
  return [(canvasW - w) / 2, (canvasH - h) / 2, w, h];
}

// Distance of a point from the outline of a rounded rectangle.
function outlineDistance(x, y, e, radius) {
  const r = Math.max(0, Math.min(radius, (e.right - e.left) / 2, (e.bottom - e.top) / 2));
  const cx = (e.left + e.right) / 2;
  const cy = (e.top + e.bottom) / 2;
  const qx = Math.abs(x - cx) - ((e.right - e.left) / 2 - r);
  const qy = Math.abs(y - cy) - ((e.bottom - e.top) / 2 - r);
  const outside = Math.hypot(Math.max(qx, 0), Math.max(qy, 0));
  const inside = Math.min(Math.max(qx, qy), 0);
  return Math.abs(outside + inside - r);
}

function outlineProblems(what, points, expected, radius) {
  if (!Array.isArray(points) || points.length < 4) return [`${what}: outline has ${points ? points.length : 0} points`];
  const box = {
    left: Math.min(...points.map((p) => p[0])),
    top: Math.min(...points.map((p) => p[1])),
    right: Math.max(...points.map((p) => p[0])),
    bottom: Math.max(...points.map((p) => p[1])),
  };
  const problems = edgeProblems(what, box, expected);
  if (problems.length) return problems;
  // Measured against the outline the points actually span, so the half-pixel
  // snap of the edges does not count twice.
  for (const [x, y] of points) {
    const d = outlineDistance(x, y, box, radius);
    if (d > HALF_PIXEL) return [`${what}: point (${fmt(x)}, ${fmt(y)}) is ${fmt(d)} px off a rounded outline of radius ${fmt(radius)}`];
  }
  return [];
}

function grow(e, by) {
  return { left: e.left - by, top: e.top - by, right: e.right + by, bottom: e.bottom + by };
}

function hexOf(color) {
  return String(color || '').replace(/^#/, '').toUpperCase();
}

// Letters and digits only, in lower case: "Open Sans Bold Italic" and
// "OpenSans-BoldItalic" compare equal.
const squeezed = (text) => String(text || '').toLowerCase().replace(/[^a-z0-9]/g, '');
const PLAIN_STYLES = new Set(['regular', 'normal', 'roman', 'plain', 'book']);

// The font Photoshop ends up with for a typeface label and its candidate
// names: the installed font of that family and style (the family's plain
// style for a label without one), else the first candidate that is an
// installed PostScript name, else the font the text layer started with.
function expectedFont(label, candidates, settings) {
  const fonts = (settings.fonts || DEFAULT_FONTS).map(fontEntry);
  const refused = new Set(settings.refusedFonts || []);
  const usable = fonts.filter((f) => !refused.has(f.postScriptName));
  const wanted = squeezed(label);
  if (wanted) {
    const exact = usable.find((f) => squeezed(f.family + f.style) === wanted || squeezed(f.name) === wanted);
    if (exact) return exact.postScriptName;
    const plain = usable.find((f) => squeezed(f.family) === wanted && PLAIN_STYLES.has(squeezed(f.style)));
    if (plain) return plain.postScriptName;
  }
  for (const name of candidates || []) {
    const found = usable.find((f) => f.postScriptName === name);
    if (found) return found.postScriptName;
  }
  return settings.defaultFont || 'MyriadPro-Regular';
}

// The descriptions of the published sRGB (IEC 61966-2-1) profiles: HP and
// Microsoft's, the ICC's v2 and v4 ones, Little CMS's built-in one. Any other
// name, however it starts, is another profile.
const STANDARD_SRGB = new Set([
  'sRGB IEC61966-2.1',
  'sRGB IEC61966-2-1 black scaled',
  'sRGB IEC61966-2-1 no black scaling',
  'sRGB v4 ICC preference perceptual intent beta',
  'sRGB built-in',
]);

// Two profile descriptions of one colour space: the same text, or two
// standard sRGB profiles.
function sameProfile(a, b) {
  return a === b || (STANDARD_SRGB.has(a) && STANDARD_SRGB.has(b));
}

// What an opened image went through on its way into a composite: one colour
// conversion at most (a mode change into RGB converts too), and none after
// its depth was reduced.
function conversionProblems(what, ops) {
  const problems = [];
  const conversions = ops.filter((o) => o.op === 'convert' || o.op === 'mode');
  if (conversions.length > 1) {
    problems.push(`${what} was converted ${conversions.length} times: ${conversions.map((o) => `${o.op} ${o.from} to ${o.to}`).join(', ')}`);
  }
  const cut = ops.findIndex((o) => o.op === 'depth' && o.to < o.from);
  if (cut >= 0 && ops.slice(cut + 1).some((o) => o.op === 'convert' || o.op === 'mode')) {
    problems.push(`${what} was cut to ${ops[cut].to} bits before its colour conversion`);
  }
  return problems;
}

// What every text layer must have, whatever the Type tool was left at.
const TEXT_SETTINGS = {
  kind: 'TextType.POINTTEXT',
  tracking: 0,
  useAutoLeading: true,
  fauxBold: false,
  fauxItalic: false,
  capitalization: 'TextCase.NORMAL',
  horizontalScale: 100,
  verticalScale: 100,
  baselineShiftPt: 0,
  autoKerning: 'AutoKernType.METRICS',
  underline: 'UnderlineType.UNDERLINEOFF',
  strikeThru: 'StrikeThruType.STRIKEOFF',
  direction: 'Direction.HORIZONTAL',
  oldStyle: false,
  ligatures: true,
  alternateLigatures: false,
  language: 'Language.ENGLISHUSA',
};
const SMOOTH_TEXT = new Set(['AntiAlias.SHARP', 'AntiAlias.CRISP', 'AntiAlias.STRONG', 'AntiAlias.SMOOTH']);
const SMOOTH_RESIZE = new Set(['ResampleMethod.BICUBIC', 'ResampleMethod.BICUBICSHARPER', 'ResampleMethod.BICUBICSMOOTHER', 'ResampleMethod.BICUBICAUTOMATIC', 'ResampleMethod.AUTOMATIC', 'ResampleMethod.BILINEAR']);

function sourceSize(file, cache) {
  const path = nodePath.resolve(file);
  if (!cache.has(path)) cache.set(path, readImage(path));
  return cache.get(path);
}

// The layers a record asks for, bottom to top.
function expectedLayers(job, context) {
  const { settings, chosenBackground, imageCache } = context;
  const layers = [{ role: 'base' }];
  const canvasW = job.canvas.w;
  const canvasH = job.canvas.h;
  const bgFile = chosenBackground || job.background;
  if (bgFile) {
    const image = sourceSize(bgFile, imageCache);
    const place = job.bg_place || {};
    const laidOut = !chosenBackground && isUsable(place.rect) && Math.abs((place.image_w || 1) - image.width) < 1 && Math.abs((place.image_h || 1) - image.height) < 1;
    const rect = laidOut ? place.rect : backgroundRect(place, canvasW, canvasH, image.width, image.height);
    layers.push({ role: 'image', what: 'background', file: bgFile, rect });
  }
  const frame = job.frame || {};
  const ring = Boolean(frame.enabled) && Number(frame.width) > 0;
  const radius = Number(frame.radius) > 0.05 ? Number(frame.radius) : 0;
  job.portraits.forEach((p, i) => {
    if (!isUsable(p.rect)) return;
    const who = p.name || `portrait ${i + 1}`;
    if (ring) layers.push({ role: 'frame', what: `frame of ${who}`, rect: p.rect, width: Number(frame.width), radius, color: frame.color });
    layers.push({ role: 'image', what: `portrait ${who}`, name: who, file: p.file, rect: p.rect, radius });
  });
  if (job.labels) {
    const labels = job.labels;
    const just = ['LEFT', 'CENTER', 'RIGHT'].includes(String(labels.justification).toUpperCase()) ? String(labels.justification).toUpperCase() : 'CENTER';
    job.portraits.forEach((p) => {
      if (!isUsable(p.label_rect) || !p.name) return;
      const [x, y, w, h] = p.label_rect;
      const fonts = p.fonts && p.fonts.length ? p.fonts : p.role === 'staff' ? labels.staff_fonts : labels.fonts;
      const label = p.font || (p.role === 'staff' ? labels.staff_font : labels.font);
      // A band shrunk with its sheet carries its own, smaller text size.
      const own = Number(p.label_size);
      const size = own > 0 && own < labels.size ? own : labels.size;
      layers.push({
        role: 'text',
        what: `caption ${p.name}`,
        contents: p.name,
        font: expectedFont(label, fonts, settings),
        size,
        color: labels.color,
        justification: just,
        x: just === 'LEFT' ? x : just === 'RIGHT' ? x + w : x + w / 2,
        y: y + h / 2 + 0.35 * size,
      });
    });
  }
  if (job.logo && job.logo.file && isUsable(job.logo.rect)) {
    layers.push({ role: 'image', what: 'logo', file: job.logo.file, rect: job.logo.rect });
  }
  if (job.title && String(job.title.text).trim()) {
    const t = job.title;
    const just = ['LEFT', 'CENTER', 'RIGHT'].includes(String(t.justification).toUpperCase()) ? String(t.justification).toUpperCase() : 'CENTER';
    layers.push({ role: 'text', what: 'title', contents: t.text, font: expectedFont(t.font, t.fonts, settings), size: t.size, color: t.color, justification: just, x: t.x, y: t.y });
  }
  return layers;
}

function roleOf(layer) {
  if (layer.kind === 'LayerKind.TEXT') return 'text';
  if (layer.source) return 'image';
  if (layer.isBackground && !layer.fills.length) return 'base';
  if (layer.fills.length) return 'frame';
  return 'empty';
}

function layerProblems(actual, expected, resolution, context) {
  const what = expected.what || expected.role;
  if (roleOf(actual) !== expected.role) return [`${what}: found a ${roleOf(actual)} layer "${actual.name}" instead`];
  const problems = [];
  if (expected.role === 'image') {
    if (actual.source.path !== nodePath.resolve(expected.file)) problems.push(`${what}: pixels from ${actual.source.path}, expected ${expected.file}`);
    const image = sourceSize(expected.file, context.imageCache);
    const [x, y, w, h] = expected.rect;
    const sx = w / image.width;
    const sy = h / image.height;
    const want = {
      left: x + image.content.left * sx,
      top: y + image.content.top * sy,
      right: x + image.content.right * sx,
      bottom: y + image.content.bottom * sy,
    };
    problems.push(...edgeProblems(what, actual.box, want));
    if (expected.name && actual.name !== expected.name) problems.push(`${what}: layer named "${actual.name}"`);
    const arrival = actual.ops.find((o) => o.op === 'duplicate');
    if (!arrival) {
      problems.push(`${what}: its pixels did not come in as a layer copy`);
    } else {
      if (arrival.fromMode !== 'DocumentMode.RGB') problems.push(`${what}: came in from a ${arrival.fromMode} document`);
      if (arrival.fromProfile !== null && !sameProfile(arrival.fromProfile, arrival.toProfile)) {
        problems.push(`${what}: its ${arrival.fromProfile} numbers were read as ${arrival.toProfile}, which shifts its colours`);
      }
    }
    for (const o of actual.ops.filter((op) => op.op === 'resize')) {
      if (!SMOOTH_RESIZE.has(o.interpolation)) problems.push(`${what}: resized with ${o.interpolation}`);
    }
    if (expected.radius !== undefined) {
      if (expected.radius > 0) {
        if (actual.clears.length !== 1) {
          problems.push(`${what}: ${actual.clears.length} clears, expected the corners cleared once`);
        } else {
          const s = actual.clears[0].selection;
          if (!s.inverted || s.parts.length !== 1 || s.parts[0].type !== 'SelectionType.REPLACE') problems.push(`${what}: the corners are not cleared outside one rounded outline`);
          else problems.push(...outlineProblems(`${what} corners`, s.parts[0].points, edgesOf(expected.rect), expected.radius));
        }
      } else if (actual.clears.length) {
        problems.push(`${what}: pixels cleared although the corners are square`);
      }
    }
  } else if (expected.role === 'frame') {
    if (actual.fills.length !== 1) return [`${what}: ${actual.fills.length} fills, expected one ring`];
    const fill = actual.fills[0];
    if (fill.color !== hexOf(expected.color)) problems.push(`${what}: colour ${fill.color}, expected ${hexOf(expected.color)}`);
    const parts = fill.selection.parts;
    if (fill.selection.inverted || parts.length !== 2 || parts[0].type !== 'SelectionType.REPLACE' || parts[1].type !== 'SelectionType.DIMINISH') {
      problems.push(`${what}: the selection is not an outer outline less an inner one`);
    } else {
      const inner = edgesOf(expected.rect);
      const outerRadius = expected.radius > 0 ? expected.radius + expected.width : 0;
      problems.push(...outlineProblems(`${what} outside`, parts[0].points, grow(inner, expected.width), outerRadius));
      problems.push(...outlineProblems(`${what} inside`, parts[1].points, inner, expected.radius));
    }
  } else if (expected.role === 'text') {
    const t = actual.text;
    if (t.contents !== expected.contents) problems.push(`${what}: text ${JSON.stringify(t.contents)}, expected ${JSON.stringify(expected.contents)}`);
    if (t.font !== expected.font) problems.push(`${what}: font ${t.font}, expected ${expected.font} (tried ${t.fontAttempts.join(', ')})`);
    if (!(Math.abs(t.sizePx - expected.size) <= 0.01)) problems.push(`${what}: size ${fmt(t.sizePx)} px at ${resolution} dpi, expected ${expected.size} px`);
    for (const [key, value] of Object.entries(TEXT_SETTINGS)) {
      if (t[key] !== value) problems.push(`${what}: ${key} is ${t[key]}, expected ${value}`);
    }
    if (!SMOOTH_TEXT.has(t.antiAliasMethod)) problems.push(`${what}: anti-aliasing ${t.antiAliasMethod}`);
    if (t.color !== hexOf(expected.color)) problems.push(`${what}: colour ${t.color}, expected ${hexOf(expected.color)}`);
    if (t.justification !== `Justification.${expected.justification}`) problems.push(`${what}: ${t.justification}, expected ${expected.justification}`);
    if (!t.positioned || !(Math.abs(t.x - expected.x) <= HALF_PIXEL) || !(Math.abs(t.y - expected.y) <= HALF_PIXEL)) {
      problems.push(`${what}: anchored at (${fmt(t.x)}, ${fmt(t.y)}), expected (${fmt(expected.x)}, ${fmt(expected.y)})`);
    }
  }
  return problems;
}

// scenario: { settings (those given to the Photoshop model), failing: class
// names expected to fail, chosenBackground: path picked in the dialog }.
function verifyRun(run, scenario = {}) {
  const problems = [];
  const settings = scenario.settings || {};
  const failing = new Set(scenario.failing || []);
  const context = { settings, chosenBackground: scenario.chosenBackground || '', imageCache: new Map() };
  const { payload, record } = run;
  const options = payload.options;
  if (run.error) problems.push(`the script threw: ${run.error && run.error.stack ? run.error.stack : run.error}`);

  const composites = record.documents.filter((d) => d.kind === 'composite');
  if (composites.length !== payload.jobs.length) problems.push(`${composites.length} documents created for ${payload.jobs.length} job records`);

  payload.jobs.forEach((job, index) => {
    const sheet = job.class;
    const doc = composites[index];
    if (!doc) return;
    const p = (text) => problems.push(`${sheet}: ${text}`);
    if (doc.requested.width !== job.canvas.w || doc.requested.height !== job.canvas.h) p(`document ${doc.requested.width} x ${doc.requested.height} px, expected ${job.canvas.w} x ${job.canvas.h}`);
    if (doc.createdName !== sheet) p(`document named ${JSON.stringify(doc.createdName)}`);
    const dpi = job.canvas.dpi || 300;
    if (doc.resolution !== dpi) p(`document at ${doc.resolution} dpi, expected ${dpi}`);
    if (doc.mode !== 'DocumentMode.RGB') p(`document mode ${doc.mode}`);
    if (doc.profile !== SRGB) p(`document in ${doc.profile}, expected ${SRGB}`);
    for (const s of doc.saves) {
      if (!s.options.embedColorProfile) p(`${s.format} saved without its colour profile`);
      if (s.profile !== SRGB) p(`${s.format} saved in ${s.profile}, expected ${SRGB}`);
    }

    if (failing.has(sheet)) {
      const before = ((scenario.savedBeforeFailure || {})[sheet] || []).map((f) => nodePath.resolve(f));
      const saved = doc.saves.map((s) => s.path);
      if (saved.join('\n') !== before.join('\n')) p(`a failing class was saved to [${saved.join(', ')}], expected [${before.join(', ')}]`);
      if (!doc.closed || doc.closeOption !== 'SaveOptions.DONOTSAVECHANGES') p('a failing class was not closed without saving');
      return;
    }

    const wanted = [];
    if (job.psd) wanted.push({ path: nodePath.resolve(job.psd), format: 'psd' });
    if (job.jpg) wanted.push({ path: nodePath.resolve(job.jpg), format: 'jpg' });
    const saved = doc.saves.map((s) => `${s.format} ${s.path}`);
    const expectedSaves = wanted.map((s) => `${s.format} ${s.path}`);
    if (saved.join('\n') !== expectedSaves.join('\n')) p(`saved [${saved.join('; ')}], expected [${expectedSaves.join('; ')}]`);
    for (const s of doc.saves) {
      if (s.format === 'jpg' && s.options.quality !== options.jpg_quality) p(`JPEG saved at quality ${s.options.quality}, expected ${options.jpg_quality}`);
      if (s.format === 'psd' && !s.options.layers) p('PSD saved without layers');
      if (s.extension !== 'Extension.LOWERCASE') p(`${s.format} saved with ${s.extension}`);
    }
    if (options.close_after_save) {
      if (!doc.closed) p('left open although close_after_save is set');
      else if (doc.closeOption !== 'SaveOptions.DONOTSAVECHANGES') p(`closed with ${doc.closeOption}`);
    } else if (doc.closed) {
      p('closed although close_after_save is off');
    }

    const last = doc.saves[doc.saves.length - 1];
    if (!last) {
      if (wanted.length) p('nothing saved');
      return;
    }
    for (const s of doc.saves) {
      if (JSON.stringify(s.layers) !== JSON.stringify(last.layers)) p(`the ${s.format} file holds other layers than the last save`);
    }
    const actual = last.layers.slice().reverse().filter((l) => roleOf(l) !== 'empty');
    const expected = expectedLayers(job, context);
    const roles = (list) => list.map((l) => l.role).join(' ');
    if (roles(actual.map((l) => ({ role: roleOf(l) }))) !== roles(expected)) {
      p(`layers bottom to top are [${actual.map((l) => `${roleOf(l)} "${l.name}"`).join(', ')}], expected [${expected.map((l) => `${l.role} ${l.what || ''}`).join(', ')}]`);
      return;
    }
    expected.forEach((e, i) => {
      for (const problem of layerProblems(actual[i], e, doc.resolution, context)) p(problem);
    });
  });

  const sources = record.documents.filter((d) => d.kind === 'source' || d.kind === 'copy');
  for (const s of sources) {
    const what = s.kind === 'copy' ? `the copy of ${s.copyOf}` : `the opened file ${s.path}`;
    if (s.kind === 'copy' && s.name !== nodePath.basename(s.copyOf)) problems.push(`${what} is named ${JSON.stringify(s.name)}`);
    if (!s.closed || s.closeOption !== 'SaveOptions.DONOTSAVECHANGES') problems.push(`${what} was not closed without saving`);
    if (s.saves.length) problems.push(`${what} was saved`);
    problems.push(...conversionProblems(what, s.profileOps));
  }
  for (const d of record.documents.filter((doc) => doc.kind === 'operator')) {
    if (d.closed) problems.push(`the operator's open document ${d.path} was closed`);
    if (d.saves.length) problems.push(`the operator's open document ${d.path} was saved`);
    if (JSON.stringify(d.layers.map((l) => ({ ...l, id: 0 }))) !== JSON.stringify(d.initialLayers.map((l) => ({ ...l, id: 0 })))) {
      problems.push(`the operator's open document ${d.path} was changed`);
    }
  }
  const final = run.final;
  for (const [key, value] of Object.entries(final.initialPreferences)) {
    if (final.preferences[key] !== value) problems.push(`the operator's ${key} preference was left as ${final.preferences[key]}, not ${value}`);
  }
  if (final.displayDialogs !== final.initialDisplayDialogs) problems.push(`dialogs were left at ${final.displayDialogs}`);
  return problems;
}

module.exports = { verifyRun, backgroundRect, expectedFont, outlineDistance, TEXT_SETTINGS, STANDARD_SRGB };
