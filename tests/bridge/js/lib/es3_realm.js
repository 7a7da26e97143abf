'use strict';
// Photoshop's scripting engine runs ECMAScript 3 (with a few extensions such
// as UnitValue and the #target directive). A script that passes here must not
// rely on anything newer:
//   parseES3()     the syntax: acorn at ecmaVersion 3, reserved words not
//                  allowed even as property names (record.class fails);
//   createRealm()  the library: a fresh vm context from which every ES5+
//                  built-in is removed, so a call of JSON.parse,
//                  [].forEach, "".trim or Object.keys throws as it would in
//                  Photoshop.

const vm = require('node:vm');
const acorn = require('acorn');

// Lines such as "#target photoshop" are directives of the scripting engine,
// not ECMAScript. They are blanked (keeping line numbers) before parsing.
const DIRECTIVE = /^#(target|targetengine|include|includepath|engine|script|strict)\b.*$/;

function stripDirectives(source) {
  return source
    .split(/\r\n|\n|\r/)
    .map((line) => (DIRECTIVE.test(line) ? '' : line))
    .join('\n');
}

// Throws a SyntaxError naming the line when the source is not ECMAScript 3.
function parseES3(source, filename = 'script') {
  try {
    return acorn.parse(stripDirectives(source), {
      ecmaVersion: 3,
      allowReserved: 'never',
      sourceType: 'script',
      locations: true,
    });
  } catch (error) {
    const e = new SyntaxError(`${filename}: not ECMAScript 3: ${error.message}`);
    e.loc = error.loc;
    throw e;
  }
}

// Built-ins that ECMAScript 3 does not have, by owner.
const REMOVED = {
  globals: ['JSON', 'Promise', 'Symbol', 'Map', 'Set', 'WeakMap', 'WeakSet', 'WeakRef', 'Proxy', 'Reflect',
    'ArrayBuffer', 'SharedArrayBuffer', 'DataView', 'Int8Array', 'Uint8Array', 'Uint8ClampedArray', 'Int16Array',
    'Uint16Array', 'Int32Array', 'Uint32Array', 'Float32Array', 'Float64Array', 'BigInt', 'BigInt64Array',
    'BigUint64Array', 'Atomics', 'Intl', 'globalThis', 'queueMicrotask', 'structuredClone', 'console',
    'FinalizationRegistry', 'AggregateError', 'WebAssembly'],
  Object: ['keys', 'values', 'entries', 'create', 'defineProperty', 'defineProperties', 'getPrototypeOf',
    'setPrototypeOf', 'getOwnPropertyNames', 'getOwnPropertyDescriptor', 'getOwnPropertyDescriptors',
    'getOwnPropertySymbols', 'freeze', 'isFrozen', 'seal', 'isSealed', 'preventExtensions', 'isExtensible',
    'assign', 'is', 'fromEntries', 'hasOwn', 'groupBy'],
  'Object.prototype': ['__defineGetter__', '__defineSetter__', '__lookupGetter__', '__lookupSetter__'],
  Array: ['isArray', 'from', 'of'],
  'Array.prototype': ['forEach', 'map', 'filter', 'reduce', 'reduceRight', 'some', 'every', 'indexOf',
    'lastIndexOf', 'find', 'findIndex', 'findLast', 'findLastIndex', 'includes', 'fill', 'copyWithin', 'keys',
    'values', 'entries', 'flat', 'flatMap', 'at', 'toSorted', 'toReversed', 'toSpliced', 'with'],
  'String.prototype': ['trim', 'trimLeft', 'trimRight', 'trimStart', 'trimEnd', 'startsWith', 'endsWith',
    'includes', 'repeat', 'padStart', 'padEnd', 'codePointAt', 'normalize', 'at', 'replaceAll', 'matchAll',
    'isWellFormed', 'toWellFormed'],
  String: ['fromCodePoint', 'raw'],
  // (Number.EPSILON and the safe-integer bounds cannot be deleted; harmless.)
  Number: ['isFinite', 'isNaN', 'isInteger', 'isSafeInteger', 'parseFloat', 'parseInt'],
  Math: ['trunc', 'sign', 'log10', 'log2', 'log1p', 'expm1', 'cbrt', 'hypot', 'clz32', 'fround', 'imul', 'sinh',
    'cosh', 'tanh', 'asinh', 'acosh', 'atanh'],
  Date: ['now'],
  'Date.prototype': ['toISOString', 'toJSON'],
  'Function.prototype': ['bind'],
};

const STRIP_SOURCE = `(function (removed) {
  var global = (function () { return this; })();
  var owners = {
    'globals': global, 'Object': Object, 'Object.prototype': Object.prototype, 'Array': Array,
    'Array.prototype': Array.prototype, 'String.prototype': String.prototype, 'String': String,
    'Number': Number, 'Math': Math, 'Date': Date, 'Date.prototype': Date.prototype,
    'Function.prototype': Function.prototype
  };
  var left = [];
  for (var owner in removed) {
    var names = removed[owner];
    for (var i = 0; i < names.length; i++) {
      delete owners[owner][names[i]];
      if (names[i] in owners[owner]) left.push(owner + '.' + names[i]);
    }
  }
  return left.join(', ');
})`;

// A context that looks like Photoshop's engine: only ES3 built-ins plus the
// given host objects. Returns { context, makeArray, run(source, filename) }.
// makeArray turns a list into an array of the context's own realm, so arrays
// the host hands to the script have only ES3 methods too.
function createRealm(hostGlobals = {}) {
  const context = vm.createContext({});
  const makeArray = vm.runInContext(
    '(function (items) { var a = []; for (var i = 0; i < items.length; i++) a.push(items[i]); return a; })',
    context,
  );
  const makeError = vm.runInContext('(function (message) { return new Error(message); })', context);
  const removedCopy = vm.runInContext('({})', context);
  for (const [owner, names] of Object.entries(REMOVED)) removedCopy[owner] = makeArray(names);
  const left = vm.runInContext(STRIP_SOURCE, context)(removedCopy);
  if (left) throw new Error(`could not remove from the script realm: ${left}`);
  for (const [name, value] of Object.entries(hostGlobals)) context[name] = value;
  return {
    context,
    makeArray,
    makeError,
    run(source, filename = 'script') {
      return vm.runInContext(stripDirectives(source), context, { filename });
    },
  };
}

module.exports = { parseES3, createRealm, stripDirectives, REMOVED };
