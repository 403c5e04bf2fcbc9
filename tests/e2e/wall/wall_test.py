#!/usr/bin/python3
"""End-to-end tests of molvan-wall, run by ctest:

  wall_test.py browser BIN SRC [SHOT]  a few nodes with telnet callers in
        headless Chromium: the one-time link becomes the tab's session and
        is good once; another loopback port hears nothing of the wall; the
        wall shows every screen with its glyphs and colours, a node's page
        takes the keyboard (and another page takes it over only at a second
        take), F1 starts a chat the caller sees, the password page is
        masked, Alt-H hangs the caller up and the node goes grey; a watching
        link takes no keyboard. SHOT: where to keep the wall's screenshot.
  wall_test.py refusals BIN SRC  what the wall refuses and survives.
  wall_test.py scale BIN SRC [SHOT]  225 nodes on one wall in Chromium.
"""
import json
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

import websocket

sys.dont_write_bytecode = True  # nothing left in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from board import Board  # noqa: E402
from cdp import Browser  # noqa: E402

ALT, CTRL, SHIFT = 1, 2, 8


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def page_row(browser, node, row):
    """The text of a row as the page holds it (code page 437 decoded)."""
    cells = browser.evaluate(f"Array.from(screens.get({node}).cells.slice({row * 160}, {row * 160 + 160}))")
    return bytes(cells[0::2]).decode("cp437")


def page_has(browser, node, text, rows=25):
    return any(text in page_row(browser, node, r) for r in range(rows))


