// A PC's text screen on a canvas, as the kit's pages draw it: 80 columns
// of cells (a code page 437 byte and a PC attribute each), in the PC's
// colours and glyphs: box drawing, blocks and shades drawn as the PC draws
// them, filling the cell; the other glyphs from a monospace font. Used by
// molvan-wall's page and by molvan-doord's page for callers.
'use strict';

const COLUMNS = 80, MAX_ROWS = 50;
const PALETTE = ['#000000', '#0000aa', '#00aa00', '#00aaaa', '#aa0000', '#aa00aa', '#aa5500', '#aaaaaa',
                 '#555555', '#5555ff', '#55ff55', '#55ffff', '#ff5555', '#ff55ff', '#ffff55', '#ffffff'];
const CP437 = ' ☺☻♥♦♣♠•◘○◙♂♀♪♫☼►◄↕‼¶§▬↨↑↓→←∟↔▲▼' +
  ' !"#$%&\'()*+,-./0123456789:;<=>?@ABCDEFGHIJKLMNOPQRSTUVWXYZ[\\]^_`abcdefghijklmnopqrstuvwxyz{|}~⌂' +
  'ÇüéâäàåçêëèïîìÄÅÉæÆôöòûùÿÖÜ¢£¥₧ƒáíóúñÑªº¿⌐¬½¼¡«»░▒▓│┤╡╢╖╕╣║╗╝╜╛┐└┴┬├─┼╞╟╚╔╩╦╠═╬╧╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀' +
  'αßΓπΣσµτΦΘΩδ∞φε∩≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\u00a0';
// Box drawing 0xB3-0xDA: the line going up, right, down and left (0 none,
// 1 single, 2 double).
const BOX = {
  0xB3: [1, 0, 1, 0], 0xB4: [1, 0, 1, 1], 0xB5: [1, 0, 1, 2], 0xB6: [2, 0, 2, 1], 0xB7: [0, 0, 2, 1],
  0xB8: [0, 0, 1, 2], 0xB9: [2, 0, 2, 2], 0xBA: [2, 0, 2, 0], 0xBB: [0, 0, 2, 2], 0xBC: [2, 0, 0, 2],
  0xBD: [2, 0, 0, 1], 0xBE: [1, 0, 0, 2], 0xBF: [0, 0, 1, 1], 0xC0: [1, 1, 0, 0], 0xC1: [1, 1, 0, 1],
  0xC2: [0, 1, 1, 1], 0xC3: [1, 1, 1, 0], 0xC4: [0, 1, 0, 1], 0xC5: [1, 1, 1, 1], 0xC6: [1, 2, 1, 0],
  0xC7: [2, 1, 2, 0], 0xC8: [2, 2, 0, 0], 0xC9: [0, 2, 2, 0], 0xCA: [2, 2, 0, 2], 0xCB: [0, 2, 2, 2],
  0xCC: [2, 2, 2, 0], 0xCD: [0, 2, 0, 2], 0xCE: [2, 2, 2, 2], 0xCF: [1, 2, 0, 2], 0xD0: [2, 1, 0, 1],
  0xD1: [0, 2, 1, 2], 0xD2: [0, 1, 2, 1], 0xD3: [2, 1, 0, 0], 0xD4: [1, 2, 0, 0], 0xD5: [0, 2, 1, 0],
  0xD6: [0, 1, 2, 0], 0xD7: [2, 1, 2, 1], 0xD8: [1, 2, 1, 2], 0xD9: [1, 0, 0, 1], 0xDA: [0, 1, 1, 0],
};

