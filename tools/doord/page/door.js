// molvan-doord's page: a caller's terminal in the browser. The WebSocket
// is the caller's line: what the door sends (code page 437 with ANSI
// sequences, as to any BBS terminal) is drawn on an 80 by 25 PC screen
// (pcscreen.js, loaded first), and every key typed goes to the door as a
// BBS terminal sends it.
'use strict';

const ROWS = 25;
// ANSI colour numbers to the PC's.
const ANSI_PC = [0, 4, 2, 6, 1, 5, 3, 7];

// An ANSI terminal as the PC's ANSI.SYS is one, drawing into a Screen's
// cells: the cursor moves, colours, erasing, scrolling, and the cursor
// position report the door may ask for (answer() sends it back).
class AnsiTerminal {
  constructor(screen, answer) {
    this.s = screen;
    this.answer = answer;
    this.row = 0;
    this.col = 0;
    this.saved = { row: 0, col: 0 };
    this.fg = 7; this.bg = 0; this.bold = false; this.blink = false; this.reverse = false;
    this.state = 0;  // 0 text, 1 after ESC, 2 in a CSI sequence
    this.params = '';
    this.s.rows = ROWS;
    this.s.resize();
    this.s.cursor = { row: 0, col: 0, shown: true };
  }
  attr() {
    let fg = this.fg + (this.bold ? 8 : 0), bg = this.bg;
    if (this.reverse) [fg, bg] = [bg, fg & 7];
    return (this.blink ? 0x80 : 0) | (bg << 4) | fg;
  }
  clear(from, to) {  // cells [from, to) of the screen, in the colours in force
    const a = (this.attr() & 0x70) | 7;
    for (let i = from; i < to; i++) { this.s.cells[i * 2] = 32; this.s.cells[i * 2 + 1] = a; }
    for (let r = Math.floor(from / COLUMNS); r <= Math.floor((to - 1) / COLUMNS) && r < ROWS; r++) this.s.dirty.add(r);
  }
  scroll() {
    this.s.cells.copyWithin(0, COLUMNS * 2, COLUMNS * ROWS * 2);
    this.clear(COLUMNS * (ROWS - 1), COLUMNS * ROWS);
    for (let r = 0; r < ROWS; r++) this.s.dirty.add(r);
  }
  lineFeed() {
    if (this.row === ROWS - 1) this.scroll();
    else this.row++;
  }
  put(code) {
    const i = (this.row * COLUMNS + this.col) * 2;
    this.s.cells[i] = code;
    this.s.cells[i + 1] = this.attr();
    this.s.dirty.add(this.row);
    if (++this.col === COLUMNS) { this.col = 0; this.lineFeed(); }
  }
  sgr(values) {
    for (const v of values.length ? values : [0]) {
      if (v === 0) { this.fg = 7; this.bg = 0; this.bold = this.blink = this.reverse = false; }
      else if (v === 1) this.bold = true;
      else if (v === 5 || v === 6) this.blink = true;
      else if (v === 7) this.reverse = true;
      else if (v === 22) this.bold = false;
      else if (v === 25) this.blink = false;
      else if (v === 27) this.reverse = false;
      else if (v >= 30 && v <= 37) this.fg = ANSI_PC[v - 30];
      else if (v === 39) this.fg = 7;
      else if (v >= 40 && v <= 47) this.bg = ANSI_PC[v - 40];
      else if (v === 49) this.bg = 0;
      else if (v >= 90 && v <= 97) { this.fg = ANSI_PC[v - 90]; this.bold = true; }
      else if (v >= 100 && v <= 107) this.bg = ANSI_PC[v - 100];
    }
  }
  csi(final) {
    const raw = this.params;
    const values = raw.replace(/^[?=]/, '').split(';').filter((x) => x !== '').map(Number);
    const n = (k, d) => (values[k] > 0 ? values[k] : d);
    switch (final) {
      case 'A': this.row = Math.max(0, this.row - n(0, 1)); break;
      case 'B': this.row = Math.min(ROWS - 1, this.row + n(0, 1)); break;
      case 'C': this.col = Math.min(COLUMNS - 1, this.col + n(0, 1)); break;
      case 'D': this.col = Math.max(0, this.col - n(0, 1)); break;
      case 'E': this.row = Math.min(ROWS - 1, this.row + n(0, 1)); this.col = 0; break;
      case 'F': this.row = Math.max(0, this.row - n(0, 1)); this.col = 0; break;
      case 'G': this.col = Math.min(COLUMNS, n(0, 1)) - 1; break;
      case 'd': this.row = Math.min(ROWS, n(0, 1)) - 1; break;
      case 'H': case 'f':
        this.row = Math.min(ROWS, n(0, 1)) - 1;
        this.col = Math.min(COLUMNS, n(1, 1)) - 1;
        break;
      case 'J': {
        const at = this.row * COLUMNS + this.col, mode = values[0] || 0;
        if (mode === 0) this.clear(at, COLUMNS * ROWS);
        else if (mode === 1) this.clear(0, at + 1);
        else { this.clear(0, COLUMNS * ROWS); this.row = this.col = 0; }
        break;
      }
      case 'K': {
        const start = this.row * COLUMNS, mode = values[0] || 0;
        if (mode === 0) this.clear(start + this.col, start + COLUMNS);
        else if (mode === 1) this.clear(start, start + this.col + 1);
        else this.clear(start, start + COLUMNS);
        break;
      }
      case 'm': this.sgr(values); break;
      case 's': this.saved = { row: this.row, col: this.col }; break;
      case 'u': ({ row: this.row, col: this.col } = this.saved); break;
      case 'n': if (values[0] === 6) this.answer(`\x1b[${this.row + 1};${this.col + 1}R`); break;
      case 'h': case 'l': if (raw === '?25') this.s.cursor.shown = final === 'h'; break;
      default: break;  // what ANSI.SYS does not do, it passes over
    }
  }
  write(bytes) {
    const oldRow = this.row;
    for (const b of bytes) {
      if (this.state === 1) {
        if (b === 0x5b) { this.state = 2; this.params = ''; }
        else this.state = 0;
        continue;
      }
      if (this.state === 2) {
        if (b >= 0x30 && b <= 0x3f) { this.params += String.fromCharCode(b); continue; }
        if (b >= 0x20 && b <= 0x2f) continue;
        this.state = 0;
        if (b >= 0x40 && b <= 0x7e) this.csi(String.fromCharCode(b));
        continue;
      }
      switch (b) {
        case 0x1b: this.state = 1; break;
        case 0x0d: this.col = 0; break;
        case 0x0a: this.lineFeed(); break;
        case 0x08: if (this.col > 0) this.col--; break;
        case 0x09: this.col = Math.min(COLUMNS - 1, (this.col + 8) & ~7); break;
        case 0x0c: this.clear(0, COLUMNS * ROWS); this.row = this.col = 0; break;
        case 0x07: case 0x00: break;
        default: this.put(b);
      }
    }
    this.s.dirty.add(oldRow);
    this.s.dirty.add(this.row);
    this.s.cursor = { row: this.row, col: this.col, shown: this.s.cursor.shown };
  }
}

