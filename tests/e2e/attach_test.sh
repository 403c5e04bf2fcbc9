#!/usr/bin/env bash
# The sysop attached to a headless node, as a person does it: the example
# door on node 2 of the sample board with a caller on its serial port
# (wired to stdio), and molvan-console in tmux terminals. Checks what the
# sysop sees, that the sysop's keys work from there (line chat reaching the
# caller, hang-up, exit to the board), detach and attach again, several
# watchers at once, the node's exit code passed on, and a stranger refused.
set -euo pipefail
bin=$1
src=$2
work=$(mktemp -d)
tsock="$work/tmux.sock"
node_pid=""
cleanup() {
  tmux -S "$work/tmux.sock" kill-server 2>/dev/null || true
  tmux -S "$work/tmux2.sock" kill-server 2>/dev/null || true
  [ -n "$node_pid" ] && kill "$node_pid" 2>/dev/null || true
  exec 3>&- 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for s in $(tmux -S "$tsock" list-sessions -F '#S' 2>/dev/null); do
    echo "--- terminal $s:"
    tmux -S "$tsock" capture-pane -p -t "$s"
  done
  echo "--- node's standard error:"
  cat "$work/node.err" 2>/dev/null || true
  exit 1
}

"$bin/mkboard" "$src/tools/sample/board.json" "$work/board" >/dev/null
home="$work/board/BBS"
sock="$home/NODE2.SCREEN"
client_env="MOLVAN='C:\\BBS' MOLVAN_DRIVE_C='$work/board' TERM=xterm-256color"

# The node: the example door for a caller on stdio (a pipe that stays open
# while fd 3 holds it), headless, its console on the default socket.
start_node() {
  rm -f "$work/caller.in" "$work/caller.out"
  mkfifo "$work/caller.in"
  exec 3<>"$work/caller.in"
  (cd "$work/board" && exec env -u MOLVAN_CONSOLE -u MOLVAN_CONSOLE_SOCKET MOLVAN='C:\BBS' \
     MOLVAN_DRIVE_C="$work/board" MOLVAN_COM1=stdio "$bin/bulletin" 2 0 \
     <"$work/caller.in" >"$work/caller.out" 2>"$work/node.err") &
  node_pid=$!
  for _ in $(seq 1 100); do
    [ -S "$sock" ] && return 0
    sleep 0.1
  done
  fail "the node made no socket at $sock"
}

# Waits for the node to end; its exit code in $node_code.
wait_node() {
  node_code=0
  { wait "$node_pid"; } 2>/dev/null || node_code=$?
  node_pid=""
  exec 3>&-
}

# A terminal running the client; it stays after the client ends, with
# EXIT=<code> below the client's last picture.
attach() {  # name target
  tmux -S "$tsock" -f /dev/null new-session -d -x 80 -y 25 -s "$1" \
    "cd '$work' && env $client_env '$bin/molvan-console' '$2'; echo EXIT=\$?; sleep 120"
}
screen() { tmux -S "$tsock" capture-pane -p -t "$1"; }
keys() { tmux -S "$tsock" send-keys -t "$@"; }
# Waits until the terminal shows the pattern (grep -E).
expect_screen() {  # name pattern what
  for _ in $(seq 1 100); do
    screen "$1" | grep -qE "$2" && return 0
    sleep 0.1
  done
  fail "$3"
}

start_node
[ "$(stat -c %a "$sock")" = 600 ] || fail "the socket is not for its owner only: $(stat -c %a "$sock")"

# The sysop attaches by node number: the status line and the door's output.
attach a 2
expect_screen a '^ User:' "no status line on the attached terminal"
expect_screen a 'BULLETIN #1' "no bulletin on the attached terminal"
screen a | sed -n 2p | grep -q 'Location:' || fail "row 2 is not the status page"
# A second watcher, by socket path, sees the same screen.
attach b "$sock"
expect_screen b '^ User:' "the second watcher sees no status line"
expect_screen b 'More\?' "the second watcher does not see the page-end prompt"

# Detach: the client ends with 0, the node runs on, the other watcher too.
keys a C-]
expect_screen a '^EXIT=0' "detaching did not end the client with 0"
screen a | grep -q 'detached' || fail "no word of the detach"
kill -0 "$node_pid" 2>/dev/null || fail "the node ended when the sysop detached"
[ -S "$sock" ] || fail "the socket went with the detach"
# Attach again mid-session: the whole screen comes back at once.
tmux -S "$tsock" kill-session -t a
attach a 2
expect_screen a '^ User:' "re-attached: no status line"
expect_screen a 'More\?' "re-attached: no prompt"

# A stranger is kept out: first by the socket's mode, and where that has
# been opened up, by the node's own check of who connects.
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  chmod 755 "$work"
  stranger="setpriv --reuid=65534 --regid=65534 --clear-groups"
  if $stranger test -x "$bin/molvan-console"; then
    code=0
    out=$($stranger "$bin/molvan-console" "$sock" 2>&1 </dev/null) || code=$?
    [ "$code" = 255 ] || fail "a stranger's client ended with $code, not 255: $out"
    echo "$out" | grep -q 'Permission denied' || fail "the socket's mode did not keep the stranger out: $out"
    chmod 666 "$sock"
    code=0
    out=$($stranger "$bin/molvan-console" "$sock" 2>&1 </dev/null) || code=$?
    chmod 600 "$sock"
    [ "$code" = 255 ] || fail "a stranger's client ended with $code, not 255: $out"
    echo "$out" | grep -q 'refused: this console belongs to another user' || fail "the stranger was not refused: $out"
    kill -0 "$node_pid" 2>/dev/null || fail "the node ended after refusing a stranger"
  else
    echo "attach: stranger checks skipped (user 65534 cannot run $bin/molvan-console)"
  fi
