#!/usr/bin/python3
"""End-to-end tests of molvan-wall, run by ctest:

  wall_test.py browser BIN SRC [SHOT]  a few nodes with telnet callers in
        headless Chromium: the wall shows every screen with its glyphs and
        colours, a node's page takes the keyboard, F1 starts a chat the
        caller sees, the password page is masked, Alt-H hangs the caller up
        and the node goes grey. SHOT: where to keep the wall's screenshot.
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
        browser = None
        try:
            board.start_node(1, caller=False)  # a local session
            for n in (2, 3, 4):
                board.start_node(n)
            board.wait_sockets([1, 2, 3, 4])
            for n in (2, 3, 4):
                board.callers[n].wait_for("More?")
            board.start_wall()
            key = os.path.join(board.home, "MOLWALL.KEY")
            check(oct(os.stat(key).st_mode & 0o777) == "0o600", "the token file is not for its owner only")

            browser = Browser()
            browser.navigate(board.link)
            # The token went into the session cookie and out of the address.
            check("token" not in browser.evaluate("location.href"), "the token stays in the address bar")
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

            # A node's page: the screen at full size, then the keyboard.
            browser.navigate(board.base + "/node/2")
            wait_page_text(browser, 2, "More?")
            browser.wait_for("!document.getElementById('take').disabled", what="the keyboard control")
            browser.evaluate("document.getElementById('take').click()")
            browser.wait_for("document.getElementById('take').classList.contains('taken')", what="the keyboard taken")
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
                    fresh = ws_open(board, "/ws?node=2")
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
            check(board.wall.poll() is None, "the wall ended")
        finally:
            if browser:
                browser.close()
            board.close()


def http_get(board, path, cookie=None, host=None, method="GET"):
    import http.client
    conn = http.client.HTTPConnection(board.base.split("//")[1], timeout=10)
    headers = {}
    if cookie is not None:
        headers["Cookie"] = f"molvan_wall={cookie}"
    if host:
        headers["Host"] = host
    conn.request(method, path, headers=headers)
    r = conn.getresponse()
    r.read()
    conn.close()
    return r


def ws_open(board, path="/ws", cookie=True, origin=True, **kw):
    headers = [f"Cookie: molvan_wall={board.token}"] if cookie is True else \
        ([f"Cookie: molvan_wall={cookie}"] if cookie else [])
    args = {"header": headers, "timeout": 10}
    if origin is True:
        args["origin"] = board.base
    elif origin:
        args["origin"] = origin
    else:
        args["suppress_origin"] = True
    return websocket.create_connection(board.base.replace("http", "ws") + path, **args, **kw)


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
    deadline = time.time() + timeout
    ws.settimeout(0.5)
    while time.time() < deadline:
        try:
            m = ws.recv()
        except websocket.WebSocketTimeoutException:
            continue
        if isinstance(m, bytes) and any(text in t for t in rows_of(m).get(node, {}).values()):
            return True
    return False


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


def refusals_test(bin_dir, src, _shot):
    with tempfile.TemporaryDirectory(prefix="wall-refusals-") as work:
        board = Board(bin_dir, src, work, nodes=2)
        try:
            board.start_node(1, caller=False)
            board.start_node(2)
            board.wait_sockets([1, 2])
            board.callers[2].wait_for("More?")
            board.start_wall()
            tok = board.token
            # Nothing without the token; the token is traded for a cookie.
            for path in ("/", "/node/2", "/wall.js", "/wall.css", "/ws", "/nothing"):
                check(http_get(board, path).status == 403, f"{path} answered without the token")
                check(http_get(board, path, cookie="x" * len(tok)).status == 403, f"{path} took a wrong token")
            check(http_get(board, "/?token=" + "A" * len(tok)).status == 403, "a wrong token in the address was taken")
            r = http_get(board, "/?token=" + tok)
            cookie = r.getheader("Set-Cookie") or ""
            check(r.status == 303 and r.getheader("Location") == "/", "the token is not traded for a redirect")
            check("HttpOnly" in cookie and "SameSite=Strict" in cookie, f"a weak session cookie: {cookie}")
            check(http_get(board, "/", cookie=tok).status == 200, "the page is refused with the right token")
            check(http_get(board, "/", cookie=tok, method="POST").status == 405, "a POST was taken")
            check(http_get(board, "/", cookie=tok, host="wall.example.com:8023").status == 421,
                  "another host name was served (DNS rebinding)")
            # WebSocket upgrades: the token and the wall's own Origin.
            check(refused_upgrade(board, cookie=None) == 403, "an upgrade without the token")
            check(refused_upgrade(board, origin="http://evil.example") == 403, "an upgrade from another site")
            check(refused_upgrade(board, origin=False) == 403, "an upgrade without an Origin")
            check(refused_upgrade(board, path="/ws?node=999") == 404, "an upgrade for no node")

            watcher = ws_open(board, "/ws?node=2")
            facts = json.loads(watcher.recv())
            check(facts["t"] == "nodes" and not facts["watchOnly"], f"no node list first: {facts}")
            check(wait_screen(watcher, 2, "More?"), "the node's screen is not sent")
            # Keys only once the keyboard is taken, and only on a node's page.
            watcher.send(json.dumps({"t": "key", "k": "F1"}))
            time.sleep(1)
            check("has started a chat" not in board.callers[2].text(), "a key went through without the keyboard")
            wall_ws = ws_open(board, "/ws")
            wall_ws.send(json.dumps({"t": "take"}))
            answers = [json.loads(m) for m in (wall_ws.recv(), wall_ws.recv(), wall_ws.recv()) if isinstance(m, str)]
            check(any(a["t"] == "keyboard" and not a["taken"] for a in answers), "the wall page took a keyboard")
            wall_ws.close()

            # Requests that are no HTTP, or too big, end their connection only.
            port = int(board.base.rsplit(":", 1)[1])
            for bad in (b"GARBAGE\r\n\r\n", b"GET / HTTP/1.1\r\nX-Big: " + b"x" * 20000 + b"\r\n\r\n",
                        b"GET / HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000\r\n\r\n" + b"y" * 1000):
                s = socket.create_connection(("127.0.0.1", port), timeout=5)
                try:
                    s.sendall(bad)
                    answer = s.recv(4096)
                    while answer and s.recv(4096):
                        pass
                except (ConnectionResetError, BrokenPipeError):
                    answer = b""
                s.close()
                check(b" 200 " not in answer[:20], f"the wall served a bad request: {answer[:60]!r}")
            check(http_get(board, "/", cookie=tok).status == 200, "the wall does not serve after bad requests")

            # Frames the wall does not take: each one ends its connection only.
            for bad in ("x" * 10000, b"\x00\x01binary", "{not json", json.dumps({"t": "format c:"}),
                        json.dumps({"t": "key", "k": 7})):
                ws = ws_open(board, "/ws?node=2")
                ws.recv()
                if isinstance(bad, bytes):
                    ws.send_binary(bad)
                else:
                    ws.send(bad)
                check(closed_by_wall(ws), f"the wall kept a connection that sent {bad[:20]!r}")
                ws.close()

            # A reader that never reads, and a flood of idle connections:
            # the watcher in already keeps getting its frames, the node its keys.
            slow = ws_open(board, "/ws", sockopt=((socket.SOL_SOCKET, socket.SO_RCVBUF, 2048),))
            flood = []
            for _ in range(150):
                s = socket.create_connection(("127.0.0.1", int(board.base.rsplit(":", 1)[1])))
                flood.append(s)
            watcher.send(json.dumps({"t": "take"}))
            watcher.send(json.dumps({"t": "text", "s": "N"}))
            watcher.send(json.dumps({"t": "key", "k": "Enter"}))
            check(wait_screen(watcher, 2, "Press any key"), "a flood and a stalled reader held the watcher up")
            board.callers[2].wait_for("Press any key")
            for s in flood:
                s.close()
            deadline = time.time() + 10
            while http_get(board, "/", cookie=tok).status != 200 if time.time() < deadline else False:
                time.sleep(0.2)
            check(http_get(board, "/", cookie=tok).status == 200, "the wall does not serve after the flood")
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
            ws = ws_open(board)
            check(5 not in [x["n"] for x in json.loads(ws.recv())["nodes"]], "a refusing console is shown as a node")
            ws.close()

            # A console served by another user (a planted socket) is not
            # attached to: it gets nothing from the wall, not even a hello.
            if os.geteuid() == 0 and shutil.which("setpriv"):
                os.chmod(work, 0o755)  # the stranger reaches a folder of its own in it
                planted = os.path.join(work, "nobody")
                os.mkdir(planted)
                os.chmod(planted, 0o777)
                got = os.path.join(planted, "got")
                server = subprocess.Popen(
                    ["setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "/usr/bin/python3", "-c",
                     "import socket,sys\ns=socket.socket(socket.AF_UNIX);s.bind(sys.argv[1]+'/s');s.listen(4)\n"
                     "while True:\n c,_=s.accept();c.settimeout(1);d=b''\n"
                     " try:\n  c.sendall(b'MOLVAN-CONSOLE 2\\n');d=c.recv(100)\n except OSError: pass\n"
                     " open(sys.argv[1]+'/got','ab').write(b'|'+d)\n c.close()", planted])
                # A second Python may take a while to start on a busy machine.
                deadline = time.time() + 30
                while not os.path.exists(os.path.join(planted, "s")) and time.time() < deadline:
                    check(server.poll() is None, "the stranger's console did not start")
                    time.sleep(0.05)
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
                ws = ws_open(board)
                check(6 not in [x["n"] for x in json.loads(ws.recv())["nodes"]], "another user's console is shown")
                ws.close()
            else:
                print("wall refusals: another user's console not checked (needs root and setpriv)")

            # Watch-only: the keyboard is never given, keys go nowhere.
            board.stop_wall()
            board.start_wall("--watch-only")
            check(board.token == tok, "a new token at the second start")
            ws = ws_open(board, "/ws?node=2")
            check(json.loads(ws.recv())["watchOnly"], "the page is not told it is watch-only")
            ws.send(json.dumps({"t": "take"}))
            answer = None
            while answer is None:
                m = ws.recv()
                if isinstance(m, str) and json.loads(m)["t"] == "keyboard":
                    answer = json.loads(m)
            check(not answer["taken"] and "watch-only" in answer["why"], f"watch-only gave the keyboard: {answer}")
            ws.send(json.dumps({"t": "key", "k": "F1"}))
            time.sleep(1)
            check("has started a chat" not in board.callers[2].text(), "a watch-only wall sent a key")
            ws.close()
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
