#!/usr/bin/env bash
# molvan-doord with Debian's own clients, as a board and a guest use it:
# the rlogin client (rsh-redone-client or rsh-client) in the role of a
# board's rlogin gate, with "[TAG]name" as the user and "xtrn=bulletin" as
# its terminal, and the telnet client as a guest who types a name and
# picks the door from the menu. Each runs in a terminal of its own (tmux),
# and the test reads what the caller sees: the example door's bulletin and
# its prompt, then the door's end, and the server's log lines.
set -euo pipefail
bin=$1
work=$(mktemp -d)
tsock="$work/tmux.sock"
server_pid=""
cleanup() {
  tmux -S "$tsock" kill-server 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  for s in $(tmux -S "$tsock" list-sessions -F '#S' 2>/dev/null); do
    echo "--- terminal $s:"
    tmux -S "$tsock" capture-pane -p -t "$s"
  done
  echo "--- the server's log:"
  cat "$work/doord.log" "$work/doord.err" 2>/dev/null || true
  exit 1
}
screen_of() { tmux -S "$tsock" capture-pane -p -t "$1"; }
wait_screen() {  # session text [seconds]
  for _ in $(seq 1 $((${3:-15} * 10))); do
    screen_of "$1" | grep -qF -- "$2" && return 0
    sleep 0.1
  done
  fail "terminal $1 never showed: $2"
}
wait_log() {
  for _ in $(seq 1 150); do
    grep -qF -- "$1" "$work/doord.log" 2>/dev/null && return 0
    sleep 0.1
  done
  fail "the log never said: $1"
}

mkdir -p "$work/bulletin"
printf 'Welcome to the Harbour Lights doors!\r\n' >"$work/bulletin/BULLETIN.ANS"
cat >"$work/doord.toml" <<EOF
name = "Harbour Lights doors"
state = "$work/state"
log = "$work/doord.log"
[[listen]]
kind = "rlogin"
port = 0
[[listen]]
kind = "telnet"
port = 0
[[board]]
tag = "HARBOUR"
allow = ["127.0.0.1"]
[[door]]
name = "bulletin"
title = "The bulletin"
command = ["$bin/bulletin", "-D", "{dropfile}", "-W", "{wiring}"]
nodes = 2
directory = "$work/bulletin"
[[door]]
name = "other"
command = ["$bin/bulletin", "-D", "{dropfile}", "-W", "{wiring}"]
nodes = 1
first_node = 3
directory = "$work/bulletin"
EOF
"$bin/molvan-doord" --config "$work/doord.toml" 2>"$work/doord.err" &
server_pid=$!
wait_log " serves "
rlogin_port=$(sed -n 's/.*listening: rlogin on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/doord.log")
telnet_port=$(sed -n 's/.*listening: telnet on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/doord.log")

tmux -S "$tsock" -f /dev/null new-session -d -x 80 -y 25 -s keep "sleep 600"

# A board's rlogin gate: the client binds a reserved port, so only root
# can play it.
rlogin=$(command -v rsh-redone-rlogin || command -v netkit-rlogin || command -v rlogin || true)
if [ -n "$rlogin" ] && [ "$(id -u)" -eq 0 ]; then
  tmux -S "$tsock" new-session -d -x 80 -y 25 -s rlogin \
    "env TERM=xtrn=bulletin $rlogin -p $rlogin_port -l '[HARBOUR]Ann Lee' 127.0.0.1; sleep 600"
  wait_screen rlogin "Welcome to the Harbour Lights doors!"
  wait_screen rlogin "Press any key to continue..."
  wait_log '[HARBOUR] "Ann Lee", terminal "xtrn=bulletin/'
  wait_log 'start bulletin node 1 for "Ann Lee" of [HARBOUR]'
  # The door's line is raw over rlogin: none of telnet's bytes on screen.
  if screen_of rlogin | grep -q 'ÿ'; then fail "telnet negotiation reached the rlogin caller"; fi
  tmux -S "$tsock" send-keys -t rlogin x
  wait_log 'end bulletin node 1 for "Ann Lee": exit code 0'
  grep -q 'DOOR32.SYS' "$work/state/bulletin/node1.out" 2>/dev/null &&
    fail "the door complained of its drop file: $(cat "$work/state/bulletin/node1.out")"
  echo "rlogin: $rlogin reached the door as [HARBOUR]Ann Lee"
else
  echo "rlogin: skipped (no rlogin client, or not root for its reserved port)"
fi

# A guest over telnet: a name, the menu, the door.
tmux -S "$tsock" new-session -d -x 80 -y 25 -s telnet "telnet 127.0.0.1 $telnet_port; sleep 600"
wait_screen telnet "Your name:"
tmux -S "$tsock" send-keys -t telnet "Bob Guest" Enter
wait_screen telnet "Your choice:"
screen_of telnet | grep -q "1  The bulletin" || fail "the menu does not list the bulletin"
tmux -S "$tsock" send-keys -t telnet 1 Enter
wait_screen telnet "Welcome to the Harbour Lights doors!"
wait_screen telnet "Press any key to continue..."
wait_log 'start bulletin node 1 for "Bob Guest", pid'
tmux -S "$tsock" send-keys -t telnet x Enter
wait_log 'end bulletin node 1 for "Bob Guest": exit code 0'
wait_screen telnet "Connection closed by foreign host."
echo "telnet: the guest reached the door from the menu"
