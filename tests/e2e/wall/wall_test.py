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
import socket
import struct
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
            time.sleep(0.3)
            check(pixel(browser, '.node[data-node="2"] canvas', 1, 1) == [0, 0, 170],
                  "the status line is not on the PC's blue")
            # Glyphs: the banner's double line (0xCD, ═) is drawn through the middle of its cell.
            row = page_row(browser, 2, 2)
            check(row[2:4] == "╔═", f"row 3 of node 2 is not the banner's frame: {row!r}")
            # Cells of 8 by 16 on a wall of a few nodes: a column through ═ meets its two lines.
            column = browser.evaluate(
                "(() => { const d = document.querySelector('.node[data-node=\"2\"] canvas').getContext('2d')"
                ".getImageData(5 * 8 + 4, 2 * 16, 1, 16).data; const lit = [];"
                "for (let y = 0; y < 16; y++) if (d[4 * y] + d[4 * y + 1] + d[4 * y + 2] > 0) lit.push(y);"
                "return lit; })()")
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
            browser.type_text("Hello from the wall")
            browser.key("Enter", "Enter", 13, text="\r")
            caller.wait_for("Hello from the wall")
            browser.key("F1", "F1", 112)  # the chat ends
            # Alt-0: the status page with the caller's password, masked on the wall.
            browser.key("0", "Digit0", 48, modifiers=ALT)
            wait_page_text(browser, 2, " Password:********")
            check(not page_has(browser, 2, "ANANSE"), "the caller's password reached the browser")
            # Alt-H: the caller is hung up, the node ends with 0 and goes grey.
            browser.key("h", "KeyH", 72, modifiers=ALT)
            deadline = time.time() + 20
            while not caller.hung_up and time.time() < deadline:
                time.sleep(0.05)
            check(caller.hung_up, "Alt-H did not hang the caller up")
            check(board.nodes[2].wait(20) == 0, "the node did not end with 0 after Alt-H")
            browser.wait_for("document.getElementById('screen').classList.contains('ended')",
                             what="the ended node shown grey")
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


def main():
    kind, bin_dir, src = sys.argv[1], sys.argv[2], sys.argv[3]
    shot = sys.argv[4] if len(sys.argv) > 4 else None
    start = time.time()
    {"browser": browser_test}[kind](bin_dir, src, shot)
    print(f"wall {kind}: passed in {time.time() - start:.1f} s")


if __name__ == "__main__":
    main()
