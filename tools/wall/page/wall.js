// molvan-wall's page: the board's nodes as live thumbnails ("/"), or one
// node at full size with the sysop's keyboard ("/node/<n>"). The server
// sends the PC screens cell by cell (code page 437 byte and attribute),
// which pcscreen.js (loaded first) draws with the PC's colours and glyphs.
'use strict';

const state = document.getElementById('state');
function say(text, bad) {
  state.textContent = text;
  state.classList.toggle('bad', !!bad);
}

const nodeMatch = /^\/node\/(\d+)$/.exec(location.pathname);
const oneNode = nodeMatch ? Number(nodeMatch[1]) : 0;
const screens = new Map();  // node number -> Screen
const tiles = new Map();    // node number -> tile element (the wall)
let socket = null, drawPending = false, watchOnly = false, taken = false, held = false, live = false;

// The credential. The address molvan-wall printed carries a one-time link
// after "#" (never sent to the server); the page trades it for a session,
// which it keeps in this tab only (sessionStorage: no page of another port
// can read it) and shows in the first message of each WebSocket it opens.
// A new tab of the wall (the same origin) asks the others for theirs.
const SESSION = 'molvan-wall-session';
let session = sessionStorage.getItem(SESSION);
let link = null, denied = false;
const linkMatch = /^#link=([A-Za-z0-9_-]+)$/.exec(location.hash);
if (linkMatch) {
  link = linkMatch[1];
  history.replaceState(null, '', location.pathname + location.search);
}
const tabs = 'BroadcastChannel' in window ? new BroadcastChannel('molvan-wall') : null;
let asking = false;
if (tabs) {
  tabs.onmessage = (e) => {
    const m = e.data || {};
    if (m.t === 'ask' && session && !link) tabs.postMessage({ t: 'give', session });
    else if (m.t === 'give' && asking && typeof m.session === 'string') {
      asking = false;
      session = m.session;
      sessionStorage.setItem(SESSION, session);
      connect();
    }
  };
}
function noCredential(why) {
  denied = true;
  session = null;
  sessionStorage.removeItem(SESSION);
  say(why, true);
  updateTake();
}

function scheduleDraw() {
  if (drawPending) return;
  drawPending = true;
  requestAnimationFrame(() => {
    drawPending = false;
    for (const s of screens.values()) if (s.dirty.size) s.draw();
  });
}

function tileFor(n, count) {
  let tile = tiles.get(n);
  if (tile) return tile;
  tile = document.createElement('a');
  tile.className = 'node';
  tile.href = '/node/' + n;
  tile.dataset.node = n;
  const canvas = document.createElement('canvas');
  const label = document.createElement('div');
  label.className = 'label';
  label.innerHTML = '<span class="num"></span><span class="name"></span><span class="doing"></span>';
  label.querySelector('.num').textContent = 'Node ' + n;
  tile.append(canvas, label);
  // Few nodes: readable thumbnails; a full board: small ones.
  const cw = count > 16 ? 4 : 8;
  screens.set(n, new Screen(canvas, cw, cw * 2, false));
  const grid = document.getElementById('grid');
  const after = [...tiles.keys()].filter((k) => k > n).sort((a, b) => a - b)[0];
  grid.insertBefore(tile, after !== undefined ? tiles.get(after) : null);
  tiles.set(n, tile);
  return tile;
}

function onNodes(msg) {
  watchOnly = msg.watchOnly;
  if (oneNode) {
    const node = msg.nodes.find((x) => x.n === oneNode);
    live = !!(node && node.live);
    document.getElementById('facts').textContent = node
      ? `Node ${oneNode}: ${node.name || '(no name)'}, ${node.doing}` : `Node ${oneNode} has not run while the wall watched.`;
    document.getElementById('screen').classList.toggle('ended', !!node && !node.live);
    if (!live && taken) setTaken(false);
    updateTake();
    return;
  }
  document.getElementById('none').hidden = msg.nodes.some((x) => x.live);
  for (const node of msg.nodes) {
    const tile = tileFor(node.n, msg.nodes.length);
    tile.classList.toggle('ended', !node.live);
    tile.querySelector('.name').textContent = node.name;
    tile.querySelector('.doing').textContent = node.doing;
    tile.title = `Node ${node.n}: ${node.name}, ${node.doing}`;
  }
  say(`${msg.nodes.filter((x) => x.live).length} node(s) running${watchOnly ? ', watch-only' : ''}`);
}

function onScreens(buffer) {
  const view = new DataView(buffer);
  let at = 0;
  while (at + 6 <= view.byteLength) {
    const n = view.getUint8(at);
    let s = screens.get(n);
    if (!s && !oneNode) { tileFor(n, Math.max(tiles.size + 1, 1)); s = screens.get(n); }
    if (!s) break;
    at = s.take(view, at);
  }
  scheduleDraw();
}