else
  echo "attach: stranger checks skipped (needs root and setpriv)"
fi

# On to the pause prompt; there Alt-H from the attached terminal hangs the
# caller up: the node ends with 0, and so does every client, the closing
# lines on their screens.
keys a N S Enter
expect_screen b 'Press any key' "the door did not go on to its pause prompt"
keys a M-h
expect_screen a '^EXIT=0' "Alt-H did not end the client with 0"
expect_screen b '^EXIT=0' "the second watcher did not end with the node's code"
screen a | grep -q 'Sysop hangup' || fail "the closing lines are not on the attached terminal"
wait_node
[ "$node_code" = 0 ] || fail "the node ended with $node_code after Alt-H"
[ ! -e "$sock" ] || fail "the socket stays after the node ended"

# A second session: the line chat, then Alt-X, which sends the caller back
# to the board: the client ends with 100, as the node.
# (A tmux server of its own: a new session right after kill-server can
# meet the old server still going down.)
tmux -S "$tsock" kill-server
tsock="$work/tmux2.sock"
start_node
attach c 2
expect_screen c 'More\?' "second node: nothing on the attached terminal"
# Keys from the attached terminal are the sysop's: F1 at the page-end
# prompt starts a line chat, what the sysop types reaches the caller, and
# F1 ends it.
keys c F1
expect_screen c 'has started a chat' "F1 did not start a line chat"
keys c 'Hello from the sysop' Enter
# The caller gets each chat character in the sysop's colour: read it plain.
caller_text() { sed 's/\x1b\[[0-9;]*m//g' "$work/caller.out"; }
for _ in $(seq 1 50); do
  caller_text | grep -aq 'Hello from the sysop' && break
  sleep 0.1
done
caller_text | grep -aq 'Hello from the sysop' || fail "the chat text did not reach the caller"
expect_screen c 'Hello from the sysop' "the chat text is not on the sysop's screen"
keys c F1

# Alt-X sends the caller back to the board.
keys c M-x
expect_screen c '^EXIT=100' "Alt-X did not end the client with the node's 100"
wait_node
[ "$node_code" = 100 ] || fail "the node ended with $node_code after Alt-X"

# Node 1, a local session, with its console named elsewhere: served there
# only, and the sysop's keys (piped) take the door through to its end.
local_node() {  # extra environment...
  (cd "$work/board" && ulimit -c 0 && exec env -u MOLVAN_CONSOLE -u MOLVAN_CONSOLE_SOCKET MOLVAN='C:\BBS' \
     MOLVAN_DRIVE_C="$work/board" "$@" "$bin/bulletin" 1 0 </dev/null >/dev/null 2>"$work/node.err") &
  node_pid=$!
}
local_node MOLVAN_CONSOLE="socket:$work/alt.sock"
for _ in $(seq 1 100); do
  [ -S "$work/alt.sock" ] && break
  sleep 0.1
done
[ -S "$work/alt.sock" ] || fail "no socket where MOLVAN_CONSOLE names it"
[ ! -e "$home/NODE1.SCREEN" ] || fail "a named socket, and still one in the board's home"
code=0
printf 'NS\r\r' | env $client_env timeout 30 "$bin/molvan-console" "$work/alt.sock" >"$work/piped" 2>&1 || code=$?
[ "$code" = 0 ] || fail "the piped client ended with $code: $(tail -c 300 "$work/piped")"
wait_node
[ "$node_code" = 0 ] || fail "node 1 ended with $node_code"

# A node killed by a signal (one that it cannot take as a request to end
# in order) takes its socket file with it, and its client says that it
# lost the node.
local_node
for _ in $(seq 1 100); do
  [ -S "$home/NODE1.SCREEN" ] && break
  sleep 0.1
done
attach k 1
expect_screen k 'More\?' "node 1: nothing on the attached terminal"
kill -QUIT "$node_pid"
expect_screen k '^EXIT=255' "the client of a killed node did not end with 255"
screen k | grep -q 'lost the node' || fail "the client did not say it lost the node"
wait_node
[ ! -e "$home/NODE1.SCREEN" ] || fail "the killed node left its socket file"

# Without the socket.
local_node MOLVAN_CONSOLE_SOCKET=off
sleep 0.5
kill -0 "$node_pid" 2>/dev/null || fail "node 1 without a socket did not run"
[ ! -e "$home/NODE1.SCREEN" ] || fail "MOLVAN_CONSOLE_SOCKET=off and still a socket"
kill -TERM "$node_pid"
wait_node

# A node on the sysop's own terminal serves the socket too: the local
# terminal and an attached one show the same screen, and keys from either
# drive the door.
tmux -S "$tsock" -f /dev/null new-session -d -x 80 -y 25 -s local \
  "cd '$work/board' && env -u MOLVAN_CONSOLE -u MOLVAN_CONSOLE_SOCKET $client_env '$bin/bulletin' 1 0; echo EXIT=\$?; sleep 120"
for _ in $(seq 1 100); do
  [ -S "$home/NODE1.SCREEN" ] && break
  sleep 0.1
done
expect_screen local '^ User:' "the local terminal shows no status line"
attach r 1
expect_screen r '^ User:' "attached to a node on a terminal: no status line"
expect_screen r 'More\?' "attached to a node on a terminal: no prompt"
keys r N S Enter
expect_screen local 'Press any key' "keys from the attached terminal did not reach the node"
expect_screen r 'Press any key' "the attached terminal does not follow the node"
keys local Enter
expect_screen local '^EXIT=0' "the node on the terminal did not end with 0"
expect_screen r '^EXIT=0' "the attached client did not end with the node's 0"
echo "attach: all checks passed"
