'use strict';
// A model of the part of Photoshop's scripting objects the composing script
// uses, written from what the script may expect of Photoshop:
//   - lengths: a plain number means the current ruler (or type) unit; a
//     UnitValue in points is measured at the document's resolution; a layer's
//     pixels sit on whole pixels, so resize and translate round its edges;
//   - a layer's bounds are the box of its visible pixels, in ruler units;
//   - layer work and saving act on the active document only;
//   - fonts are known by PostScript name only: app.fonts lists every
//     installed font with its name, family, style and postScriptName, and a
//     text item takes a font only by its postScriptName; any other name
//     (a display name such as "Arial" for ArialMT) leaves the font it had,
//     and names listed as refused throw;
//   - a new text layer starts with the Type tool's last character and
//     paragraph settings (tracking, leading, faux styles, caps, scaling,
//     kind, anti-aliasing, old-style figures, ligatures, language, ...),
//     not with neutral ones;
//   - type sizes in points follow the point-size preference (PostScript 72
//     or traditional 72.27 points per inch), and a layer is resized with the
//     interpolation preference in force;
//   - colour: a new document gets the colorProfileName it is given, else the
//     RGB working space; an opened file keeps its embedded profile (an
//     untagged file has none, and asking for its colorProfileName throws);
//     changeMode into RGB converts into the working space (a conversion of
//     its own); convertProfile to an RGB profile converts a Grayscale, CMYK
//     or Lab document into RGB in the same step; a layer duplicated
//     into another document carries its numbers over unconverted; a Bitmap
//     document has no layers and converts to RGB only through Grayscale;
//   - File.name is URI-encoded (spaces as %20), as ExtendScript gives it;
//   - app.open of a file that is open already hands back that document;
//   - app.open and File read the real file system, saveAs writes a small
//     stand-in file into a folder that must exist, Folder.create makes one
//     level only;
//   - File writes in the platform's 8-bit encoding unless told "UTF-8".
// Everything the script does is recorded for the checks: documents, layers
// with their boxes, fills and clears, text, saves and closes, opened files,
// dialogs, alerts and console lines.

const fs = require('node:fs');
const nodePath = require('node:path');
const { readImage } = require('./images');

// ---------------------------------------------------------------------------
// Enumerations. Asking for a member that does not exist is an error here,
// where Photoshop would hand back undefined and fail later.

function makeEnum(name, members) {
  const target = {};
  for (const member of members) target[member] = `${name}.${member}`;
  return new Proxy(target, {
    get(object, property) {
      if (typeof property === 'string' && /^[A-Z][A-Z0-9_]*$/.test(property) && !(property in object)) {
        throw new Error(`${name}.${property} does not exist`);
      }
      return object[property];
    },
  });
}

const ENUMS = {
  Units: makeEnum('Units', ['PIXELS', 'INCHES', 'CM', 'MM', 'POINTS', 'PICAS', 'PERCENT']),
  TypeUnits: makeEnum('TypeUnits', ['PIXELS', 'POINTS', 'MM']),
  DialogModes: makeEnum('DialogModes', ['ALL', 'ERROR', 'NO']),
  NewDocumentMode: makeEnum('NewDocumentMode', ['RGB', 'CMYK', 'GRAYSCALE', 'LAB', 'BITMAP']),
  DocumentFill: makeEnum('DocumentFill', ['WHITE', 'BACKGROUNDCOLOR', 'TRANSPARENT']),
  DocumentMode: makeEnum('DocumentMode', ['RGB', 'CMYK', 'GRAYSCALE', 'INDEXEDCOLOR', 'LAB', 'BITMAP', 'DUOTONE', 'MULTICHANNEL']),
  ChangeMode: makeEnum('ChangeMode', ['RGB', 'CMYK', 'GRAYSCALE', 'INDEXEDCOLOR', 'LAB', 'BITMAP', 'MULTICHANNEL']),
  BitsPerChannelType: makeEnum('BitsPerChannelType', ['ONE', 'EIGHT', 'SIXTEEN', 'THIRTYTWO']),
  LayerKind: makeEnum('LayerKind', ['NORMAL', 'TEXT', 'SMARTOBJECT', 'SOLIDFILL', 'GRADIENTFILL', 'PATTERNFILL']),
  TextType: makeEnum('TextType', ['POINTTEXT', 'PARAGRAPHTEXT']),
  TextCase: makeEnum('TextCase', ['NORMAL', 'ALLCAPS', 'SMALLCAPS']),
  AntiAlias: makeEnum('AntiAlias', ['NONE', 'SHARP', 'CRISP', 'STRONG', 'SMOOTH']),
  AutoKernType: makeEnum('AutoKernType', ['MANUAL', 'METRICS', 'OPTICAL']),
  UnderlineType: makeEnum('UnderlineType', ['UNDERLINEOFF', 'UNDERLINELEFT', 'UNDERLINERIGHT']),
  StrikeThruType: makeEnum('StrikeThruType', ['STRIKEOFF', 'STRIKEBOX', 'STRIKEHEIGHT']),
  Direction: makeEnum('Direction', ['HORIZONTAL', 'VERTICAL']),
  Language: makeEnum('Language', ['BRAZILLIANPORTUGUESE', 'CANADIANFRENCH', 'DANISH', 'DUTCH', 'ENGLISHUK', 'ENGLISHUSA', 'FINNISH', 'FRENCH', 'GERMAN', 'ITALIAN', 'NORWEGIAN', 'NYNORSKNORWEGIAN', 'OLDGERMAN', 'PORTUGUESE', 'SPANISH', 'SWEDISH', 'SWISSGERMAN']),
  PointType: makeEnum('PointType', ['POSTSCRIPT', 'TRADITIONAL']),
  ResampleMethod: makeEnum('ResampleMethod', ['NONE', 'NEARESTNEIGHBOR', 'BILINEAR', 'BICUBIC', 'BICUBICSHARPER', 'BICUBICSMOOTHER', 'BICUBICAUTOMATIC', 'AUTOMATIC', 'PRESERVEDETAILS']),
  ColorProfile: makeEnum('ColorProfile', ['CUSTOM', 'NONE', 'WORKING']),
  Intent: makeEnum('Intent', ['PERCEPTUAL', 'SATURATION', 'RELATIVECOLORIMETRIC', 'ABSOLUTECOLORIMETRIC']),
  Justification: makeEnum('Justification', ['LEFT', 'CENTER', 'RIGHT', 'LEFTJUSTIFIED', 'CENTERJUSTIFIED', 'RIGHTJUSTIFIED', 'FULLYJUSTIFIED']),
  AnchorPosition: makeEnum('AnchorPosition', ['TOPLEFT', 'TOPCENTER', 'TOPRIGHT', 'MIDDLELEFT', 'MIDDLECENTER', 'MIDDLERIGHT', 'BOTTOMLEFT', 'BOTTOMCENTER', 'BOTTOMRIGHT']),
  ElementPlacement: makeEnum('ElementPlacement', ['PLACEATBEGINNING', 'PLACEATEND', 'PLACEBEFORE', 'PLACEAFTER', 'INSIDE']),
  SaveOptions: makeEnum('SaveOptions', ['DONOTSAVECHANGES', 'SAVECHANGES', 'PROMPTTOSAVECHANGES']),
  SelectionType: makeEnum('SelectionType', ['REPLACE', 'EXTEND', 'DIMINISH', 'INTERSECT']),
  ColorBlendMode: makeEnum('ColorBlendMode', ['NORMAL', 'MULTIPLY', 'SCREEN', 'OVERLAY', 'DARKEN', 'LIGHTEN', 'BEHIND', 'CLEAR']),
  FormatOptions: makeEnum('FormatOptions', ['STANDARDBASELINE', 'OPTIMIZEDBASELINE', 'PROGRESSIVE']),
  MatteType: makeEnum('MatteType', ['NONE', 'WHITE', 'BLACK', 'BACKGROUND', 'FOREGROUND', 'SEMIGRAY', 'NETSCAPE']),
  Extension: makeEnum('Extension', ['LOWERCASE', 'UPPERCASE', 'NONE']),
};