// A box-drawing glyph: each arm one or two strokes from the middle to the
// edge, joined as the PC font joins them (a double line's inner stroke
// stops at the other arm's near stroke, its outer one at the far stroke;
// a single line crossing a double one goes through).
function drawBox(px, [up, right, down, left], cw, ch) {
  const t = Math.max(1, Math.round(ch / 16));
  const g = Math.max(1, Math.round(cw / 5));
  const cx = Math.floor(cw / 2) - (t >> 1), cy = Math.floor(ch / 2) - (t >> 1);
  const offsets = (w) => (w === 2 ? [-g, g] : w === 1 ? [0] : []);
  const reach = (w) => (w === 2 ? g : 0);
  const crossing = up && right && down && left && Math.max(up, down) !== Math.max(left, right);
  // Where a stroke of an arm stops short of the middle (toward the middle:
  // negative is before it), given the arms across it (a, b: the one on the
  // stroke's negative side and the one on its positive side).
  const stop = (d, a, b) => {
    if (crossing) return null;  // through
    if (d < 0 ? a : d > 0 ? b : false) return -reach(d < 0 ? a : b);  // inner: the near stroke
    if (d !== 0 && (a || b)) return reach(d < 0 ? b : a);             // outer: the far stroke
    if (d === 0 && a && b) return -reach(Math.max(a, b));             // a tee: the near line
    if (d === 0 && (a || b)) return reach(a || b);                    // a corner: the far line
    return 0;
  };
  for (const d of offsets(up)) {
    const s = stop(d, left, right);
    px(cx + d, 0, t, s === null ? ch : cy + s + t);
  }
  for (const d of offsets(down)) {
    const s = stop(d, left, right);
    const from = s === null ? 0 : cy - s;
    px(cx + d, from, t, ch - from);
  }
  for (const d of offsets(left)) {
    const s = stop(d, up, down);
    px(0, cy + d, s === null ? cw : cx + s + t, t);
  }
  for (const d of offsets(right)) {
    const s = stop(d, up, down);
    const from = s === null ? 0 : cx - s;
    px(from, cy + d, cw - from, t);
  }
}

// One glyph in white on a cw x ch cell of ctx at x.
function drawGlyph(ctx, code, x, cw, ch) {
  const px = (gx, gy, w, h) => ctx.fillRect(x + gx, gy, w, h);
  if (code >= 0xB0 && code <= 0xB2) {  // shades: a quarter, half, three quarters of the dots
    for (let y = 0; y < ch; y++) {
      for (let gx = 0; gx < cw; gx++) {
        const on = code === 0xB0 ? (gx % 2 === 0 && y % 2 === 0)
                 : code === 0xB1 ? ((gx + y) % 2 === 0)
                 : !(gx % 2 === 1 && y % 2 === 1);
        if (on) px(gx, y, 1, 1);
      }
    }
    return;
  }
  const halfW = Math.floor(cw / 2), halfH = Math.floor(ch / 2);
  switch (code) {
    case 0xDB: return px(0, 0, cw, ch);
    case 0xDC: return px(0, halfH, cw, ch - halfH);
    case 0xDD: return px(0, 0, halfW, ch);
    case 0xDE: return px(halfW, 0, cw - halfW, ch);
    case 0xDF: return px(0, 0, cw, halfH);
    case 0xFE: return px(Math.round(cw / 4), Math.round(ch * 0.35), cw - 2 * Math.round(cw / 4), Math.round(ch * 0.3));
    case 0x00: case 0x20: case 0xFF: return;
  }
  const box = BOX[code];
  if (box) {
    drawBox(px, box, cw, ch);
    return;
  }
  const glyph = CP437[code];
  ctx.save();
  ctx.beginPath();
  ctx.rect(x, 0, cw, ch);
  ctx.clip();
  ctx.font = `${Math.round(ch * 0.8)}px "DejaVu Sans Mono", "Liberation Mono", monospace`;
  ctx.textBaseline = 'middle';
  ctx.textAlign = 'center';
  const width = ctx.measureText(glyph).width;
  const squeeze = width > cw ? cw / width : 1;
  ctx.translate(x + cw / 2, ch / 2 + ch * 0.04);
  ctx.scale(squeeze, 1);
  ctx.fillText(glyph, 0, 0);
  ctx.restore();
}

