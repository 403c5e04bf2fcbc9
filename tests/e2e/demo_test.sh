#!/usr/bin/env bash
# scripts/demo as the README uses it: each example writes the sample board
# afresh before it runs, so a board left from hours ago (its callers' start
# time long past) does not end the session at once with "Usertime
# expired". The local session; node 2 for a caller over telnet, over a
# socket that socat passes on and on standard input and output; and the
# example doors on node 2.
set -euo pipefail
bin=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

free_port() {
  /usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# A board written two hours ago: its drop files started their callers then.
stale_board() {
  rm -rf "$work/board"
  sed "s/\"StartTime\": \"now\"/\"StartTime\": \"$(date -d '-2 hours' +%H:%M:%S)\"/" \
    "$src/tools/sample/board.json" >"$work/stale.json"
  "$bin/mkboard" "$work/stale.json" "$work/board" >/dev/null
}

demo() {
  MOLVAN_DEMO_BIN="$bin" MOLVAN_DEMO_BOARD="$work/board" MOLVAN_CONSOLE=none "$src/scripts/demo" "$@"
}

# The local session on node 1.
stale_board
code=0
demo local 5 </dev/null >/dev/null 2>"$work/local.err" || code=$?
[ "$code" = 0 ] || fail "scripts/demo local ended with $code: $(cat "$work/local.err")"

# The caller: connects (the door may still be starting), types the keys,
# and reads until the door hangs up.
cat >"$work/caller.py" <<'PY'
import socket, sys, time
port, keys = int(sys.argv[1]), sys.argv[2].encode().decode("unicode_escape").encode("latin-1")
for _ in range(100):
    try:
        s = socket.create_connection(("127.0.0.1", port))
        break
    except OSError:
        time.sleep(0.1)
else:
    sys.exit("no connection")
s.settimeout(30)
s.sendall(keys)
out = b""
while True:
    d = s.recv(65536)
    if not d:
        break
    out += d
sys.stdout.buffer.write(out)
PY

# Node 2 with one caller: example, the caller's keys, what the caller must
# see. The example door waits at its prompts, where the caller's time is
# checked: on the stale board it ended at once with "Usertime expired".
while read -r example keys expected; do
  stale_board
  port=$(free_port)
  MOLVAN_DEMO_PORT=$port demo "$example" 5 </dev/null >"$work/door.out" 2>"$work/door.err" &
  door=$!
  [ "$keys" = - ] && keys=""
  /usr/bin/python3 "$work/caller.py" "$port" "$keys" >"$work/caller" 2>"$work/caller.err" ||
    fail "$example: the caller could not connect or read: $(cat "$work/caller.err")"
  code=0
  wait "$door" || code=$?
  [ "$code" = 0 ] || fail "$example: scripts/demo ended with $code: $(cat "$work/door.err")"
  grep -aq "$expected" "$work/caller" || fail "$example: the caller did not get \"$expected\""
  grep -aq 'time for today is used up' "$work/caller" && fail "$example: the caller's time had expired"
  grep -q 'Usertime expired' "$work/board/BBS/CAPTURE/LOG2.TXT" 2>/dev/null && fail "$example: Usertime expired"
done <<'CASES'
telnet - Total.Messages.Posted
socket - Total.Messages.Posted
stdio - Total.Messages.Posted
bulletin NS\r\n\r\n BULLETIN.#5
oneliners yWritten.from.the.demo\r\r Written.from.the.demo
CASES

# An unknown example is refused, and nothing is run.
code=0
demo nosuch >/dev/null 2>"$work/err" || code=$?
[ "$code" = 2 ] || fail "an unknown example ended with $code"
grep -q 'no example "nosuch"' "$work/err" || fail "no message for an unknown example: $(cat "$work/err")"
echo "demo: all checks passed"