def wait_page_text(browser, node, text, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if page_has(browser, node, text):
            return
        time.sleep(0.1)
    shown = "\n".join(page_row(browser, node, r) for r in range(25))
    raise AssertionError(f"node {node}'s page never showed {text!r}:\n{shown}")


def pixel(browser, selector, x, y):
    return browser.evaluate(
        f"Array.from(document.querySelector('{selector}').getContext('2d').getImageData({x}, {y}, 1, 1).data)")[:3]


def settled(read, good, timeout=20):
    """What read() gives once good() takes it, or its last value when the
    time is up: the page draws on its next animation frame, which a loaded
    machine may give late."""
    deadline = time.time() + timeout
    value = read()
    while not good(value) and time.time() < deadline:
        time.sleep(0.1)
        value = read()
    return value


def browser_test(bin_dir, src, shot):
    with tempfile.TemporaryDirectory(prefix="wall-e2e-") as work:
        board = Board(bin_dir, src, work, nodes=4)
        browser = other = None
        try:
            board.start_node(1, caller=False)  # a local session
            for n in (2, 3, 4):
                board.start_node(n)
            board.wait_sockets([1, 2, 3, 4])
            for n in (2, 3, 4):
                board.callers[n].wait_for("More?")
            board.start_wall()
            other = OtherPort()

            def open_page(url):
                # Through another origin, so that a link differing only after
                # "#" loads the page anew.
                browser.navigate(other.url)
                browser.navigate(url)

            browser = Browser()
            browser.navigate(board.link)
            # The link was traded for a session the tab keeps, and left the
            # address bar.
            check("#link" not in browser.evaluate("location.href"), "the link stays in the address bar")
            browser.wait_for("sessionStorage.getItem('molvan-wall-session') !== null", what="the page's session")
            session = browser.evaluate("sessionStorage.getItem('molvan-wall-session')")
            browser.wait_for("document.querySelectorAll('.node').length === 4 && "
                             "[...document.querySelectorAll('.node')].every(t => !t.classList.contains('ended'))",
                             what="four running nodes on the wall")
            for n in (1, 2, 3, 4):
                wait_page_text(browser, n, " User:")
            wait_page_text(browser, 2, "BULLETIN #1")
            names = browser.evaluate("[...document.querySelectorAll('.node .name')].map(e => e.textContent)")
            check("Kwame Mensah" in names and "Mårten Ek 3" in names, f"the callers' names are not shown: {names}")
            # Colours: the status line is white on blue (StatusFore 15, StatusBack 1).
            blue = settled(lambda: pixel(browser, '.node[data-node="2"] canvas', 1, 1), lambda p: p == [0, 0, 170])
            check(blue == [0, 0, 170], f"the status line is not on the PC's blue: {blue}")
            # Glyphs: the banner's double line (0xCD, ═) is drawn through the middle of its cell.
            row = page_row(browser, 2, 2)
            check(row[2:4] == "╔═", f"row 3 of node 2 is not the banner's frame: {row!r}")
            # Cells of 8 by 16 on a wall of a few nodes: a column through ═ meets its two lines.
            column = settled(lambda: browser.evaluate(
                "(() => { const d = document.querySelector('.node[data-node=\"2\"] canvas').getContext('2d')"
                ".getImageData(5 * 8 + 4, 2 * 16, 1, 16).data; const lit = [];"
                "for (let y = 0; y < 16; y++) if (d[4 * y] + d[4 * y + 1] + d[4 * y + 2] > 0) lit.push(y);"
                "return lit; })()"), lambda lit: len(lit) == 2 and lit[1] - lit[0] >= 2)
            check(len(column) == 2 and column[1] - column[0] >= 2, f"═ is not drawn as two lines: {column}")
            if shot:
                browser.screenshot(shot)

            # A page of another loopback port, visited by the sysop's browser,
            # hears nothing of the wall: no link, no session (the browser once
            # sent it the whole token as a cookie), and cannot read the tab's
            # session; a cookie it sets changes nothing for the wall.
            browser.navigate(other.url)
            heard = "\n".join(other.requests)
            check(board.secret(board.link) not in heard and session not in heard,
                  f"another port heard the wall's secrets:\n{heard}")
            check(browser.evaluate("sessionStorage.getItem('molvan-wall-session')") is None,
                  "another port's page reads the wall's session")
            browser.navigate(board.base + "/")
            browser.wait_for("document.querySelectorAll('.node').length === 4", what="the wall after another port")
            # The link is good once: in a tab without the session it is refused.
            browser.evaluate("sessionStorage.clear()")
            open_page(board.link)
            browser.wait_for("document.getElementById('state').textContent.includes('has been used')",
                             what="a used link refused")
            open_page(board.new_link())
            browser.wait_for("document.querySelectorAll('.node').length === 4", what="the wall with a new link")
            # A tab of the wall gives its session to another of the wall's own
            # tabs (the same origin only) that asks; a page with no session and
            # no tab to give it one needs a link.
            given = browser.evaluate(
                "new Promise((done) => { const c = new BroadcastChannel('molvan-wall'); "
                "c.onmessage = (e) => done(e.data); c.postMessage({ t: 'ask' }); setTimeout(() => done(null), 5000); })")
            mine = browser.evaluate("sessionStorage.getItem('molvan-wall-session')")
            check(given == {"t": "give", "session": mine}, f"the tab did not give its session: {given}")
            browser.evaluate("sessionStorage.clear()")
            open_page(board.base + "/node/3")
            browser.wait_for("document.getElementById('state').textContent.includes('needs a link')",
                             what="a page without a session asking for a link")
            open_page(board.new_link())
            browser.wait_for("document.querySelectorAll('.node').length === 4", what="the wall with a new link")

            # A node's page: the screen at full size, then the keyboard.
            browser.navigate(board.base + "/node/2")
            wait_page_text(browser, 2, "More?")
            browser.wait_for("!document.getElementById('take').disabled", what="the keyboard control")
            browser.evaluate("document.getElementById('take').click()")
            browser.wait_for("document.getElementById('take').classList.contains('taken')", what="the keyboard taken")
            state = "document.getElementById('state').textContent"
            browser.wait_for(f"{state} === 'keyboard taken'", what="the page saying it has the keyboard")
            # Another page with a full link asks for the keyboard: both are
            # told, it takes nothing; taking it over moves it, and this page
            # is told; it takes it back the same way, with two clicks.
            other_page = page(board, session_for(board, board.new_link())[0], "/ws?node=2")
            other_page.send(json.dumps({"t": "take"}))
            answer = keyboard_answer(other_page)
            check(not answer["taken"] and answer["held"], f"a second page took a held keyboard: {answer}")
            browser.wait_for(f"{state}.includes('Another page asks')", what="the holder told of the other page")
            check(browser.evaluate("document.getElementById('take').classList.contains('taken')"),
                  "the holder lost the keyboard to a first take")
            other_page.send(json.dumps({"t": "take", "over": True}))
            check(keyboard_answer(other_page)["taken"], "taking the keyboard over gave nothing")
            browser.wait_for(f"{state}.includes('Another page took')", what="the holder told it lost the keyboard")
            check(not browser.evaluate("document.getElementById('take').classList.contains('taken')"),
                  "the page still shows the keyboard taken")
            browser.evaluate("document.getElementById('take').click()")
            browser.wait_for("document.getElementById('take').textContent === 'Take the keyboard over'",
                             what="the second click offered")
            check("asks" in keyboard_answer(other_page)["why"], "the other page was not told of the ask")
            browser.evaluate("document.getElementById('take').click()")
            browser.wait_for("document.getElementById('take').classList.contains('taken')", what="the keyboard taken over")
            check("took" in keyboard_answer(other_page)["why"], "the other page was not told it lost the keyboard")
            other_page.close()
            caller = board.callers[2]
            # F1: the line chat starts; the caller sees it and what the sysop types.
            browser.key("F1", "F1", 112)
            wait_page_text(browser, 2, "has started a chat")
            # What the node is doing, from its status file.
            browser.wait_for("document.getElementById('facts').textContent.includes('in chat with the sysop')",
                             what="the node shown in chat")
            browser.type_text("Hello from the wall")
            browser.key("Enter", "Enter", 13, text="\r")
            caller.wait_for("Hello from the wall")
            if shot:
                wait_page_text(browser, 2, "Hello from the wall")
                browser.screenshot(shot.replace(".png", "-node.png"))
            browser.key("F1", "F1", 112)  # the chat ends
            # Alt-0: the status page with the caller's password, masked on the wall.
            browser.key("0", "Digit0", 48, modifiers=ALT)
            wait_page_text(browser, 2, " Password:********")
            check(not page_has(browser, 2, "ANANSE"), "the caller's password reached the browser")
            # Alt-H: the caller is hung up, the node ends with 0 and goes grey.
            # What the page hears from here on is kept, to tell on a failure
            # whether the end reached it.
            browser.evaluate("window.heard = []; socket.addEventListener('message', (e) => "
                             "{ if (typeof e.data === 'string') heard.push(e.data); })")
            browser.key("h", "KeyH", 72, modifiers=ALT)
            deadline = time.time() + 20
            while not caller.hung_up and time.time() < deadline:
                time.sleep(0.05)
            check(caller.hung_up, "Alt-H did not hang the caller up")
            check(board.nodes[2].wait(20) == 0, "the node did not end with 0 after Alt-H")
            try:
                browser.wait_for("document.getElementById('screen').classList.contains('ended')",
                                 what="the ended node shown grey")
            except AssertionError:
                print("page:", browser.evaluate("document.getElementById('facts').textContent + ' / ' + "
                                                "document.getElementById('state').textContent"))
                print("the page heard:", browser.evaluate("JSON.stringify(window.heard)"))
                try:
                    fresh = page(board, session, "/ws?node=2")
                    print("a new watcher hears:", fresh.recv())
                    fresh.close()
                except Exception as e:  # the wall's state is what is asked, not a second failure
                    print("a new watcher could not ask the wall:", e)
                print(open(os.path.join(work, "wall.err")).read()[-3000:])
                raise
            check(not browser.evaluate("document.getElementById('take').classList.contains('taken')"),
                  "the keyboard stays taken on an ended node")
            browser.navigate(board.base + "/")
            browser.wait_for("document.querySelector('.node[data-node=\"2\"]').classList.contains('ended')",
                             what="node 2 grey on the wall")
            # A watching link, opened at a node's page: the page shows the
            # node and never takes its keyboard.
            open_page(board.base + "/node/3#link=" + board.secret(board.new_link(watch=True)))
            wait_page_text(browser, 3, " User:")
            check("#link" not in browser.evaluate("location.href"), "the watching link stays in the address bar")
            check(browser.evaluate("document.getElementById('take').disabled"), "a watching page offers the keyboard")
            browser.evaluate("send({ t: 'take' })")
            browser.wait_for(f"{state}.includes('only watches')", what="a watching page refused the keyboard")
            check(board.wall.poll() is None, "the wall ended")
        finally:
            if browser:
                browser.close()
            if other:
                other.close()
            board.close()


class OtherPort:
    """Another loopback port, as any local user may open: it keeps every
    request the browser makes of it, and sets a cookie of the wall's old name."""

    def __init__(self):
        import http.server
        requests = self.requests = []

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                requests.append(self.requestline + "\n" + str(self.headers))
                body = b"<!doctype html><title>another port</title>"
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.send_header("Set-Cookie", "molvan_wall=planted; Path=/")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def http_get(board, path, host=None, method="GET", headers=None):
    import http.client
    conn = http.client.HTTPConnection(board.base.split("//")[1], timeout=10)
    h = dict(headers or {})
    if host:
        h["Host"] = host
    conn.request(method, path, headers=h)
    r = conn.getresponse()
    r.read()
    conn.close()
    return r


def raw_request(board, request):
    """Bytes sent as they are; the status line's code (0 for none)."""
    port = int(board.base.rsplit(":", 1)[1])
    s = socket.create_connection(("127.0.0.1", port), timeout=5)
    try:
        s.sendall(request)
        answer = s.recv(4096)
    except (ConnectionResetError, BrokenPipeError, socket.timeout):
        answer = b""
    s.close()
    parts = answer.split(b" ", 2)
    return int(parts[1]) if len(parts) > 1 and parts[1].isdigit() else 0


def ws_open(board, path="/ws", origin=True, hello=None, **kw):
    """A page's WebSocket by hand; hello, when given, is its first message."""
    args = {"timeout": 10}
    if origin is True:
        args["origin"] = board.base
    elif origin:
        args["origin"] = origin
    else:
        args["suppress_origin"] = True
    ws = websocket.create_connection(board.base.replace("http", "ws") + path, **args, **kw)
    if hello is not None:
        ws.send(json.dumps(hello))
    return ws


def page(board, session, path="/ws", **kw):
    return ws_open(board, path, hello={"t": "hello", "session": session}, **kw)


def read_until(ws, take, timeout=10):
    """Reads the page's messages until take(message) gives something, which
    it returns; None when the wall closes the connection or the time is up."""
    deadline = time.time() + timeout
    ws.settimeout(0.5)
    while time.time() < deadline:
        try:
            m = ws.recv()
        except websocket.WebSocketTimeoutException:
            continue
        except (websocket.WebSocketConnectionClosedException, ConnectionError, BrokenPipeError):
            return None
        if m == "" or m is None:
            return None
        got = take(m)
        if got is not None:
            return got
    return None


def next_of(ws, t, timeout=10):
    """The next text message of type t (others passed over)."""
    return read_until(ws, lambda m: json.loads(m) if isinstance(m, str) and json.loads(m).get("t") == t else None,
                      timeout)


def session_for(board, link):
    """Trades a link for a session, as the page does: (session, watch)."""
    ws = ws_open(board, hello={"t": "hello", "link": board.secret(link)})
    answer = next_of(ws, "session")
    ws.close()
    check(answer is not None, "a link was not traded for a session")
    return answer["session"], answer["watch"]


def refused_upgrade(board, **kw):
    try:
        ws_open(board, **kw).close()
    except websocket.WebSocketBadStatusException as e:
        return e.status_code
    return None


def rows_of(message):
    """Node number -> {row: text} of a screens message."""
    out, at = {}, 0
    while at + 6 <= len(message):
        n, rows, cr, cc, flags, count = struct.unpack_from("6B", message, at)
        at += 6
        for _ in range(count):
            out.setdefault(n, {})[message[at]] = bytes(message[at + 1:at + 161:2]).decode("cp437")
            at += 161
    return out


def wait_screen(ws, node, text, timeout=10):
    """Reads the watcher's messages until node's screen shows text."""
    shows = lambda m: isinstance(m, bytes) and any(text in t for t in rows_of(m).get(node, {}).values())  # noqa: E731
    return read_until(ws, lambda m: True if shows(m) else None, timeout) is True


def closed_by_wall(ws):
    ws.settimeout(5)
    try:
        while True:
            m = ws.recv()
            if m == "" or m is None:
                return True
    except (websocket.WebSocketConnectionClosedException, ConnectionError, BrokenPipeError):
        return True
    except websocket.WebSocketTimeoutException:
        return False


def keyboard_answer(ws):
    answer = next_of(ws, "keyboard")
    check(answer is not None, "no answer to take")
    return answer


def refusals_test(bin_dir, src, _shot):
    with tempfile.TemporaryDirectory(prefix="wall-refusals-") as work:
        board = Board(bin_dir, src, work, nodes=2)
        try:
            board.start_node(1, caller=False)
            board.start_node(2)
            board.wait_sockets([1, 2])
            board.callers[2].wait_for("More?")
            board.start_wall()
            control = os.path.join(board.home, "MOLWALL.SOCKET")
            check(oct(os.stat(control).st_mode & 0o777) == "0o600", "the wall's socket is not for its owner only")
            check(not os.path.exists(os.path.join(board.home, "MOLWALL.KEY")), "the wall keeps a key file")
            # The page's own files are the same for anyone and hold nothing
            # of the board; everything else is no place.
            for path in ("/", "/node/2", "/wall.js", "/wall.css"):
                check(http_get(board, path).status == 200, f"{path} is not served")
            for path in ("/ws", "/nothing", "/node/999"):
                check(http_get(board, path).status == 404, f"{path} answered")
            check(http_get(board, "/", method="POST").status == 405, "a POST was taken")
            # Host: the wall's own names only, one of them, in any case.
            port = board.base.rsplit(":", 1)[1]
            check(http_get(board, "/", host="wall.example.com:" + port).status == 421,
                  "another host name was served (DNS rebinding)")
            check(http_get(board, "/", host="LOCALHOST:" + port).status == 200, "a loopback name in capitals refused")
            for bad in (b"Host: 127.0.0.1:%s\r\nHost: wall.example.com\r\n" % port.encode(),
                        b"Host: 127.0.0.1:%s, wall.example.com\r\n" % port.encode(), b""):
                code = raw_request(board, b"GET / HTTP/1.1\r\n" + bad + b"Connection: close\r\n\r\n")
                check(code == 400, f"a request with Host {bad!r} got {code}")
            # WebSocket upgrades: the wall's own Origin (in any case).
            check(refused_upgrade(board, origin="http://evil.example") == 403, "an upgrade from another site")
            check(refused_upgrade(board, origin=False) == 403, "an upgrade without an Origin")
            check(refused_upgrade(board, path="/ws?node=999") == 404, "an upgrade for no node")
            check(refused_upgrade(board, origin="http://LocalHost:" + port, host="LOCALHOST:" + port) is None,
                  "a Host and Origin in capitals refused")

            # Nothing of the board before a credential in the first message;
            # a link is good once; its session opens the next pages.
            silent = ws_open(board, "/ws?node=2")
            check(next_of(silent, "nodes", timeout=8) is None, "the board went to a page that showed nothing")
            silent.close()
            for hello in ({"t": "hello", "session": "A" * 43}, {"t": "hello", "link": "A" * 43}):
                ws = ws_open(board, hello=hello)
                check(next_of(ws, "denied") is not None, f"{hello} was not denied")
                check(closed_by_wall(ws), f"{hello} was kept")
            session, watch = session_for(board, board.link)
            check(not watch, "the link printed at the start only watches")
            ws = ws_open(board, hello={"t": "hello", "link": board.secret(board.link)})
            check(next_of(ws, "denied") is not None, "the link was traded twice")
            ws.close()

            watcher = page(board, session, "/ws?node=2")
            facts = next_of(watcher, "nodes")
            check(facts is not None and not facts["watchOnly"], f"no node list first: {facts}")
            check(wait_screen(watcher, 2, "More?"), "the node's screen is not sent")
            # Keys only once the keyboard is taken, and only on a node's page.
            watcher.send(json.dumps({"t": "key", "k": "F1"}))
            time.sleep(1)
            check("has started a chat" not in board.callers[2].text(), "a key went through without the keyboard")
            wall_ws = page(board, session)
            wall_ws.send(json.dumps({"t": "take"}))
            check(not keyboard_answer(wall_ws)["taken"], "the wall page took a keyboard")
            wall_ws.close()

            # A watching link from the running wall: it never takes a keyboard.
            watching, watch = session_for(board, board.new_link(watch=True))
            check(watch, "molvan-wall --link --watch gave a full link")
            ws = page(board, watching, "/ws?node=2")
            check(next_of(ws, "nodes")["watchOnly"], "a watching page is not told so")
            for take in ({"t": "take"}, {"t": "take", "over": True}):
                ws.send(json.dumps(take))
                answer = keyboard_answer(ws)
                check(not answer["taken"] and "watches" in answer["why"], f"a watching link took the keyboard: {answer}")
            ws.send(json.dumps({"t": "key", "k": "F1"}))
            time.sleep(1)
            check("has started a chat" not in board.callers[2].text(), "a watching page sent a key")
            ws.close()

            # Requests that are no HTTP, or too big, end their connection only.
            for bad in (b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\nX-Big: " + b"x" * 20000 + b"\r\n\r\n",
                        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" + b"y" * 1000):
                check(raw_request(board, bad) != 200, f"the wall served a bad request: {bad[:40]!r}")
            check(http_get(board, "/").status == 200, "the wall does not serve after bad requests")

            # Frames the wall does not take: each one ends its connection only.
            for bad in ("x" * 10000, b"\x00\x01binary", "{not json", json.dumps({"t": "format c:"}),
                        json.dumps({"t": "key", "k": 7})):
                ws = page(board, session, "/ws?node=2")
                next_of(ws, "nodes")
                if isinstance(bad, bytes):
                    ws.send_binary(bad)
                else:
                    ws.send(bad)
                check(closed_by_wall(ws), f"the wall kept a connection that sent {bad[:20]!r}")
                ws.close()

            # A reader that never reads, and a flood of idle connections:
            # the watcher in already keeps getting its frames, the node its keys.
            slow = page(board, session, sockopt=((socket.SOL_SOCKET, socket.SO_RCVBUF, 2048),))
            flood = []
            for _ in range(150):
                s = socket.create_connection(("127.0.0.1", int(port)))
                flood.append(s)
            watcher.send(json.dumps({"t": "take"}))
            watcher.send(json.dumps({"t": "text", "s": "N"}))
            watcher.send(json.dumps({"t": "key", "k": "Enter"}))
            check(wait_screen(watcher, 2, "Press any key"), "a flood and a stalled reader held the watcher up")
            board.callers[2].wait_for("Press any key")
            check(http_get(board, "/").status == 200, "the page is not served in the flood")
            for s in flood:
                s.close()
            slow.close()
            watcher.close()
            check(board.nodes[2].poll() is None and not board.callers[2].hung_up, "the node was harmed")
            check(board.wall.poll() is None, "the wall ended")

            # A console that refuses the wall (all its places taken) is not
            # knocked at twice a second, and its node is not shown.
            refusing = socket.socket(socket.AF_UNIX)
            refusing.bind(board.socket_path(5))
            refusing.listen(8)
            knocks = []

            def refuse():
                while True:
                    try:
                        c, _ = refusing.accept()
                    except OSError:
                        return
                    knocks.append(time.time())
                    c.sendall(b"REFUSED too many consoles attached\n")
                    c.close()
            threading.Thread(target=refuse, daemon=True).start()
            time.sleep(4)
            refusing.close()
            os.unlink(board.socket_path(5))
            check(1 <= len(knocks) <= 3, f"the wall asked a refusing console {len(knocks)} times in 4 s")
            ws = page(board, session)
            check(5 not in [x["n"] for x in next_of(ws, "nodes")["nodes"]], "a refusing console is shown as a node")
            ws.close()

            stranger_checked = False
            if os.geteuid() == 0 and shutil.which("setpriv"):
                stranger_checked = True
                os.chmod(work, 0o755)  # the stranger reaches a folder of its own in it
                planted = os.path.join(work, "nobody")
                os.mkdir(planted)
                os.chmod(planted, 0o777)
                got = os.path.join(planted, "got")

                def stranger_socket():
                    """A socket served by another user, which keeps what it is told."""
                    if os.path.exists(got):
                        os.unlink(got)
                    server = subprocess.Popen(
                        ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                         "import socket,sys\ns=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]+'/s');s.listen(4)\n"
                         "while True:\n c,_=s.accept();c.settimeout(1);d=b''\n"
                         " try:\n  c.sendall(b'MOLVAN-CONSOLE 2\\n');d=c.recv(100)\n except OSError: pass\n"
                         " open(sys.argv[1]+'/got','ab').write(b'|'+d)\n c.close()", planted])
                    # A second Python may take a while to start on a busy machine.
                    deadline = time.time() + 30
                    while not os.path.exists(os.path.join(planted, "s")) and time.time() < deadline:
                        check(server.poll() is None, "the stranger's socket did not start")
                        time.sleep(0.05)
                    return server

                # A console served by another user (a planted socket) is not
                # attached to: it gets nothing from the wall, not even a hello.
                server = stranger_socket()
                os.rename(os.path.join(planted, "s"), board.socket_path(6))
                # Three seconds of the wall's looks at least, and one look seen.
                shown_at = time.time()
                while time.time() < shown_at + 3 or (not os.path.exists(got) and time.time() < shown_at + 20):
                    time.sleep(0.1)
                os.unlink(board.socket_path(6))
                server.kill()
                server.wait()
                heard = open(got, "rb").read() if os.path.exists(got) else b""
                check(heard.startswith(b"|"), "the wall never looked at the planted console")
                check(heard.strip(b"|") == b"", f"the wall spoke to another user's console: {heard[:40]!r}")
                ws = page(board, session)
                check(6 not in [x["n"] for x in next_of(ws, "nodes")["nodes"]], "another user's console is shown")
                ws.close()

            # The wall's sessions end with it; a new start, a new link. A
            # second wall of the board does not start beside the first.
            code, _, err = board.run_wall("--listen", "127.0.0.1:0")
            check(code == 1 and "runs already" in err, f"a second wall started beside the first: {code} {err}")
            first_link = board.link
            board.stop_wall()
            check(not os.path.exists(control), "the wall's socket outlived it")
            code, _, err = board.run_wall("--link")
            check(code == 1 and "no wall runs" in err, f"--link without a wall: {code} {err}")
            board.start_wall("--watch-only")
            check(board.link != first_link, "the same link at the second start")
            ws = page(board, session)
            check(next_of(ws, "denied") is not None, "a session outlived the wall")
            ws.close()

            # Watch-only: every link it gives watches, keys go nowhere.
            for link in (board.link, board.new_link()):
                watching, watch = session_for(board, link)
                check(watch, "a watch-only wall gave a full link")
            ws = page(board, watching, "/ws?node=2")
            check(next_of(ws, "nodes")["watchOnly"], "the page is not told it is watch-only")
            ws.send(json.dumps({"t": "take"}))
            answer = keyboard_answer(ws)
            check(not answer["taken"] and "watch-only" in answer["why"], f"watch-only gave the keyboard: {answer}")
            ws.send(json.dumps({"t": "key", "k": "F1"}))
            time.sleep(1)
            check("has started a chat" not in board.callers[2].text(), "a watch-only wall sent a key")
            ws.close()
            board.stop_wall()

            # What is in the way of the wall's socket: a FIFO (nothing waits
            # on it), another user's socket, which --link tells nothing.
            os.mkfifo(control)
            started = time.time()
            code, _, err = board.run_wall("--listen", "127.0.0.1:0")
            check(code == 1 and "in the way" in err and time.time() - started < 10,
                  f"a FIFO at the wall's socket: {code} {err}")
            code, _, err = board.run_wall("--link")
            check(code == 1 and time.time() - started < 20, f"--link at a FIFO: {code} {err}")
            os.unlink(control)
            if stranger_checked:
                server = stranger_socket()
                os.rename(os.path.join(planted, "s"), control)
                code, out, err = board.run_wall("--link")
                check(code == 1 and "another user" in err and "http" not in out, f"--link at a stranger's: {err}")
                code, _, err = board.run_wall("--listen", "127.0.0.1:0")
                check(code == 1 and "in the way" in err, f"a wall beside a stranger's socket: {code} {err}")
                os.unlink(control)
                server.kill()
                server.wait()
                heard = open(got, "rb").read() if os.path.exists(got) else b""
                check(heard.strip(b"|") == b"", f"--link spoke to another user's socket: {heard[:40]!r}")
            else:
                print("wall refusals: other users' sockets not checked (needs root and setpriv)")
        finally:
            board.close()


def scale_test(bin_dir, src, shot):
    """A whole board of 225 local sessions on one wall."""
    nodes = 225
    with tempfile.TemporaryDirectory(prefix="wall-scale-") as work:
        board = Board(bin_dir, src, work, nodes=nodes, local_nodes=range(1, nodes + 1))
        browser = None
        try:
            for n in range(1, nodes + 1):
                board.start_node(n, caller=False)
            board.wait_sockets(range(1, nodes + 1), timeout=90)
            board.start_wall()
            browser = Browser(width=1500, height=1100)
            started = time.time()
            browser.navigate(board.link)
            # Every node, each with its screen: the status line's first row.
            browser.wait_for(
                f"document.querySelectorAll('.node').length === {nodes} && [...screens.values()].filter(s => "
                "String.fromCharCode(...s.cells.slice(0, 12).filter((_, i) => i % 2 === 0)) === ' User:'"
                f").length === {nodes}", timeout=90, what=f"{nodes} screens on the wall")
            print(f"wall scale: {nodes} screens shown {time.time() - started:.1f} s after the page opened")
            # Drawing every screen whole, as a page does when it opens: how long the page is busy.
            busy = browser.evaluate("(() => { const t0 = performance.now(); for (const s of screens.values()) "
                                    "{ s.resize(); s.draw(); } return performance.now() - t0; })()")
            print(f"wall scale: every screen redrawn in {busy:.0f} ms")
            check(browser.evaluate("document.querySelectorAll('.node.ended').length") == 0, "a node shown ended")
            if shot:
                browser.screenshot(shot)
            check(board.wall.poll() is None, "the wall ended")
        finally:
            if browser:
                browser.close()
            board.close()


def main():
    kind, bin_dir, src = sys.argv[1], sys.argv[2], sys.argv[3]
    shot = sys.argv[4] if len(sys.argv) > 4 else None
    start = time.time()
    {"browser": browser_test, "refusals": refusals_test, "scale": scale_test}[kind](bin_dir, src, shot)
    print(f"wall {kind}: passed in {time.time() - start:.1f} s")


if __name__ == "__main__":
    main()
