'use strict';
// Small image files written for the cases the fixture program does not make:
// PNG files of any colour type and depth with an embedded ICC profile, and
// the head of a CMYK JPEG with one. Only what Photoshop reads to open them
// (and the model reads of them) is filled in; the pixels are plain.

const fs = require('node:fs');
const zlib = require('node:zlib');

const CRC_TABLE = Array.from({ length: 256 }, (_, n) => {
  let c = n;
  for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1;
  return c >>> 0;
});

function crc32(bytes) {
  let c = 0xffffffff;
  for (const b of bytes) c = CRC_TABLE[(c ^ b) & 0xff] ^ (c >>> 8);
  return (c ^ 0xffffffff) >>> 0;
}

function chunk(type, body) {
  const head = Buffer.alloc(8);
  head.writeUInt32BE(body.length, 0);
  head.write(type, 4, 'latin1');
  const crc = Buffer.alloc(4);
  crc.writeUInt32BE(crc32(Buffer.concat([Buffer.from(type, 'latin1'), body])), 0);
  return Buffer.concat([head, body, crc]);
}

// A version 2 ICC profile of the colour space ('RGB ', 'GRAY', 'CMYK') that
// carries only its description tag.
function iccProfile(description, space) {
  const text = Buffer.from(`${description}\0`, 'latin1');
  const desc = Buffer.alloc(12 + text.length + 4 + 4 + 2 + 1 + 67);
  desc.write('desc', 0, 'latin1');
  desc.writeUInt32BE(text.length, 8);
  text.copy(desc, 12);
  const tagTable = Buffer.alloc(4 + 12);
  tagTable.writeUInt32BE(1, 0);
  tagTable.write('desc', 4, 'latin1');
  tagTable.writeUInt32BE(128 + tagTable.length, 8);
  tagTable.writeUInt32BE(desc.length, 12);
  const header = Buffer.alloc(128);
  header.writeUInt32BE(128 + tagTable.length + desc.length, 0);
  header.writeUInt32BE(0x02100000, 8);
  header.write('mntr', 12, 'latin1');
  header.write(space, 16, 'latin1');
  header.write('XYZ ', 20, 'latin1');
  header.write('acsp', 36, 'latin1');
  return Buffer.concat([header, tagTable, desc]);
}

const PNG_CHANNELS = { 0: 1, 2: 3, 4: 2, 6: 4 };

// A PNG of colorType 0 (grey), 2 (RGB), 4 (grey + alpha) or 6 (RGBA) at depth
// 8 or 16, tagged with profile (an ICC profile's bytes) when given; every
// pixel opaque mid grey.
function writePng(file, { width, height, colorType, depth, profile }) {
  const header = Buffer.alloc(13);
  header.writeUInt32BE(width, 0);
  header.writeUInt32BE(height, 4);
  header[8] = depth;
  header[9] = colorType;
  const stride = (width * PNG_CHANNELS[colorType] * depth) / 8;
  const rows = [];
  for (let y = 0; y < height; y++) rows.push(Buffer.from([0]), Buffer.alloc(stride, 0xff));
  const chunks = [chunk('IHDR', header)];
  if (profile) chunks.push(chunk('iCCP', Buffer.concat([Buffer.from('icc\0\0', 'latin1'), zlib.deflateSync(profile)])));
  chunks.push(chunk('IDAT', zlib.deflateSync(Buffer.concat(rows))), chunk('IEND', Buffer.alloc(0)));
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]), ...chunks]));
}

// The head of a baseline JPEG of four components (CMYK) with the profile in
// an APP2 segment: as far as Photoshop reads to learn its size, mode and
// profile.
function writeCmykJpegHead(file, { width, height, profile }) {
  const app2Body = Buffer.concat([Buffer.from('ICC_PROFILE\0', 'latin1'), Buffer.from([1, 1]), profile]);
  const app2 = Buffer.alloc(4);
  app2.writeUInt16BE(0xffe2, 0);
  app2.writeUInt16BE(app2Body.length + 2, 2);
  const sof = Buffer.alloc(2 + 2 + 6 + 4 * 3);
  sof.writeUInt16BE(0xffc0, 0);
  sof.writeUInt16BE(sof.length - 2, 2);
  sof[4] = 8;
  sof.writeUInt16BE(height, 5);
  sof.writeUInt16BE(width, 7);
  sof[9] = 4;
  for (let i = 0; i < 4; i++) sof.set([i + 1, 0x11, 0], 10 + i * 3);
  fs.writeFileSync(file, Buffer.concat([Buffer.from([0xff, 0xd8]), app2, app2Body, sof, Buffer.from([0xff, 0xd9])]));
}

module.exports = { chunk, iccProfile, writePng, writeCmykJpegHead };