const DOCUMENT_MODE_OF_IMAGE = { RGB: ENUMS.DocumentMode.RGB, GRAYSCALE: ENUMS.DocumentMode.GRAYSCALE, INDEXED: ENUMS.DocumentMode.INDEXEDCOLOR, CMYK: ENUMS.DocumentMode.CMYK, BITMAP: ENUMS.DocumentMode.BITMAP };

const SRGB = 'sRGB IEC61966-2.1';
const KNOWN_PROFILES = [SRGB, 'Adobe RGB (1998)', 'Display P3', 'ProPhoto RGB', 'Apple RGB', 'ColorMatch RGB'];

// The fonts of a plain install, as app.fonts lists them.
const DEFAULT_FONTS = [
  { postScriptName: 'ArialMT', family: 'Arial', style: 'Regular', name: 'Arial' },
  { postScriptName: 'MyriadPro-Regular', family: 'Myriad Pro', style: 'Regular', name: 'Myriad Pro' },
];

// What the Type tool leaves behind for the next text layer when nobody has
// touched it: Photoshop's own defaults.
const NEUTRAL_TYPE_TOOL = {
  kind: ENUMS.TextType.POINTTEXT,
  tracking: 0,
  useAutoLeading: true,
  leadingPt: 14.4,
  fauxBold: false,
  fauxItalic: false,
  capitalization: ENUMS.TextCase.NORMAL,
  horizontalScale: 100,
  verticalScale: 100,
  baselineShiftPt: 0,
  antiAliasMethod: ENUMS.AntiAlias.SHARP,
  autoKerning: ENUMS.AutoKernType.METRICS,
  underline: ENUMS.UnderlineType.UNDERLINEOFF,
  strikeThru: ENUMS.StrikeThruType.STRIKEOFF,
  direction: ENUMS.Direction.HORIZONTAL,
  oldStyle: false,
  ligatures: true,
  alternateLigatures: false,
  language: ENUMS.Language.ENGLISHUSA,
};

// A font entry of the settings: a PostScript name alone, or a full entry.
function fontEntry(font) {
  if (typeof font === 'string') return { postScriptName: font, family: font, style: 'Regular', name: font };
  return { name: `${font.family} ${font.style}`, ...font };
}

// ---------------------------------------------------------------------------
// UnitValue, with ExtendScript's conversions: as() converts at 72 pixels per
// inch (UnitValue.baseUnit), whatever the document's resolution.

const POINTS_PER_UNIT = { px: 1, pt: 1, in: 72, mm: 72 / 25.4, cm: 72 / 2.54 };
const UNIT_NAMES = {
  px: 'px', pixel: 'px', pixels: 'px', pt: 'pt', point: 'pt', points: 'pt', in: 'in', inch: 'in', inches: 'in',
  mm: 'mm', millimeter: 'mm', millimeters: 'mm', cm: 'cm', centimeter: 'cm', centimeters: 'cm',
};

function unitName(unit) {
  const name = UNIT_NAMES[String(unit).toLowerCase()];
  if (!name) throw new Error(`UnitValue: unknown unit ${unit}`);
  return name;
}

function UnitValue(value, unit) {
  if (!(this instanceof UnitValue)) return new UnitValue(value, unit);
  if (typeof value === 'string' && unit === undefined) {
    const match = /^\s*(-?[\d.]+)\s*([a-z]+)\s*$/i.exec(value);
    if (!match) throw new Error(`UnitValue: cannot read "${value}"`);
    value = Number(match[1]);
    unit = match[2];
  }
  this.value = Number(value);
  this.type = unitName(unit);
  if (!Number.isFinite(this.value)) throw new Error(`UnitValue: ${value} is not a number`);
}
UnitValue.prototype.as = function as(unit) {
  return (this.value * POINTS_PER_UNIT[this.type]) / POINTS_PER_UNIT[unitName(unit)];
};
UnitValue.prototype.valueOf = function valueOf() {
  return this.value;
};
UnitValue.prototype.toString = function toString() {
  return `${this.value} ${this.type}`;
};

const RULER_UNIT_NAME = { 'Units.PIXELS': 'px', 'Units.INCHES': 'in', 'Units.CM': 'cm', 'Units.MM': 'mm', 'Units.POINTS': 'pt' };
const TYPE_UNIT_NAME = { 'TypeUnits.PIXELS': 'px', 'TypeUnits.POINTS': 'pt', 'TypeUnits.MM': 'mm' };

// A length handed to Photoshop, in document pixels.
function lengthToPx(value, resolution, unitForNumbers) {
  let amount;
  let unit;
  if (value instanceof UnitValue) {
    amount = value.value;
    unit = value.type;
  } else if (typeof value === 'number') {
    amount = value;
    unit = unitForNumbers;
  } else {
    throw new Error(`a length was expected, not ${value}`);
  }
  if (!unit) throw new Error(`the ruler unit cannot take plain numbers here (${value})`);
  if (!Number.isFinite(amount)) throw new Error(`a length was expected, not ${amount}`);
  if (unit === 'px') return amount;
  // Points, inches and millimetres are physical lengths at the resolution.
  return (amount * POINTS_PER_UNIT[unit] * resolution) / 72;
}

