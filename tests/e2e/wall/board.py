"""A board for the wall's tests: the sample board with as many nodes as a
test needs, the example door running on them (headless, each with its
console socket), telnet callers that the doors dial, and molvan-wall."""
import copy
import json
import os
import re
import select
import socket
import subprocess
import threading
import time

IAC = 255


class TelnetCaller:
    """Listens on loopback; the door dials it. Keeps what the door sends as
    text (telnet commands taken out, code page 437 read as such)."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(1)
        self.port = self.listener.getsockname()[1]
        self.conn = None
        self.raw = bytearray()
        self.hung_up = False
        self.lock = threading.Lock()
        threading.Thread(target=self._run, daemon=True).start()

    def wiring(self):
        return f"connect:127.0.0.1:{self.port}"

    def _run(self):
        self.listener.settimeout(60)
        try:
            self.conn, _ = self.listener.accept()
        except OSError:
            return
        while True:
            try:
                data = self.conn.recv(65536)
            except OSError:
                data = b""
            if not data:
                self.hung_up = True
                return
            with self.lock:
                self.raw += data

    def text(self):
        with self.lock:
            data = bytes(self.raw)
        out, i = bytearray(), 0
        while i < len(data):
            b = data[i]
            if b == IAC and i + 1 < len(data):
                cmd = data[i + 1]
                if cmd == IAC:
                    out.append(IAC)
                    i += 2
                elif cmd in (251, 252, 253, 254):
                    i += 3
                elif cmd == 250:
                    end = data.find(bytes([IAC, 240]), i)
                    i = len(data) if end < 0 else end + 2
                else:
                    i += 2
                continue
            out.append(b)
            i += 1
        return re.sub(r"\x1b\[[0-9;?]*[A-Za-z]", "", out.decode("cp437"))

    def wait_for(self, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if text in self.text():
                return True
            time.sleep(0.05)
        raise AssertionError(f"the caller never saw {text!r}; the caller has:\n{self.text()[-1500:]}")

    def send(self, data):
        self.conn.sendall(data)

    def close(self):
        for s in (self.conn, self.listener):
            try:
                s and s.close()
            except OSError:
                pass


NAMES = ["Ingrid Solberg", "José Alvarez", "Zoë Brandt", "Mårten Ek", "Chloé Dubois", "Jürgen Weiß"]


class Board:
    def __init__(self, bin_dir, src_dir, work, nodes=4, local_nodes=(1,)):
        self.bin, self.work = os.path.abspath(bin_dir), work
        self.dir = os.path.join(work, "board")
        desc = json.load(open(os.path.join(src_dir, "tools/sample/board.json")))
        local, remote = desc["nodes"][0], desc["nodes"][1]
        made = []
        for n in range(1, nodes + 1):
            node = copy.deepcopy(local if n in local_nodes else remote)
            node["node"] = n
            node["drop"]["DropNode"] = n
            if n > 2:
                node["drop"]["UserName"] = f"{NAMES[n % len(NAMES)]} {n}"
            made.append(node)
        desc["nodes"] = made
        path = os.path.join(work, "board.json")
        json.dump(desc, open(path, "w"))
        subprocess.run([os.path.join(bin_dir, "mkboard"), path, self.dir], check=True, stdout=subprocess.DEVNULL)
        self.home = os.path.join(self.dir, "BBS")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("MOLVAN")}
        self.env.update({"MOLVAN": "C:\\BBS", "MOLVAN_DRIVE_C": self.dir})
        self.nodes = {}
        self.callers = {}
        self.wall = None

    def socket_path(self, n):
        return os.path.join(self.home, f"NODE{n}.SCREEN")

    def start_node(self, n, caller=True):
        env = dict(self.env)
        if caller:
            self.callers[n] = TelnetCaller()
            env["MOLVAN_COM1"] = self.callers[n].wiring()
        self.nodes[n] = subprocess.Popen([os.path.join(self.bin, "bulletin"), str(n), "0"], cwd=self.dir, env=env,
                                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                         stderr=open(os.path.join(self.work, f"node{n}.err"), "w"))

    def wait_sockets(self, numbers, timeout=60):
        deadline = time.time() + timeout
        for n in numbers:
            while not os.path.exists(self.socket_path(n)):
                if time.time() > deadline or self.nodes[n].poll() is not None:
                    err = open(os.path.join(self.work, f"node{n}.err")).read()
                    raise AssertionError(f"node {n} made no console socket: {err}")
                time.sleep(0.05)

    def start_wall(self, *args):
        """Starts molvan-wall; the one-time link it printed is self.link."""
        self.wall = subprocess.Popen([os.path.join(self.bin, "molvan-wall"), "--listen", "127.0.0.1:0", *args],
                                     cwd=self.dir, env=self.env, stdout=subprocess.PIPE,
                                     stderr=open(os.path.join(self.work, "wall.err"), "w"), text=True)
        ready, _, _ = select.select([self.wall.stdout], [], [], 20)
        assert ready, "molvan-wall printed no address"
        link = None
        while link is None:
            line = self.wall.stdout.readline()
            assert line, "molvan-wall ended: " + open(os.path.join(self.work, "wall.err")).read()
            m = re.search(r"(http://\S+)", line)
            link = m and m.group(1)
        self.link = link
        self.base = link.split("/#")[0]
        return link

    def run_wall(self, *args, timeout=20):
        """molvan-wall run to its end (--link, say): (exit code, stdout, stderr)."""
        r = subprocess.run([os.path.join(self.bin, "molvan-wall"), *args], cwd=self.dir, env=self.env,
                           capture_output=True, text=True, timeout=timeout)
        return r.returncode, r.stdout, r.stderr

    def new_link(self, watch=False):
        """A new one-time link from the running wall (molvan-wall --link)."""
        code, out, err = self.run_wall("--link", *(["--watch"] if watch else []))
        assert code == 0, f"molvan-wall --link failed ({code}): {err}"
        m = re.search(r"(http://\S+)", out)
        assert m, f"molvan-wall --link printed no address: {out}"
        return m.group(1)

    @staticmethod
    def secret(link):
        return link.split("#link=")[1]

    def stop_wall(self):
        if self.wall and self.wall.poll() is None:
            self.wall.terminate()
            self.wall.wait(10)

    def close(self):
        if self.wall and self.wall.poll() is not None and self.wall.returncode != 0:
            print(f"molvan-wall ended with {self.wall.returncode}:\n" +
                  open(os.path.join(self.work, "wall.err")).read()[-4000:])
        self.stop_wall()
        for p in self.nodes.values():
            if p.poll() is None:
                p.terminate()
        for p in self.nodes.values():
            try:
                p.wait(10)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
        for c in self.callers.values():
            c.close()
