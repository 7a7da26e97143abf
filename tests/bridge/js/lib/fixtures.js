'use strict';
// The runners and image files the harness works on, written by the C++
// program make_runner_fixtures with the program's own write_runner. The
// build registers the program's path in BRINDLECAST_RUNNER_FIXTURES.

const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { execFileSync } = require('node:child_process');

// Writes a fresh set of fixtures into a folder of its own for the calling
// test file (test files run in parallel) and returns the manifest:
//   { folder, assets: {...}, scenarios: { name: { runner, log, text } } }
function makeFixtures(name) {
  const tool = process.env.BRINDLECAST_RUNNER_FIXTURES;
  if (!tool || !fs.existsSync(tool)) {
    throw new Error('BRINDLECAST_RUNNER_FIXTURES must name the built make_runner_fixtures program ' +
      '(run the harness through ctest: ctest -R bridge/compose_script)');
  }
  const work = process.env.BRINDLECAST_HARNESS_WORK || fs.mkdtempSync(path.join(os.tmpdir(), 'compose-harness-'));
  const folder = path.join(work, name);
  execFileSync(tool, [folder], { stdio: ['ignore', 'inherit', 'inherit'] });
  const manifest = JSON.parse(fs.readFileSync(path.join(folder, 'manifest.json'), 'utf8'));
  for (const scenario of Object.values(manifest.scenarios)) {
    scenario.text = fs.readFileSync(scenario.runner, 'utf8');
  }
  manifest.folder = folder;
  return manifest;
}

const TEMPLATE_PATH = path.resolve(__dirname, '../../../../bridge/compose_class.jsx');

module.exports = { makeFixtures, TEMPLATE_PATH };
