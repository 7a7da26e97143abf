'use strict';
// What the Photoshop model needs to know about an image file when it is
// opened: its pixel size, colour mode, bit depth, whether it has an alpha
// channel, the box of its visible pixels (Photoshop reports a layer's bounds
// as the box of its non-transparent pixels) and the description of its
// embedded colour profile (null for an untagged file).
//
// PNG files are decoded (8 and 16 bit, every colour type, no interlace) so the
// visible box of a cut-out with transparent margins is exact; a 1-bit
// grey-scale PNG opens in Bitmap mode, as Photoshop opens it. JPEG files are
// read for their frame size only and are opaque.

const fs = require('node:fs');
const zlib = require('node:zlib');

const PNG_SIGNATURE = Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);

const SRGB = 'sRGB IEC61966-2.1';

// The description ('desc' tag) of an ICC profile: the ASCII text of a version 2
// profile, the first record of a version 4 'mluc' tag.
function iccDescription(profile) {
  if (!profile || profile.length < 132 || profile.toString('latin1', 36, 40) !== 'acsp') return null;
  const count = profile.readUInt32BE(128);
  for (let i = 0; i < count; i++) {
    const at = 132 + i * 12;
    if (at + 12 > profile.length) break;
    if (profile.toString('latin1', at, at + 4) !== 'desc') continue;
    const offset = profile.readUInt32BE(at + 4);
    const type = profile.toString('latin1', offset, offset + 4);
    if (type === 'desc') {
      const length = profile.readUInt32BE(offset + 8);
      return profile.toString('latin1', offset + 12, offset + 12 + length).replace(/\0+$/, '');
    }
    if (type === 'mluc') {
      const size = profile.readUInt32BE(offset + 20);
      const start = profile.readUInt32BE(offset + 24);
      const utf16 = profile.subarray(offset + start, offset + start + size);
      let text = '';
      for (let j = 0; j + 1 < utf16.length; j += 2) text += String.fromCharCode(utf16.readUInt16BE(j));
      return text;
    }
  }
  return null;
}

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  if (pa <= pb && pa <= pc) return a;
  return pb <= pc ? b : c;
}

function readPng(bytes, path) {
  let offset = 8;
  let header = null;
  const data = [];
  let transparency = null;
  let profile = null;
  while (offset + 8 <= bytes.length) {
    const length = bytes.readUInt32BE(offset);
    const type = bytes.toString('latin1', offset + 4, offset + 8);
    const body = bytes.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = {
        width: body.readUInt32BE(0),
        height: body.readUInt32BE(4),
        depth: body[8],
        colorType: body[9],
        interlace: body[12],
      };
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'tRNS') {
      transparency = body;
    } else if (type === 'sRGB') {
      profile = SRGB;
    } else if (type === 'iCCP') {
      const nul = body.indexOf(0);
      profile = iccDescription(zlib.inflateSync(body.subarray(nul + 2)));
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  if (!header) throw new Error(`not a PNG file: ${path}`);
  const { width, height, depth, colorType } = header;
  const channels = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colorType];
  if (!channels) throw new Error(`unknown PNG colour type ${colorType}: ${path}`);
  const bitmap = colorType === 0 && depth === 1;
  const mode = bitmap ? 'BITMAP' : colorType === 3 ? 'INDEXED' : colorType === 0 || colorType === 4 ? 'GRAYSCALE' : 'RGB';
  const hasAlpha = colorType === 4 || colorType === 6 || (colorType === 3 && transparency !== null);
  const bits = bitmap ? 1 : depth === 16 ? 16 : 8;
  const info = { width, height, mode, bits, hasAlpha, profile, content: { left: 0, top: 0, right: width, bottom: height } };
  if (!hasAlpha) return info;
  if (header.interlace !== 0) throw new Error(`interlaced PNG files are not modelled: ${path}`);

  const raw = zlib.inflateSync(Buffer.concat(data));
  const bitsPerPixel = channels * depth;
  const stride = Math.ceil((width * bitsPerPixel) / 8);
  const bpp = Math.max(1, Math.ceil(bitsPerPixel / 8));
  let previous = Buffer.alloc(stride);
  let left = width;
  let top = height;
  let right = 0;
  let bottom = 0;
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = Buffer.from(raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1)));
    for (let i = 0; i < stride; i++) {
      const a = i >= bpp ? line[i - bpp] : 0;
      const b = previous[i];
      const c = i >= bpp ? previous[i - bpp] : 0;
      if (filter === 1) line[i] = (line[i] + a) & 0xff;
      else if (filter === 2) line[i] = (line[i] + b) & 0xff;
      else if (filter === 3) line[i] = (line[i] + ((a + b) >> 1)) & 0xff;
      else if (filter === 4) line[i] = (line[i] + paeth(a, b, c)) & 0xff;
    }
    for (let x = 0; x < width; x++) {
      let alpha;
      if (colorType === 3) {
        const index = depth === 8 ? line[x] : (line[(x * depth) >> 3] >> (8 - depth - ((x * depth) & 7))) & ((1 << depth) - 1);
        alpha = index < transparency.length ? transparency[index] : 255;
      } else {
        const sample = depth / 8;
        const at = (x * channels + channels - 1) * sample;
        alpha = line[at];
      }
      if (alpha !== 0) {
        if (x < left) left = x;
        if (x + 1 > right) right = x + 1;
        if (y < top) top = y;
        if (y + 1 > bottom) bottom = y + 1;
      }
    }
    previous = line;
  }
  info.content = right > left ? { left, top, right, bottom } : { left: 0, top: 0, right: 0, bottom: 0 };
  return info;
}

function readJpeg(bytes, path) {
  let offset = 2;
  const iccChunks = [];
  while (offset + 4 <= bytes.length) {
    if (bytes[offset] !== 0xff) throw new Error(`damaged JPEG file: ${path}`);
    const marker = bytes[offset + 1];
    const length = bytes.readUInt16BE(offset + 2);
    if (marker === 0xe2 && bytes.toString('latin1', offset + 4, offset + 16) === 'ICC_PROFILE\0') {
      iccChunks[bytes[offset + 16] - 1] = bytes.subarray(offset + 18, offset + 2 + length);
    }
    const isFrame = marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc;
    if (isFrame) {
      const height = bytes.readUInt16BE(offset + 5);
      const width = bytes.readUInt16BE(offset + 7);
      const components = bytes[offset + 9];
      return {
        width,
        height,
        mode: components === 1 ? 'GRAYSCALE' : components === 4 ? 'CMYK' : 'RGB',
        bits: 8,
        hasAlpha: false,
        profile: iccChunks.length ? iccDescription(Buffer.concat(iccChunks.filter(Boolean))) : null,
        content: { left: 0, top: 0, right: width, bottom: height },
      };
    }
    offset += 2 + length;
  }
  throw new Error(`no frame in JPEG file: ${path}`);
}

// Throws when the file is not an image Photoshop would open.
function readImage(path) {
  const bytes = fs.readFileSync(path);
  if (bytes.length >= 8 && bytes.subarray(0, 8).equals(PNG_SIGNATURE)) return readPng(bytes, path);
  if (bytes.length >= 3 && bytes[0] === 0xff && bytes[1] === 0xd8) return readJpeg(bytes, path);
  throw new Error(`Could not open ${path} because it is not the right kind of document.`);
}

module.exports = { readImage, iccDescription, SRGB };
