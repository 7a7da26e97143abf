'use strict';
// How the model's Photoshop is set up for each fixture runner, and what the
// checks expect of it.

// Fonts the model's Photoshop has for the school build. The caption font
// Montserrat Semibold is known only by its second candidate name (the first
// is refused outright); the staff font by its third; Arial by its second;
// Roboto Light Italic by its first.
const SCHOOL_FONTS = {
  fonts: ['MyriadPro-Regular', 'Montserrat Semibold', 'Open Sans BoldItalic', 'Roboto-LightItalic', 'Arial'],
  refusedFonts: ['Montserrat-SemiBold'],
};

// { settings for the Photoshop model, expectations for verifyRun }
function scenarioSetup(name, fixtures) {
  const assets = fixtures.assets;
  if (name === 'school') return { settings: SCHOOL_FONTS, expect: { settings: SCHOOL_FONTS, failing: ['Grade 4'] } };
  if (name === 'school_open_files') {
    const settings = { ...SCHOOL_FONTS, openFiles: [assets.background, assets.logo] };
    return { settings, expect: { settings, failing: ['Grade 4'] } };
  }
  if (name === 'ask_background') {
    const settings = { fonts: ['MyriadPro-Regular', 'Montserrat-SemiBold'], openDialogAnswer: assets.chosen_background };
    return { settings, expect: { settings, chosenBackground: assets.chosen_background } };
  }
  return { settings: {}, expect: {} };
}

module.exports = { SCHOOL_FONTS, scenarioSetup };
