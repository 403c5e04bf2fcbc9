#!/usr/bin/python3
"""molvan-doord's browser listener in headless Chromium, run by ctest:

  doord_browser_test.py BIN SRC [SHOT]

A caller opens the door server's page: the name prompt on the PC screen,
the menu, the example door's bulletin in its colours and glyphs and its
prompt, a key that ends the door, and the page told the door has ended.
While the caller is in the door, molvan-wall, started on the door's data
directory, shows the node with the caller's name, as it shows a board's.
Then what the listener refuses: another site's page opening a caller's
line, a method other than GET, a place that is not there. SHOT: where to
keep a picture of the caller's page.
"""
import os
import re
import select
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.request

import websocket

sys.dont_write_bytecode = True
SRC = sys.argv[2] if len(sys.argv) > 2 else "."
sys.path.insert(0, os.path.join(SRC, "tests", "e2e", "wall"))
from cdp import Browser  # noqa: E402


def check(cond, what):
    if not cond:
        raise AssertionError(what)


def screen_row(browser, r):
    cells = browser.evaluate(f"Array.from(screen.cells.slice({r * 160}, {r * 160 + 160}))")
    return bytes(cells[0::2]).decode("cp437")


def screen_text(browser):
    return "\n".join(screen_row(browser, r).rstrip() for r in range(25))


def wait_screen(browser, text, timeout=20):
    deadline = time.time() + timeout
    while time.time() < deadline:
        if text in screen_text(browser):
            return
        time.sleep(0.1)
    raise AssertionError(f"the page never showed {text!r}:\n{screen_text(browser)}")


def wait_log(log, text, timeout=20):
    deadline = time.time() + timeout
    read = lambda: open(log).read() if os.path.exists(log) else ""
    while time.time() < deadline:
        if text in read():
            return
        time.sleep(0.1)
    raise AssertionError(f"the log never said {text!r}:\n{read()}")


def press(browser, key, code, vk, text=None):
    browser.key(key, code, vk, text=text)