// 256 glyphs in each of the 16 colours, for cells of cw x ch.
const fonts = new Map();
function fontFor(cw, ch) {
  const key = cw + 'x' + ch;
  if (fonts.has(key)) return fonts.get(key);
  const white = document.createElement('canvas');
  white.width = 256 * cw;
  white.height = ch;
  const wctx = white.getContext('2d');
  wctx.fillStyle = '#fff';
  for (let code = 0; code < 256; code++) drawGlyph(wctx, code, code * cw, cw, ch);
  const tinted = PALETTE.map((colour) => {
    const c = document.createElement('canvas');
    c.width = white.width;
    c.height = ch;
    const ctx = c.getContext('2d');
    ctx.drawImage(white, 0, 0);
    ctx.globalCompositeOperation = 'source-in';
    ctx.fillStyle = colour;
    ctx.fillRect(0, 0, c.width, ch);
    return c;
  });
  const font = { cw, ch, tinted };
  fonts.set(key, font);
  return font;
}

// One node's screen on a canvas.
class Screen {
  constructor(canvas, cw, ch, withCursor) {
    this.canvas = canvas;
    this.ctx = canvas.getContext('2d', { alpha: false });
    this.font = fontFor(cw, ch);
    this.cells = new Uint8Array(COLUMNS * MAX_ROWS * 2);
    for (let i = 0; i < this.cells.length; i += 2) { this.cells[i] = 32; this.cells[i + 1] = 7; }
    this.rows = 25;
    this.cursor = { row: 0, col: 0, shown: false };
    this.blinking = true;
    this.withCursor = withCursor;
    this.phase = true;
    this.dirty = new Set();
    this.resize();
  }
  resize() {
    this.canvas.width = COLUMNS * this.font.cw;
    this.canvas.height = this.rows * this.font.ch;
    for (let r = 0; r < this.rows; r++) this.dirty.add(r);
  }
  // One block of the server's screens message; returns the offset after it.
  take(view, at) {
    const rows = view.getUint8(at + 1);
    const oldCursor = this.cursor.row;
    this.cursor = { row: view.getUint8(at + 2), col: view.getUint8(at + 3), shown: (view.getUint8(at + 4) & 1) !== 0 };
    this.blinking = (view.getUint8(at + 4) & 2) !== 0;
    const count = view.getUint8(at + 5);
    at += 6;
    if (rows !== this.rows && rows >= 1 && rows <= MAX_ROWS) { this.rows = rows; this.resize(); }
    for (let i = 0; i < count; i++) {
      const row = view.getUint8(at);
      this.cells.set(new Uint8Array(view.buffer, view.byteOffset + at + 1, COLUMNS * 2), row * COLUMNS * 2);
      this.dirty.add(row);
      at += 1 + COLUMNS * 2;
    }
    this.dirty.add(oldCursor);
    this.dirty.add(this.cursor.row);
    return at;
  }
  draw() {
    const { cw, ch, tinted } = this.font;
    const ctx = this.ctx;
    for (const row of this.dirty) {
      if (row < 0 || row >= this.rows) continue;
      const y = row * ch;
      for (let col = 0; col < COLUMNS; col++) {
        const i = (row * COLUMNS + col) * 2;
        const code = this.cells[i], attr = this.cells[i + 1];
        let bg = (attr >> 4) & 7;
        const bit7 = (attr & 0x80) !== 0;
        if (bit7 && !this.blinking) bg += 8;
        ctx.fillStyle = PALETTE[bg];
        ctx.fillRect(col * cw, y, cw, ch);
        if (bit7 && this.blinking && !this.phase) continue;
        ctx.drawImage(tinted[attr & 15], code * cw, 0, cw, ch, col * cw, y, cw, ch);
      }
      if (this.withCursor && this.cursor.shown && this.phase && row === this.cursor.row) {
        const attr = this.cells[(row * COLUMNS + this.cursor.col) * 2 + 1];
        ctx.fillStyle = PALETTE[attr & 15];
        ctx.fillRect(this.cursor.col * cw, y + ch - Math.max(2, ch >> 3), cw, Math.max(2, ch >> 3));
      }
    }
    this.dirty.clear();
  }
  // Blinking text and the cursor change with the phase.
  blink(phase) {
    this.phase = phase;
    for (let row = 0; row < this.rows; row++) {
      let blinks = row === this.cursor.row && this.withCursor;
      for (let col = 0; col < COLUMNS && !blinks && this.blinking; col++) blinks = (this.cells[(row * COLUMNS + col) * 2 + 1] & 0x80) !== 0;
      if (blinks) this.dirty.add(row);
    }
  }
}

