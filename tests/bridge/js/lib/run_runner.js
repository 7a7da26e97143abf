'use strict';
// Runs a runner script the way Photoshop would: parsed as ECMAScript 3, then
// executed in an ES3-only realm against the Photoshop model.

const fs = require('node:fs');
const { parseES3, createRealm } = require('./es3_realm');
const { createPhotoshop } = require('./photoshop_mock');

// The payload of a runner: the JSON between "var JOB = " and the ";" that
// ends its line. Also checks the runner's frame: the directive on the first
// line, the declaration on the second, a pure ASCII payload and an empty line
// after it.
function readPayload(runnerText) {
  const lines = runnerText.split(/\r\n|\n/);
  if (lines[0] !== '#target photoshop') throw new Error(`the runner starts with ${JSON.stringify(lines[0])}`);
  if (!lines[1].startsWith('var JOB = ')) throw new Error(`the runner's second line is ${JSON.stringify(lines[1])}`);
  let end = 1;
  while (end < lines.length && !/^[}\]];$/.test(lines[end])) end++;
  if (end >= lines.length) throw new Error('the payload has no end');
  if (lines[end + 1] !== '') throw new Error('no empty line after the payload');
  const json = [lines[1].slice('var JOB = '.length), ...lines.slice(2, end + 1)].join('\n').replace(/;$/, '');
  if (!/^[\x00-\x7f]*$/.test(json)) throw new Error('the payload is not pure ASCII');
  return { payload: JSON.parse(json), templateStart: end + 2, lines };
}

// settings: those of createPhotoshop (fonts, openDialogAnswer, ...).
// Returns { payload, result, error, record, final, log } where log is the
// build log's text as UTF-8 ('' when none was written).
function runRunner(runnerText, settings = {}, filename = 'Brindlecast_run.jsx') {
  const { payload } = readPayload(runnerText);
  parseES3(runnerText, filename);
  const realm = createRealm();
  const photoshop = createPhotoshop({
    ...settings,
    makeArray: realm.makeArray,
    makeError: realm.makeError,
  });
  for (const [name, value] of Object.entries(photoshop.globals)) realm.context[name] = value;
  const logPath = payload.options && payload.options.log_path;
  if (logPath && fs.existsSync(logPath)) fs.unlinkSync(logPath);
  let result;
  let error = null;
  try {
    result = realm.run(runnerText, filename);
  } catch (e) {
    error = e;
  }
  const log = logPath && fs.existsSync(logPath) ? fs.readFileSync(logPath, 'utf8') : '';
  return { payload, result, error, record: photoshop.record, final: photoshop.finalState(), log };
}

module.exports = { readPayload, runRunner };