function send(msg) {
  if (socket && socket.readyState === WebSocket.OPEN) socket.send(JSON.stringify(msg));
}

function connect() {
  socket = new WebSocket(`ws://${location.host}/ws${oneNode ? '?node=' + oneNode : ''}`);
  socket.binaryType = 'arraybuffer';
  socket.onopen = () => {
    socket.send(JSON.stringify(link ? { t: 'hello', link } : { t: 'hello', session }));
    say(oneNode ? 'watching' : 'connected');
  };
  socket.onmessage = (e) => {
    if (typeof e.data !== 'string') return onScreens(e.data);
    const msg = JSON.parse(e.data);
    if (msg.t === 'nodes') onNodes(msg);
    else if (msg.t === 'session') {
      session = msg.session;
      link = null;
      sessionStorage.setItem(SESSION, session);
    } else if (msg.t === 'denied') {
      link = null;
      noCredential(msg.why);
    } else if (msg.t === 'keyboard') {
      held = !!msg.held;
      setTaken(msg.taken);
      // While this page has the keyboard it says so, not "watching".
      if (taken) say('keyboard taken' + (msg.why ? ': ' + msg.why : ''));
      else say(msg.why || 'watching', !!msg.why);
    }
  };
  socket.onclose = () => {
    setTaken(false);
    held = false;
    if (denied) return;
    say('lost the wall; trying again…', true);
    setTimeout(connect, 2000);
  };
}

// The node's page: the keyboard.
const NAMED = new Set(['Enter', 'Escape', 'Backspace', 'Tab', 'ArrowUp', 'ArrowDown', 'ArrowLeft', 'ArrowRight',
                       'Home', 'End', 'Insert', 'Delete', 'PageUp', 'PageDown']);
function keyMessage(e) {
  const mods = (e.shiftKey ? 'Shift+' : '') + (e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '');
  if (NAMED.has(e.key) || /^F([1-9]|1[0-2])$/.test(e.key)) return { t: 'key', k: mods + e.key };
  if (e.ctrlKey || e.altKey) {
    const m = /^(?:Key([A-Z])|Digit([0-9]))$/.exec(e.code);
    if (!m) return null;
    return { t: 'key', k: (e.ctrlKey ? 'Ctrl+' : '') + (e.altKey ? 'Alt+' : '') + (m[1] ? m[1].toLowerCase() : m[2]) };
  }
  if ([...e.key].length === 1) return { t: 'text', s: e.key };
  return null;
}

function onKey(e) {
  if (!taken) return;
  const msg = keyMessage(e);
  if (!msg) return;
  // The browser's own use of the key (help, find, reload, menus) waits
  // until the keyboard is given back.
  e.preventDefault();
  e.stopPropagation();
  send(msg);
}

function setTaken(on) {
  taken = on;
  if (on) held = false;
  document.getElementById('screen').classList.toggle('taken', on);
  updateTake();
  if (on) document.getElementById('screen').focus();
}

function updateTake() {
  const button = document.getElementById('take');
  button.textContent = taken ? 'Give the keyboard back' : held ? 'Take the keyboard over' : 'Take the keyboard';
  button.classList.toggle('taken', taken);
  button.disabled = denied || watchOnly || (!live && !taken);
  button.title = watchOnly ? 'This link only watches' : '';
}

function start() {
  if (oneNode) {
    document.getElementById('one').hidden = false;
    document.getElementById('where').textContent = `node ${oneNode}`;
    document.title = `molvan-wall: node ${oneNode}`;
    screens.set(oneNode, new Screen(document.getElementById('screen'), 10, 20, true));
    document.getElementById('take').addEventListener('click',
      () => send(taken ? { t: 'release' } : held ? { t: 'take', over: true } : { t: 'take' }));
    window.addEventListener('keydown', onKey, true);
    updateTake();
  } else {
    document.getElementById('wall').hidden = false;
  }
  let phase = true;
  setInterval(() => {
    phase = !phase;
    for (const s of screens.values()) if (s.withCursor || s.blinking) s.blink(phase);
    scheduleDraw();
  }, 500);
  if (link || session) return connect();
  // No credential of its own: another tab of the wall may give it one.
  if (tabs) {
    asking = true;
    tabs.postMessage({ t: 'ask' });
  }
  setTimeout(() => {
    if (!asking && tabs) return;
    asking = false;
    noCredential('This page needs a link: open the one molvan-wall printed, or ask it for another (molvan-wall --link).');
  }, 500);
}

start();