function pxToLength(px, resolution, unit) {
  if (unit === 'px') return new UnitValue(px, 'px');
  return new UnitValue((px * 72) / resolution / POINTS_PER_UNIT[unit], unit);
}

// ---------------------------------------------------------------------------
// Colours and save options

function RGBColor() {
  this.red = 255;
  this.green = 255;
  this.blue = 255;
}
Object.defineProperty(RGBColor.prototype, 'hexValue', {
  get() {
    const hex = (n) => Math.round(n).toString(16).padStart(2, '0').toUpperCase();
    return hex(this.red) + hex(this.green) + hex(this.blue);
  },
  set(value) {
    const match = /^([0-9a-f]{6})$/i.exec(String(value));
    if (!match) throw new Error(`hexValue: "${value}" is not six hexadecimal digits`);
    this.red = parseInt(match[1].slice(0, 2), 16);
    this.green = parseInt(match[1].slice(2, 4), 16);
    this.blue = parseInt(match[1].slice(4, 6), 16);
  },
});

function SolidColor() {
  if (!(this instanceof SolidColor)) return new SolidColor();
  this.rgb = new RGBColor();
}

function colorHex(color) {
  if (!(color instanceof SolidColor)) throw new Error('a SolidColor was expected');
  return color.rgb.hexValue;
}

function PhotoshopSaveOptions() {
  this.layers = true;
  this.embedColorProfile = false;
  this.alphaChannels = true;
  this.annotations = true;
  this.spotColors = true;
}

function JPEGSaveOptions() {
  this.quality = 3;
  this.embedColorProfile = false;
  this.formatOptions = ENUMS.FormatOptions.STANDARDBASELINE;
  this.matte = ENUMS.MatteType.WHITE;
}

function ownCopy(object) {
  const out = {};
  for (const key of Object.keys(object)) out[key] = object[key];
  return out;
}

// ---------------------------------------------------------------------------
// The application

