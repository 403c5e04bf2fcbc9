#!/usr/bin/env bash
# The door on a real terminal (tmux, 80x25), as the sysop sees it: the
# status line and the coloured table while it runs, and what the kit wrote
# last still readable after the program has ended.
set -euo pipefail
bin=$1
src=$2
work=$(mktemp -d)
runs=0
trap 'for s in "$work"/tmux.*; do tmux -S "$s" kill-server 2>/dev/null || true; done; rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; echo "--- screen:"; cat "$work/screen" 2>/dev/null; exit 1; }

"$bin/mkboard" "$src/tools/sample/board.json" "$work/board" >/dev/null

# Runs a command in a fresh 80x25 tmux pane that stays after it ends, waits
# for it to end, and leaves the screen (with colours) in $work/screen.
run_in_terminal() {
  # A server of its own for each run: a new session right after a
  # kill-server on the same socket can find the old server still going.
  runs=$((runs + 1))
  sock="$work/tmux.$runs"
  tmux -S "$sock" -f /dev/null new-session -d -x 80 -y 25 -s door "sleep 0.2; $1; echo EXIT=\$?; sleep 30"
  for _ in $(seq 1 100); do
    tmux -S "$sock" capture-pane -p -t door > "$work/plain"
    grep -q '^EXIT=' "$work/plain" && break
    sleep 0.1
  done
  tmux -S "$sock" capture-pane -p -e -t door > "$work/screen"
}

cd "$work/board"
env_board="MOLVAN='C:\\BBS' MOLVAN_DRIVE_C='$work/board' TERM=xterm-256color"
run_in_terminal "cd '$work/board' && env $env_board '$bin/topwriters' 1 15"
grep -q '^EXIT=0' "$work/plain" || fail "the door did not end with exit code 0"
head -1 "$work/plain" | grep -q ' User:' || fail "row 1 is not the status line"
sed -n 2p "$work/plain" | grep -q 'Location:' || fail "row 2 is not the status page"
grep -q 'The Top 15 Best Message Writers!' "$work/plain" || fail "no title"
grep -q 'Total Messages Posted:' "$work/plain" || fail "no totals line"
grep -q 'N#  User' "$work/plain" || fail "no column header"
# The table is in colour: SGR sequences on the title row.
grep 'Best Message Writers' "$work/screen" > "$work/title" || true
grep -q $'\e\\[' "$work/title" || fail "the title has no colour"

# A start-up error stays readable after the program has ended.
run_in_terminal "cd '$work/board' && env -u MOLVAN MOLVAN_DRIVE_C='$work/board' TERM=xterm-256color '$bin/topwriters' 1"
grep -q '^EXIT=1' "$work/plain" || fail "the start-up error did not end with exit code 1"
grep -q 'Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)' "$work/plain" || fail "the error message is gone"
grep -q 'MOLVAN UART doorkit Version 1.1' "$work/plain" || fail "the banner is gone"
echo "terminal: all checks passed"