// The keys a BBS terminal sends.
const NAMED_KEYS = {
  Enter: '\r', Backspace: '\b', Tab: '\t', Escape: '\x1b', Delete: '\x7f',
  ArrowUp: '\x1b[A', ArrowDown: '\x1b[B', ArrowRight: '\x1b[C', ArrowLeft: '\x1b[D',
  Home: '\x1b[H', End: '\x1b[K', Insert: '\x1b[@', PageUp: '\x1b[V', PageDown: '\x1b[U',
  F1: '\x1bOP', F2: '\x1bOQ', F3: '\x1bOR', F4: '\x1bOS',
};
const FROM_UNICODE = new Map([...CP437].map((glyph, code) => [glyph, code]));

// A typed text as code page 437 bytes; what the PC has not, "?". 0xFF
// (a no-break space) goes as a blank.
function cp437Bytes(text) {
  const out = [];
  for (const ch of text) {
    const code = ch.codePointAt(0);
    if (code >= 0x20 && code < 0x7f) out.push(code);
    else if (ch === '\n') out.push(13);
    else if (FROM_UNICODE.has(ch) && FROM_UNICODE.get(ch) >= 0x80 && FROM_UNICODE.get(ch) < 0xff) out.push(FROM_UNICODE.get(ch));
    else if (code >= 0x20) out.push(ch === '\u00a0' ? 32 : 63);
  }
  return out;
}

const canvas = document.getElementById('screen');
const state = document.getElementById('state');
const screen = new Screen(canvas, 10, 20, true);
let socket = null, drawPending = false;

function say(text, bad) {
  state.textContent = text;
  state.classList.toggle('bad', !!bad);
}

function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    if (screen.dirty.size) screen.draw();
  });
}

function send(bytes) {
  if (socket && socket.readyState === WebSocket.OPEN && bytes.length) socket.send(new Uint8Array(bytes));
}

// The terminal's answers (the cursor position report) go as they are, ESC and all.
const terminal = new AnsiTerminal(screen, (text) => send([...text].map((c) => c.charCodeAt(0))));

function onKey(e) {
  let bytes = null;
  if (NAMED_KEYS[e.key] !== undefined && !e.altKey) bytes = [...NAMED_KEYS[e.key]].map((c) => c.charCodeAt(0));
  else if (e.ctrlKey && !e.altKey && /^[a-z]$/i.test(e.key)) bytes = [e.key.toUpperCase().charCodeAt(0) - 64];
  else if (!e.ctrlKey && !e.altKey && !e.metaKey && [...e.key].length === 1) bytes = cp437Bytes(e.key);
  if (!bytes) return;
  e.preventDefault();
  send(bytes);
}

function connect() {
  const scheme = location.protocol === 'https:' ? 'wss' : 'ws';
  socket = new WebSocket(`${scheme}://${location.host}/ws`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => { say('connected: type on the screen'); canvas.focus(); };
  socket.onmessage = (e) => {
    if (typeof e.data === 'string') return;
    terminal.write(new Uint8Array(e.data));
    scheduleDraw();
  };
  socket.onclose = (e) => {
    say((e.reason ? 'Hung up: ' + e.reason : 'Hung up') + '. Reload the page to call again.', true);
    screen.cursor.shown = false;
    screen.dirty.add(screen.cursor.row);
    scheduleDraw();
  };
}

window.addEventListener('keydown', onKey);
window.addEventListener('paste', (e) => {
  e.preventDefault();
  send(cp437Bytes(e.clipboardData.getData('text')));
});
canvas.addEventListener('click', () => canvas.focus());
let phase = true;
setInterval(() => {
  phase = !phase;
  screen.blink(phase);
  scheduleDraw();
}, 500);
scheduleDraw();
connect();