function createPhotoshop(settings = {}) {
  const fontList = (settings.fonts || DEFAULT_FONTS).map(fontEntry);
  const installedFonts = new Set(fontList.map((f) => f.postScriptName));
  const typeTool = { ...NEUTRAL_TYPE_TOOL, ...(settings.typeTool || {}) };
  const workingSpace = settings.workingSpace || SRGB;
  const refusedFonts = new Set(settings.refusedFonts || []);
  const defaultFont = settings.defaultFont || 'MyriadPro-Regular';
  const makeArray = settings.makeArray || ((items) => items.slice());
  const makeError = settings.makeError || ((message) => new Error(message));

  const record = {
    documents: [], // every document, composites and opened files, in creation order
    opened: [], // paths given to app.open
    dialogs: [], // File.openDialog calls
    alerts: [],
    console: [],
    errors: [], // errors the model raised, for the checks' messages
  };

  function failure(message) {
    record.errors.push(message);
    return makeError(message);
  }
  function enumValue(name, value, what) {
    if (!Object.values(ENUMS[name]).includes(value)) throw failure(`${what}: ${value} is not a ${name} value`);
    return value;
  }
  function numberValue(value, what) {
    const n = Number(value);
    if (typeof value === 'boolean' || !Number.isFinite(n)) throw failure(`${what}: ${value} is not a number`);
    return n;
  }

  const preferences = {
    rulerUnits: settings.rulerUnits || ENUMS.Units.CM,
    typeUnits: settings.typeUnits || ENUMS.TypeUnits.MM,
    pointSize: settings.pointSize || ENUMS.PointType.POSTSCRIPT,
    interpolation: settings.interpolation || ENUMS.ResampleMethod.BICUBICAUTOMATIC,
  };
  const initial = { ...preferences };
  // Points per inch of type sizes given in points.
  const typePointsPerInch = () => (preferences.pointSize === ENUMS.PointType.TRADITIONAL ? 72.27 : 72);
  const openDocuments = [];
  let active = null;
  let nextLayerId = 1;

  const rulerUnit = () => RULER_UNIT_NAME[preferences.rulerUnits];
  const typeUnit = () => TYPE_UNIT_NAME[preferences.typeUnits];

  // ---- layers ------------------------------------------------------------

  function newLayerState(name, extra = {}) {
    return {
      id: nextLayerId++,
      name,
      kind: ENUMS.LayerKind.NORMAL,
      isBackground: false,
      box: null, // visible pixels {left, top, right, bottom}
      source: null, // {path, image} for pixels that came from a file
      fills: [],
      clears: [],
      text: null,
      ops: [],
      ...extra,
    };
  }

  function snapshotLayer(state) {
    return JSON.parse(JSON.stringify(state));
  }

  function roundBox(box) {
    return { left: Math.round(box.left), top: Math.round(box.top), right: Math.round(box.right), bottom: Math.round(box.bottom) };
  }

  function TextItem(doc, state) {
    this._doc = doc;
    this._state = state;
  }
  Object.defineProperties(TextItem.prototype, {
    contents: {
      get() { return this._state.text.contents; },
      set(value) { this._state.text.contents = String(value); },
    },
    font: {
      get() { return this._state.text.font; },
      set(value) {
        const name = String(value);
        this._state.text.fontAttempts.push(name);
        if (refusedFonts.has(name)) throw failure(`The font ${name} is not available.`);
        if (installedFonts.has(name)) this._state.text.font = name;
      },
    },
    size: {
      get() {
        const resolution = this._doc._state.resolution;
        const unit = typeUnit();
        const px = this._state.text.sizePx;
        return unit === 'pt' ? new UnitValue((px * typePointsPerInch()) / resolution, 'pt') : pxToLength(px, resolution, unit);
      },
      set(value) {
        const resolution = this._doc._state.resolution;
        const unit = value instanceof UnitValue ? value.type : typeUnit();
        const amount = value instanceof UnitValue ? value.value : value;
        // Points are counted at the point-size preference's points per inch.
        this._state.text.sizePx = unit === 'pt' ? (Number(amount) * resolution) / typePointsPerInch() : lengthToPx(value, resolution, typeUnit());
      },
    },
    kind: {
      get() { return this._state.text.kind; },
      set(value) { this._state.text.kind = enumValue('TextType', value, 'kind'); },
    },
    tracking: {
      get() { return this._state.text.tracking; },
      set(value) { this._state.text.tracking = numberValue(value, 'tracking'); },
    },
    useAutoLeading: {
      get() { return this._state.text.useAutoLeading; },
      set(value) { this._state.text.useAutoLeading = Boolean(value); },
    },
    fauxBold: {
      get() { return this._state.text.fauxBold; },
      set(value) { this._state.text.fauxBold = Boolean(value); },
    },
    fauxItalic: {
      get() { return this._state.text.fauxItalic; },
      set(value) { this._state.text.fauxItalic = Boolean(value); },
    },
    capitalization: {
      get() { return this._state.text.capitalization; },
      set(value) { this._state.text.capitalization = enumValue('TextCase', value, 'capitalization'); },
    },
    horizontalScale: {
      get() { return this._state.text.horizontalScale; },
      set(value) { this._state.text.horizontalScale = numberValue(value, 'horizontalScale'); },
    },
    verticalScale: {
      get() { return this._state.text.verticalScale; },
      set(value) { this._state.text.verticalScale = numberValue(value, 'verticalScale'); },
    },
    baselineShift: {
      get() { return new UnitValue(this._state.text.baselineShiftPt, 'pt'); },
      set(value) {
        const pt = value instanceof UnitValue ? value.as('pt') : numberValue(value, 'baselineShift');
        this._state.text.baselineShiftPt = pt;
      },
    },
    antiAliasMethod: {
      get() { return this._state.text.antiAliasMethod; },
      set(value) { this._state.text.antiAliasMethod = enumValue('AntiAlias', value, 'antiAliasMethod'); },
    },
    autoKerning: {
      get() { return this._state.text.autoKerning; },
      set(value) { this._state.text.autoKerning = enumValue('AutoKernType', value, 'autoKerning'); },
    },
    underline: {
      get() { return this._state.text.underline; },
      set(value) { this._state.text.underline = enumValue('UnderlineType', value, 'underline'); },
    },
    strikeThru: {
      get() { return this._state.text.strikeThru; },
      set(value) { this._state.text.strikeThru = enumValue('StrikeThruType', value, 'strikeThru'); },
    },
    direction: {
      get() { return this._state.text.direction; },
      set(value) { this._state.text.direction = enumValue('Direction', value, 'direction'); },
    },
    oldStyle: {
      get() { return this._state.text.oldStyle; },
      set(value) { this._state.text.oldStyle = Boolean(value); },
    },
    ligatures: {
      get() { return this._state.text.ligatures; },
      set(value) { this._state.text.ligatures = Boolean(value); },
    },
    alternateLigatures: {
      get() { return this._state.text.alternateLigatures; },
      set(value) { this._state.text.alternateLigatures = Boolean(value); },
    },
    language: {
      get() { return this._state.text.language; },
      set(value) { this._state.text.language = enumValue('Language', value, 'language'); },
    },
    color: {
      get() {
        const c = new SolidColor();
        c.rgb.hexValue = this._state.text.color;
        return c;
      },
      set(value) { this._state.text.color = colorHex(value); },
    },
    justification: {
      get() { return this._state.text.justification; },
      set(value) {
        if (!Object.values(ENUMS.Justification).includes(value)) throw failure(`justification: ${value} is not a Justification`);
        this._state.text.justification = value;
      },
    },
    position: {
      get() {
        const r = this._doc._state.resolution;
        return makeArray([pxToLength(this._state.text.x, r, rulerUnit()), pxToLength(this._state.text.y, r, rulerUnit())]);
      },
      set(value) {
        if (!value || value.length !== 2) throw failure('position: [x, y] was expected');
        const r = this._doc._state.resolution;
        this._state.text.x = lengthToPx(value[0], r, rulerUnit());
        this._state.text.y = lengthToPx(value[1], r, rulerUnit());
        this._state.text.positioned = true;
      },
    },
  });

  function ArtLayer(doc, state) {
    this._doc = doc;
    this._state = state;
  }
  function requireActive(doc, what) {
    if (doc._state.closed) throw failure(`${what}: the document ${doc._state.name} is closed`);
    if (active !== doc) throw failure(`${what}: the document ${doc._state.name} is not the active document`);
  }
  Object.defineProperties(ArtLayer.prototype, {
    name: {
      get() { return this._state.name; },
      set(value) { this._state.name = String(value); },
    },
    kind: {
      get() { return this._state.kind; },
      set(value) {
        if (value === this._state.kind) return;
        if (value !== ENUMS.LayerKind.TEXT) throw failure(`kind: only text layers are modelled, not ${value}`);
        if (this._state.box || this._state.fills.length) throw failure('kind: only an empty layer can become a text layer');
        this._state.kind = value;
        // The new text layer takes the Type tool's last settings.
        this._state.text = {
          contents: '',
          font: defaultFont,
          fontAttempts: [],
          sizePx: (12 * this._doc._state.resolution) / 72,
          color: '000000',
          justification: ENUMS.Justification.LEFT,
          x: 0,
          y: 0,
          positioned: false,
          ...typeTool,
        };
      },
    },
    textItem: {
      get() {
        if (this._state.kind !== ENUMS.LayerKind.TEXT) throw failure('textItem: the layer is not a text layer');
        return new TextItem(this._doc, this._state);
      },
    },
    isBackgroundLayer: {
      get() { return this._state.isBackground; },
      set(value) {
        if (!value && this._state.isBackground) {
          if (this._doc._state.mode === ENUMS.DocumentMode.BITMAP) throw failure('isBackgroundLayer: a Bitmap document has no layers');
          this._state.isBackground = false;
          this._state.name = 'Layer 0';
        } else if (value && !this._state.isBackground) {
          throw failure('isBackgroundLayer: making a background layer is not modelled');
        }
      },
    },
    bounds: {
      get() {
        const r = this._doc._state.resolution;
        const box = this._state.box || { left: 0, top: 0, right: 0, bottom: 0 };
        return makeArray([box.left, box.top, box.right, box.bottom].map((v) => pxToLength(v, r, rulerUnit())));
      },
    },
  });
  ArtLayer.prototype.resize = function resize(horizontal, vertical, anchor) {
    requireActive(this._doc, 'resize');
    const box = this._state.box;
    if (!box) throw failure('resize: the layer has no pixels');
    if (this._state.isBackground) throw failure('resize: a background layer cannot be transformed');
    const h = Number(horizontal instanceof UnitValue ? horizontal.value : horizontal);
    const v = Number(vertical instanceof UnitValue ? vertical.value : vertical);
    if (!(h > 0) || !(v > 0)) throw failure(`resize: ${horizontal} x ${vertical} percent is not a size`);
    const where = anchor === undefined ? ENUMS.AnchorPosition.MIDDLECENTER : anchor;
    if (!Object.values(ENUMS.AnchorPosition).includes(where)) throw failure(`resize: ${anchor} is not an AnchorPosition`);
    const w = box.right - box.left;
    const hgt = box.bottom - box.top;
    const nw = (w * h) / 100;
    const nh = (hgt * v) / 100;
    const name = where.split('.')[1];
    const fx = name.endsWith('LEFT') ? 0 : name.endsWith('RIGHT') ? 1 : 0.5;
    const fy = name.startsWith('TOP') ? 0 : name.startsWith('BOTTOM') ? 1 : 0.5;
    const ax = box.left + w * fx;
    const ay = box.top + hgt * fy;
    this._state.box = roundBox({ left: ax - nw * fx, top: ay - nh * fy, right: ax - nw * fx + nw, bottom: ay - nh * fy + nh });
    this._state.ops.push({ op: 'resize', horizontal: h, vertical: v, anchor: where, interpolation: preferences.interpolation });
  };
  ArtLayer.prototype.translate = function translate(dx, dy) {
    requireActive(this._doc, 'translate');
    const box = this._state.box;
    if (!box) throw failure('translate: the layer has no pixels');
    if (this._state.isBackground) throw failure('translate: a background layer cannot be moved');
    const r = this._doc._state.resolution;
    const x = lengthToPx(dx, r, rulerUnit());
    const y = lengthToPx(dy, r, rulerUnit());
    this._state.box = roundBox({ left: box.left + x, top: box.top + y, right: box.right + x, bottom: box.bottom + y });
    this._state.ops.push({ op: 'translate', dx: x, dy: y });
  };
  ArtLayer.prototype.duplicate = function duplicate(relativeObject, placement) {
    if (!(relativeObject instanceof Document)) throw failure('duplicate: only duplication into a document is modelled');
    requireActive(this._doc, 'duplicate');
    const target = relativeObject;
    if (target._state.closed) throw failure('duplicate: the target document is closed');
    if (this._doc._state.mode === ENUMS.DocumentMode.BITMAP) throw failure('duplicate: a Bitmap document has no layers');
    const where = placement === undefined ? ENUMS.ElementPlacement.PLACEATBEGINNING : placement;
    const copy = newLayerState(this._state.name, {
      box: this._state.box ? { ...this._state.box } : null,
      source: this._state.source ? { ...this._state.source } : null,
    });
    // The pixel numbers come over as they are: a layer of another profile
    // is read in the target's, which shifts its colours.
    copy.ops.push({ op: 'duplicate', from: this._doc._state.name, fromProfile: this._doc._state.profile, fromMode: this._doc._state.mode, toProfile: target._state.profile });
    if (where === ENUMS.ElementPlacement.PLACEATBEGINNING) target._state.layers.unshift(copy);
    else if (where === ENUMS.ElementPlacement.PLACEATEND) target._state.layers.push(copy);
    else throw failure(`duplicate: placement ${placement} is not modelled`);
    return new ArtLayer(target, copy);
  };
  ArtLayer.prototype.remove = function remove() {
    requireActive(this._doc, 'remove');
    const layers = this._doc._state.layers;
    layers.splice(layers.indexOf(this._state), 1);
  };

  // ---- selection -----------------------------------------------------------

  function Selection(doc) {
    this._doc = doc;
  }
  function selectionState(doc) {
    return doc._state.selection;
  }
  function activeLayerState(doc) {
    const state = doc._state.layers.find((l) => l.id === doc._state.activeLayerId);
    if (!state) throw failure('there is no active layer');
    return state;
  }
  Selection.prototype.select = function select(region, type, feather, antiAlias) {
    requireActive(this._doc, 'selection.select');
    if (!region || typeof region.length !== 'number' || region.length < 3) throw failure('selection.select: a region of three or more points was expected');
    const r = this._doc._state.resolution;
    const points = [];
    for (let i = 0; i < region.length; i++) {
      const p = region[i];
      if (!p || p.length !== 2) throw failure('selection.select: every point must be [x, y]');
      points.push([lengthToPx(p[0], r, rulerUnit()), lengthToPx(p[1], r, rulerUnit())]);
    }
    const how = type === undefined ? ENUMS.SelectionType.REPLACE : type;
    if (!Object.values(ENUMS.SelectionType).includes(how)) throw failure(`selection.select: ${type} is not a SelectionType`);
    const s = selectionState(this._doc);
    if (how === ENUMS.SelectionType.REPLACE) {
      s.parts = [];
      s.inverted = false;
      s.all = false;
    }
    s.parts.push({ type: how, points, feather: Number(feather || 0), antiAlias: antiAlias !== false });
  };
  Selection.prototype.selectAll = function selectAll() {
    requireActive(this._doc, 'selection.selectAll');
    this._doc._state.selection = { parts: [], inverted: false, all: true };
  };
  Selection.prototype.deselect = function deselect() {
    requireActive(this._doc, 'selection.deselect');
    this._doc._state.selection = { parts: [], inverted: false, all: false };
  };
  Selection.prototype.invert = function invert() {
    requireActive(this._doc, 'selection.invert');
    const s = selectionState(this._doc);
    if (!s.parts.length && !s.all) throw failure('selection.invert: nothing is selected');
    s.inverted = !s.inverted;
  };
  function currentSelection(doc, what) {
    const s = selectionState(doc);
    if (!s.parts.length && !s.all) throw failure(`${what}: nothing is selected`);
    return JSON.parse(JSON.stringify(s));
  }
  Selection.prototype.fill = function fill(fillType, mode, opacity, preserveTransparency) {
    requireActive(this._doc, 'selection.fill');
    const layer = activeLayerState(this._doc);
    if (layer.kind === ENUMS.LayerKind.TEXT) throw failure('selection.fill: a text layer cannot be filled');
    const selection = currentSelection(this._doc, 'selection.fill');
    layer.fills.push({ selection, color: colorHex(fillType), mode: mode || ENUMS.ColorBlendMode.NORMAL, opacity: opacity === undefined ? 100 : opacity });
    const xs = [];
    const ys = [];
    for (const part of selection.parts) {
      if (part.type === ENUMS.SelectionType.DIMINISH) continue;
      for (const [x, y] of part.points) {
        xs.push(x);
        ys.push(y);
      }
    }
    if (xs.length) {
      const box = { left: Math.floor(Math.min(...xs)), top: Math.floor(Math.min(...ys)), right: Math.ceil(Math.max(...xs)), bottom: Math.ceil(Math.max(...ys)) };
      layer.box = layer.box ? { left: Math.min(layer.box.left, box.left), top: Math.min(layer.box.top, box.top), right: Math.max(layer.box.right, box.right), bottom: Math.max(layer.box.bottom, box.bottom) } : box;
    }
  };
  Selection.prototype.clear = function clear() {
    requireActive(this._doc, 'selection.clear');
    const layer = activeLayerState(this._doc);
    if (layer.kind === ENUMS.LayerKind.TEXT) throw failure('selection.clear: a text layer cannot be cleared');
    if (layer.isBackground) throw failure('selection.clear: clearing a background layer is not modelled');
    layer.clears.push({ selection: currentSelection(this._doc, 'selection.clear') });
  };

  // ---- documents -----------------------------------------------------------

  function Document(state) {
    this._state = state;
  }
  function newDocument(fields, layers) {
    const state = {
      closed: false,
      closeOption: null,
      saves: [],
      selection: { parts: [], inverted: false, all: false },
      mode: ENUMS.DocumentMode.RGB,
      bits: 8,
      profile: workingSpace,
      profileOps: [],
      ...fields,
      layers,
      activeLayerId: layers.length ? layers[0].id : null,
    };
    record.documents.push(state);
    const doc = new Document(state);
    openDocuments.push(doc);
    active = doc;
    return doc;
  }
  function requireOpen(doc, what) {
    if (doc._state.closed) throw failure(`${what}: the document ${doc._state.name} is closed`);
  }
  Object.defineProperties(Document.prototype, {
    name: { get() { return this._state.name; } },
    width: { get() { return pxToLength(this._state.width, this._state.resolution, rulerUnit()); } },
    height: { get() { return pxToLength(this._state.height, this._state.resolution, rulerUnit()); } },
    resolution: { get() { return this._state.resolution; } },
    mode: { get() { return this._state.mode; } },
    colorProfileType: {
      get() {
        requireOpen(this, 'colorProfileType');
        if (this._state.profile === null) return ENUMS.ColorProfile.NONE;
        return this._state.profile === workingSpace ? ENUMS.ColorProfile.WORKING : ENUMS.ColorProfile.CUSTOM;
      },
    },
    colorProfileName: {
      get() {
        requireOpen(this, 'colorProfileName');
        if (this._state.profile === null) throw failure(`colorProfileName: the document ${this._state.name} has no colour profile`);
        return this._state.profile;
      },
      set(value) {
        // Assigning a profile keeps the numbers and reads them anew.
        requireActive(this, 'colorProfileName');
        if (!KNOWN_PROFILES.includes(String(value))) throw failure(`colorProfileName: no profile called ${value}`);
        this._state.profile = String(value);
        this._state.profileOps.push({ op: 'assign', to: String(value) });
      },
    },
    bitsPerChannel: {
      get() {
        if (this._state.bits === 1) return ENUMS.BitsPerChannelType.ONE;
        return this._state.bits === 16 ? ENUMS.BitsPerChannelType.SIXTEEN : ENUMS.BitsPerChannelType.EIGHT;
      },
      set(value) {
        requireActive(this, 'bitsPerChannel');
        if (value !== ENUMS.BitsPerChannelType.EIGHT && value !== ENUMS.BitsPerChannelType.SIXTEEN) throw failure(`bitsPerChannel: ${value} is not modelled`);
        const bits = value === ENUMS.BitsPerChannelType.EIGHT ? 8 : 16;
        if (bits !== this._state.bits) this._state.profileOps.push({ op: 'depth', from: this._state.bits, to: bits });
        this._state.bits = bits;
      },
    },
    selection: { get() { requireOpen(this, 'selection'); return new Selection(this); } },
    layers: { get() { requireOpen(this, 'layers'); return makeArray(this._state.layers.map((l) => new ArtLayer(this, l))); } },
    artLayers: {
      get() {
        requireOpen(this, 'artLayers');
        const doc = this;
        const list = makeArray(this._state.layers.map((l) => new ArtLayer(doc, l)));
        list.add = function add() {
          requireActive(doc, 'artLayers.add');
          const state = newLayerState(`Layer ${nextLayerId}`);
          const layers = doc._state.layers;
          const at = layers.findIndex((l) => l.id === doc._state.activeLayerId);
          layers.splice(Math.max(0, at), 0, state);
          doc._state.activeLayerId = state.id;
          return new ArtLayer(doc, state);
        };
        return list;
      },
    },
    activeLayer: {
      get() {
        requireOpen(this, 'activeLayer');
        return new ArtLayer(this, activeLayerState(this));
      },
      set(layer) {
        requireOpen(this, 'activeLayer');
        if (!(layer instanceof ArtLayer) || layer._doc._state !== this._state) throw failure('activeLayer: the layer belongs to another document');
        if (!this._state.layers.includes(layer._state)) throw failure('activeLayer: the layer was removed');
        this._state.activeLayerId = layer._state.id;
      },
    },
  });
  Object.defineProperty(Document.prototype, 'fullName', {
    get() {
      requireOpen(this, 'fullName');
      if (!this._state.path) throw failure('fullName: the document has not yet been saved');
      return new File(this._state.path);
    },
  });
  Document.prototype.duplicate = function duplicate(name, mergeLayersOnly) {
    requireActive(this, 'duplicate');
    const s = this._state;
    let layers = s.layers.map((l) => ({ ...snapshotLayer(l), id: nextLayerId++ }));
    if (mergeLayersOnly && layers.length > 1) throw failure('duplicate: merging several layers is not modelled');
    const doc = newDocument({
      kind: 'copy',
      name: name === undefined ? `${s.name} copy` : String(name),
      copyOf: s.path || s.name,
      width: s.width,
      height: s.height,
      resolution: s.resolution,
      mode: s.mode,
      bits: s.bits,
      profile: s.profile,
    }, layers);
    syncDocuments();
    return doc;
  };
  Document.prototype.changeMode = function changeMode(mode) {
    requireActive(this, 'changeMode');
    const from = this._state.mode;
    if (mode === ENUMS.ChangeMode.GRAYSCALE) {
      if (from !== ENUMS.DocumentMode.BITMAP && from !== ENUMS.DocumentMode.GRAYSCALE) throw failure(`changeMode: ${from} to Grayscale is not modelled`);
      this._state.mode = ENUMS.DocumentMode.GRAYSCALE;
      this._state.bits = 8;
      return;
    }
    if (mode !== ENUMS.ChangeMode.RGB) throw failure(`changeMode: ${mode} is not modelled`);
    // Photoshop converts a Bitmap image to Grayscale before any other mode.
    if (from === ENUMS.DocumentMode.BITMAP) throw failure('changeMode: a Bitmap image must be converted to Grayscale first');
    if (from === ENUMS.DocumentMode.RGB) return;
    // Grayscale, CMYK and Lab are converted into the RGB working space, from
    // their own profile (or the working one of their mode when untagged).
    if (from !== ENUMS.DocumentMode.INDEXEDCOLOR) {
      this._state.profileOps.push({ op: 'mode', from: this._state.profile, fromMode: from, to: workingSpace, bits: this._state.bits });
      this._state.profile = workingSpace;
    }
    this._state.mode = ENUMS.DocumentMode.RGB;
  };
  Document.prototype.convertProfile = function convertProfile(destinationProfile, intent, blackPointCompensation, dither) {
    requireActive(this, 'convertProfile');
    const to = String(destinationProfile);
    if (!KNOWN_PROFILES.includes(to)) throw failure(`convertProfile: no profile called ${destinationProfile}`);
    if (intent !== undefined && !Object.values(ENUMS.Intent).includes(intent)) throw failure(`convertProfile: ${intent} is not an Intent`);
    if (this._state.mode === ENUMS.DocumentMode.BITMAP) throw failure('convertProfile: a Bitmap document has no colour profile');
    const fromMode = this._state.mode;
    if (fromMode === ENUMS.DocumentMode.INDEXEDCOLOR) throw failure('convertProfile: an Indexed Color document is not modelled');
    this._state.profileOps.push({ op: 'convert', from: this._state.profile, fromMode, to, bits: this._state.bits, intent, blackPointCompensation: Boolean(blackPointCompensation), dither: Boolean(dither) });
    this._state.profile = to;
    // Every destination here is an RGB profile: Grayscale, CMYK and Lab
    // documents become RGB in the same step.
    this._state.mode = ENUMS.DocumentMode.RGB;
  };
  Document.prototype.mergeVisibleLayers = function mergeVisibleLayers() {
    requireActive(this, 'mergeVisibleLayers');
    throw failure('mergeVisibleLayers: documents of several layers are not modelled');
  };
  Document.prototype.saveAs = function saveAs(file, options, asCopy, extensionType) {
    requireActive(this, 'saveAs');
    if (!(file instanceof File)) throw failure('saveAs: a File was expected');
    let format;
    if (options instanceof PhotoshopSaveOptions) format = 'psd';
    else if (options instanceof JPEGSaveOptions) format = 'jpg';
    else throw failure('saveAs: PhotoshopSaveOptions or JPEGSaveOptions were expected');
    if (format === 'jpg') {
      const q = options.quality;
      if (typeof q !== 'number' || Math.round(q) !== q || q < 0 || q > 12) throw failure(`saveAs: JPEG quality ${q} is not a whole number from 0 to 12`);
    }
    const path = file._path;
    if (!fs.existsSync(nodePath.dirname(path))) throw failure(`saveAs: the folder of ${path} does not exist`);
    fs.writeFileSync(path, `stand-in ${format} of ${this._state.name}\n`);
    this._state.saves.push({
      path,
      format,
      options: ownCopy(options),
      profile: this._state.profile,
      asCopy: Boolean(asCopy),
      extension: extensionType,
      layers: this._state.layers.map(snapshotLayer),
    });
    if (!asCopy) {
      this._state.name = nodePath.basename(path);
      this._state.path = path;
    }
  };
  Document.prototype.close = function close(option) {
    requireOpen(this, 'close');
    const how = option === undefined ? ENUMS.SaveOptions.PROMPTTOSAVECHANGES : option;
    if (!Object.values(ENUMS.SaveOptions).includes(how)) throw failure(`close: ${option} is not a SaveOptions value`);
    this._state.closed = true;
    this._state.closeOption = how;
    openDocuments.splice(openDocuments.indexOf(this), 1);
    if (active === this) active = openDocuments.length ? openDocuments[openDocuments.length - 1] : null;
  };

  const documentsList = makeArray([]);
  function syncDocuments() {
    documentsList.length = 0;
    for (const d of openDocuments) documentsList.push(d);
  }
  documentsList.add = function add(width, height, resolution, name, mode, initialFill, pixelAspectRatio, bitsPerChannel, colorProfileName) {
    const res = resolution === undefined ? 72 : Number(resolution);
    if (!(res > 0)) throw failure(`documents.add: resolution ${resolution} is not usable`);
    const w = lengthToPx(width, res, rulerUnit());
    const h = lengthToPx(height, res, rulerUnit());
    if (!(w >= 1) || !(h >= 1)) throw failure(`documents.add: ${w} x ${h} px is not a size`);
    if (mode !== undefined && !Object.values(ENUMS.NewDocumentMode).includes(mode)) throw failure(`documents.add: ${mode} is not a NewDocumentMode`);
    if (initialFill !== undefined && !Object.values(ENUMS.DocumentFill).includes(initialFill)) throw failure(`documents.add: ${initialFill} is not a DocumentFill`);
    if (pixelAspectRatio !== undefined && !(Number(pixelAspectRatio) > 0)) throw failure(`documents.add: pixel aspect ratio ${pixelAspectRatio} is not usable`);
    if (bitsPerChannel !== undefined && bitsPerChannel !== ENUMS.BitsPerChannelType.EIGHT && bitsPerChannel !== ENUMS.BitsPerChannelType.SIXTEEN) throw failure(`documents.add: ${bitsPerChannel} is not modelled`);
    if (colorProfileName !== undefined && !KNOWN_PROFILES.includes(String(colorProfileName))) throw failure(`documents.add: no profile called ${colorProfileName}`);
    const pixelsW = Math.round(w);
    const pixelsH = Math.round(h);
    const fill = initialFill || ENUMS.DocumentFill.WHITE;
    const base = fill === ENUMS.DocumentFill.TRANSPARENT
      ? newLayerState('Layer 1')
      : newLayerState('Background', { isBackground: true, box: { left: 0, top: 0, right: pixelsW, bottom: pixelsH } });
    const doc = newDocument({
      kind: 'composite',
      name: name === undefined ? 'Untitled' : String(name),
      createdName: name === undefined ? 'Untitled' : String(name),
      width: pixelsW,
      height: pixelsH,
      resolution: res,
      requested: { width: w, height: h },
      fill,
      bits: bitsPerChannel === ENUMS.BitsPerChannelType.SIXTEEN ? 16 : 8,
      // Without a profile name the document is made in the RGB working space.
      profile: colorProfileName === undefined ? workingSpace : String(colorProfileName),
      mode: mode === ENUMS.NewDocumentMode.RGB || mode === undefined ? ENUMS.DocumentMode.RGB : mode,
    }, [base]);
    syncDocuments();
    return doc;
  };
  documentsList.getByName = function getByName(name) {
    const found = openDocuments.find((d) => d._state.name === name);
    if (!found) throw failure(`documents.getByName: no document ${name}`);
    return found;
  };

  // ---- files -----------------------------------------------------------------

  function File(path) {
    if (!(this instanceof File)) return new File(path);
    this._path = nodePath.resolve(String(path));
    this.encoding = settings.defaultEncoding || 'CP1252';
    this._mode = null;
  }
  function Folder(path) {
    if (!(this instanceof Folder)) return new Folder(path);
    this._path = nodePath.resolve(String(path));
  }
  const entryProperties = {
    fsName: { get() { return this._path; } },
    fullName: { get() { return this._path; } },
    absoluteURI: { get() { return this._path; } },
    // ExtendScript hands the name out URI-encoded, as in the absolute URI.
    name: { get() { return encodeURI(nodePath.basename(this._path)); } },
    displayName: { get() { return nodePath.basename(this._path); } },
    path: { get() { return nodePath.dirname(this._path); } },
    parent: {
      get() {
        const up = nodePath.dirname(this._path);
        return up === this._path ? null : new Folder(up);
      },
    },
  };
  Object.defineProperties(File.prototype, {
    ...entryProperties,
    exists: { get() { return fs.existsSync(this._path) && fs.statSync(this._path).isFile(); } },
    length: { get() { return this.exists ? fs.statSync(this._path).size : -1; } },
  });
  Object.defineProperties(Folder.prototype, {
    ...entryProperties,
    exists: { get() { return fs.existsSync(this._path) && fs.statSync(this._path).isDirectory(); } },
  });
  Folder.prototype.create = function create() {
    if (this.exists) return true;
    try {
      fs.mkdirSync(this._path); // one level, like Photoshop's
      return true;
    } catch (error) {
      return false;
    }
  };
  Folder.prototype.toString = function toString() { return this._path; };
  File.prototype.toString = function toString() { return this._path; };
  File.prototype.open = function open(mode) {
    const m = String(mode || 'r');
    try {
      if (m === 'r' || m === 'e') {
        if (!this.exists) return false;
      } else if (m === 'w') {
        fs.writeFileSync(this._path, '');
      } else if (m === 'a') {
        fs.appendFileSync(this._path, '');
      } else {
        return false;
      }
    } catch (error) {
      return false;
    }
    this._mode = m;
    return true;
  };
  File.prototype._encoded = function encoded(textValue) {
    const utf8 = /^utf-?8$/i.test(String(this.encoding));
    return Buffer.from(String(textValue), utf8 ? 'utf8' : 'latin1');
  };
  File.prototype.write = function write(...parts) {
    if (this._mode !== 'w' && this._mode !== 'a' && this._mode !== 'e') return false;
    fs.appendFileSync(this._path, this._encoded(parts.join('')));
    return true;
  };
  File.prototype.writeln = function writeln(...parts) {
    return this.write(parts.join(''), '\n');
  };
  File.prototype.read = function read() {
    if (!this._mode) return '';
    return fs.readFileSync(this._path, /^utf-?8$/i.test(String(this.encoding)) ? 'utf8' : 'latin1');
  };
  File.prototype.close = function close() {
    const wasOpen = this._mode !== null;
    this._mode = null;
    return wasOpen;
  };
  File.prototype.remove = function remove() {
    try {
      fs.unlinkSync(this._path);
      return true;
    } catch (error) {
      return false;
    }
  };
  File.openDialog = function openDialog(prompt, filter, multiSelect) {
    record.dialogs.push({ prompt: String(prompt), filter: filter === undefined ? null : String(filter), multiSelect: Boolean(multiSelect) });
    const answer = settings.openDialogAnswer;
    return answer ? new File(answer) : null;
  };

  // ---- app ---------------------------------------------------------------------

  function TextFont(entry) {
    this.name = entry.name;
    this.family = entry.family;
    this.style = entry.style;
    this.postScriptName = entry.postScriptName;
  }
  const fontsList = makeArray(fontList.map((entry) => new TextFont(entry)));

  const app = {
    preferences,
    fonts: fontsList,
    displayDialogs: settings.displayDialogs || ENUMS.DialogModes.ALL,
    get documents() {
      syncDocuments();
      return documentsList;
    },
    get activeDocument() {
      if (!active) throw failure('activeDocument: there is no open document');
      return active;
    },
    set activeDocument(doc) {
      if (!(doc instanceof Document) || doc._state.closed) throw failure('activeDocument: the document is not open');
      active = doc;
    },
    open(file) {
      if (!(file instanceof File)) throw failure('app.open: a File was expected');
      record.opened.push(file._path);
      // A file that is open already is not opened again: Photoshop brings
      // its document to the front and hands that back.
      const already = openDocuments.find((d) => d._state.path && d._state.path.toLowerCase() === file._path.toLowerCase());
      if (already) {
        active = already;
        return already;
      }
      return openFile(file, 'source');
    },
  };

  function openFile(file, kind) {
    if (!fs.existsSync(file._path)) throw failure(`File or folder ${file._path} does not exist`);
    let image;
    try {
      image = readImage(file._path);
    } catch (error) {
      throw failure(error.message);
    }
    const layer = image.hasAlpha
      ? newLayerState('Layer 0', { box: { ...image.content } })
      : newLayerState('Background', { isBackground: true, box: { ...image.content } });
    layer.source = { path: file._path, width: image.width, height: image.height, content: image.content, profile: image.profile };
    const doc = newDocument({
      kind,
      name: nodePath.basename(file._path),
      path: file._path,
      width: image.width,
      height: image.height,
      resolution: 72,
      mode: DOCUMENT_MODE_OF_IMAGE[image.mode],
      bits: image.bits,
      // The embedded profile is kept; an untagged file has none.
      profile: image.mode === 'BITMAP' ? null : image.profile,
    }, [layer]);
    syncDocuments();
    return doc;
  }

  // Documents the operator has open before the build starts, with unsaved
  // changes: the script must leave them as they are.
  for (const path of settings.openFiles || []) {
    const doc = openFile(new File(path), 'operator');
    doc._state.unsavedChanges = true;
    doc._state.initialLayers = doc._state.layers.map(snapshotLayer);
  }

  const dollar = {
    os: settings.os || 'Windows/64-bit 10.0',
    version: '4.5.5',
    writeln(...parts) {
      record.console.push(parts.join(''));
    },
    write(...parts) {
      record.console.push(parts.join(''));
    },
  };

  const globals = {
    app,
    $: dollar,
    alert(message) {
      record.alerts.push(String(message));
    },
    File,
    Folder,
    UnitValue,
    SolidColor,
    RGBColor,
    PhotoshopSaveOptions,
    JPEGSaveOptions,
    ...ENUMS,
  };

  function finalState() {
    return {
      preferences: { ...preferences },
      initialPreferences: initial,
      displayDialogs: app.displayDialogs,
      initialDisplayDialogs: settings.displayDialogs || ENUMS.DialogModes.ALL,
      openDocuments: openDocuments.map((d) => d._state.name),
    };
  }

  return { globals, record, finalState, ENUMS };
}

module.exports = { createPhotoshop, ENUMS, SRGB, DEFAULT_FONTS, NEUTRAL_TYPE_TOOL, fontEntry };
