'use strict';
// How the model's Photoshop is set up for each fixture runner, and what the
// checks expect of it.

// Fonts the model's Photoshop has for the school build, as app.fonts lists
// them. Every typeface of the school is installed, but only some are
// reachable through the candidate names alone:
//   - Montserrat Semibold: its PostScript name is the first candidate;
//   - Open Sans Bold Italic: no candidate is its PostScript name
//     (OpenSans-BoldItalic), only the family and style find it;
//   - Roboto Light Italic: the first candidate;
//   - Arial: only "ArialMT", which no candidate names.
const SCHOOL_FONTS = [
  { postScriptName: 'MyriadPro-Regular', family: 'Myriad Pro', style: 'Regular', name: 'Myriad Pro' },
  { postScriptName: 'Montserrat-SemiBold', family: 'Montserrat', style: 'SemiBold', name: 'Montserrat SemiBold' },
  { postScriptName: 'OpenSans-BoldItalic', family: 'Open Sans', style: 'Bold Italic', name: 'Open Sans Bold Italic' },
  { postScriptName: 'Roboto-LightItalic', family: 'Roboto', style: 'Light Italic', name: 'Roboto Light Italic' },
  { postScriptName: 'Arial-BoldMT', family: 'Arial', style: 'Bold', name: 'Arial Bold' },
  { postScriptName: 'ArialMT', family: 'Arial', style: 'Regular', name: 'Arial' },
];

// The state an operator's Photoshop may be in when the build starts: the
// Type tool left at odd settings, traditional points, nearest-neighbour
// resizing, Adobe RGB as the working space.
const WORN_PHOTOSHOP = {
  typeTool: {
    kind: 'TextType.PARAGRAPHTEXT',
    tracking: 120,
    useAutoLeading: false,
    leadingPt: 40,
    fauxBold: true,
    fauxItalic: true,
    capitalization: 'TextCase.ALLCAPS',
    horizontalScale: 80,
    verticalScale: 120,
    baselineShiftPt: 3,
    antiAliasMethod: 'AntiAlias.NONE',
    autoKerning: 'AutoKernType.MANUAL',
    underline: 'UnderlineType.UNDERLINERIGHT',
    strikeThru: 'StrikeThruType.STRIKEHEIGHT',
    direction: 'Direction.VERTICAL',
    oldStyle: true,
    ligatures: false,
    alternateLigatures: true,
    language: 'Language.GERMAN',
  },
  pointSize: 'PointType.TRADITIONAL',
  workingSpace: 'Adobe RGB (1998)',
  interpolation: 'ResampleMethod.NEARESTNEIGHBOR',
};

const SCHOOL = { fonts: SCHOOL_FONTS, ...WORN_PHOTOSHOP };

// { settings for the Photoshop model, expectations for verifyRun }
function scenarioSetup(name, fixtures) {
  const assets = fixtures.assets;
  if (name === 'school') return { settings: SCHOOL, expect: { settings: SCHOOL, failing: ['Grade 4'] } };
  if (name === 'school_open_files') {
    const settings = { ...SCHOOL, openFiles: [assets.background, assets.logo] };
    return { settings, expect: { settings, failing: ['Grade 4'] } };
  }
  if (name === 'ask_background') {
    const settings = {
      fonts: [SCHOOL_FONTS[0], SCHOOL_FONTS[1]],
      openDialogAnswer: assets.chosen_background,
    };
    return { settings, expect: { settings, chosenBackground: assets.chosen_background } };
  }
  return { settings: {}, expect: {} };
}

module.exports = { SCHOOL_FONTS, SCHOOL, WORN_PHOTOSHOP, scenarioSetup };