def main():
    bin_dir = os.path.abspath(sys.argv[1])
    shot = sys.argv[3] if len(sys.argv) > 3 else None
    with tempfile.TemporaryDirectory(prefix="doord-browser-") as work:
        data = os.path.join(work, "bulletin")
        os.mkdir(data)
        # The bulletin: a box in bright yellow on blue, then plain text.
        with open(os.path.join(data, "BULLETIN.ANS"), "wb") as f:
            f.write("\x1b[1;33;44m┌──┐ Harbour Lights\x1b[0m\r\nThe doors of the harbour.\r\n".encode("cp437"))
        log = os.path.join(work, "doord.log")
        config = os.path.join(work, "doord.toml")
        bulletin = os.path.join(bin_dir, "bulletin")
        with open(config, "w") as f:
            f.write(f'name = "Harbour Lights doors"\nstate = "{work}/state"\nlog = "{log}"\n'
                    '[limits]\nper_address = 20\nper_second = 50\n'
                    '[[listen]]\nkind = "web"\nport = 0\n'
                    f'[[door]]\nname = "bulletin"\ntitle = "The bulletin"\n'
                    f'command = ["{bulletin}", "-D", "{{dropfile}}", "-W", "{{wiring}}"]\nnodes = 2\n'
                    f'directory = "{data}"\n'
                    f'[[door]]\nname = "other"\ncommand = ["{bulletin}", "-D", "{{dropfile}}"]\nnodes = 1\n'
                    f'first_node = 3\ndirectory = "{data}"\n')
        server = subprocess.Popen([os.path.join(bin_dir, "molvan-doord"), "--config", config],
                                  stderr=open(os.path.join(work, "doord.err"), "w"))
        browser = wall_browser = wall = None
        try:
            wait_log(log, " serves ")
            port = int(re.search(r"listening: web on 127.0.0.1 port (\d+)", open(log).read()).group(1))
            base = f"http://127.0.0.1:{port}"

            browser = Browser(width=1000, height=700)
            browser.navigate(base + "/")
            wait_screen(browser, "Your name:")
            check("Harbour Lights doors" in screen_text(browser), "the greeting names the server")
            browser.type_text("Ann Lee")
            press(browser, "Enter", "Enter", 13, text="\r")
            wait_screen(browser, "Your choice:")
            text = screen_text(browser)
            check("Your name: Ann Lee" in text, "the name prompt did not echo the name:\n" + text)
            check("1  The bulletin" in text and "2  other" in text, "the menu:\n" + text)
            browser.type_text("1")
            wait_screen(browser, "The doors of the harbour.")
            wait_screen(browser, "Press any key to continue...")
            wait_log(log, 'start bulletin node 1 for "Ann Lee", pid')
            # The page's terminal answered the door's question where its
            # cursor is, as a PC terminal would: code page 437, found so.
            said = open(os.path.join(work, "state", "bulletin", "node1.out"), encoding="utf-8", errors="replace").read()
            check("Line: CP437 (detected)" in said, "the door did not find the page's terminal: " + said)
            # The box in its colours: code page 437's corner, bright yellow on blue.
            rows = [screen_row(browser, r) for r in range(25)]
            r = next((i for i, line in enumerate(rows) if "┌──┐ Harbour Lights" in line), None)
            check(r is not None, "the box is not drawn:\n" + "\n".join(rows))
            c = rows[r].index("┌")
            cell = browser.evaluate(f"Array.from(screen.cells.slice({(r * 80 + c) * 2}, {(r * 80 + c) * 2 + 2}))")
            check(cell == [0xDA, 0x1E], f"the corner's cell is {cell}, not [0xda, 0x1e]")

            # The wall on the door's data directory shows the node.
            env = dict(os.environ, MOLVAN=data)
            wall = subprocess.Popen([os.path.join(bin_dir, "molvan-wall"), "--listen", "127.0.0.1:0"], cwd=work,
                                    env=env, stdout=subprocess.PIPE, stderr=open(os.path.join(work, "wall.err"), "w"),
                                    text=True)
            ready, _, _ = select.select([wall.stdout], [], [], 20)
            check(ready, "molvan-wall printed nothing")
            link = None
            while link is None:
                line = wall.stdout.readline()
                check(line, "molvan-wall ended: " + open(os.path.join(work, "wall.err")).read())
                m = re.search(r"(http://\S+)", line)
                link = m and m.group(1)
            wall_browser = Browser(width=1000, height=700)
            wall_browser.navigate(link)
            wall_browser.wait_for("[...document.querySelectorAll('.node .name')].some(e => e.textContent === 'Ann Lee')",
                                  what="the wall showing the door server's node with its caller")
            wall_browser.close()
            wall_browser = None
            wall.terminate()
            wall.wait(10)
            wall = None

            if shot:
                browser.screenshot(shot)
            browser.type_text("x")
            wait_log(log, 'end bulletin node 1 for "Ann Lee": exit code 0')
            browser.wait_for("document.getElementById('state').textContent.includes('the door has ended')",
                             what="the page told the door has ended")

            # Refusals.
            try:
                websocket.create_connection(base.replace("http", "ws") + "/ws", origin="http://evil.example",
                                            timeout=5)
                raise AssertionError("another site's page opened a caller's line")
            except websocket.WebSocketBadStatusException as e:
                check(e.status_code == 403, f"another origin got {e.status_code}")
            for method, path, status in (("POST", "/", 405), ("GET", "/nothing", 404)):
                try:
                    urllib.request.urlopen(urllib.request.Request(base + path, method=method), timeout=5)
                    raise AssertionError(f"{method} {path} was served")
                except urllib.error.HTTPError as e:
                    check(e.code == status, f"{method} {path} got {e.code}")
            with urllib.request.urlopen(base + "/", timeout=5) as r:
                check("frame-ancestors 'none'" in r.headers.get("Content-Security-Policy", ""), "no CSP")
            print("doord browser: passed")
        finally:
            for b in (browser, wall_browser):
                if b:
                    b.close()
            if wall:
                wall.kill()
            server.terminate()
            server.wait(10)


if __name__ == "__main__":
    main()
