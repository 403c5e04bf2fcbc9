#!/usr/bin/env bash
# The Debian package as a sysop gets it: made with CPack from this build,
# installed with dpkg -i on this system, its files, user, configuration and
# man pages in place, its systemd unit verified where systemd-analyze is
# there, the unit's own ExecStart command run as the unit's user (systemd
# need not run here), a caller over rlogin in the installed example door,
# and the package purged again. It installs into the system, so it runs
# only as root (as in CI), and one at a time on a machine; elsewhere it is
# skipped (exit code 77).
set -euo pipefail
build=$1
if [ "$(id -u)" -ne 0 ]; then echo "skipped: installing a package needs root"; exit 77; fi
for tool in dpkg cpack setpriv python3; do
  command -v "$tool" >/dev/null || { echo "skipped: no $tool"; exit 77; }
done
work=$(mktemp -d)
server_pid=""
installed=""
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  [ -n "$installed" ] && dpkg --purge molvan-doorkit >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$work/server.err" 2>/dev/null || true
  exit 1
}

(cd "$work" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1) ||
  { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/molvan-doorkit_*.deb)
contents=$(dpkg-deb -c "$deb")
for f in usr/bin/molvan-doord usr/bin/molvan-wall usr/bin/molvan-console usr/bin/bulletin usr/bin/topwriters \
         usr/bin/mkboard usr/lib/systemd/system/molvan-doord.service usr/share/molvan-doorkit/molvan-doord.toml \
         usr/share/doc/molvan-doorkit/examples/molvan-doord.toml usr/share/man/man8/molvan-doord.8.gz \
         usr/share/man/man5/molvan-doord.toml.5.gz usr/share/man/man1/molvan-wall.1.gz \
         usr/share/man/man1/molvan-console.1.gz usr/share/man/man1/bulletin.1.gz \
         usr/share/man/man1/topwriters.1.gz usr/share/man/man1/mkboard.1.gz usr/share/man/man1/oneliners.1.gz \
         usr/bin/oneliners usr/lib/libmolvandoorkit.a; do
  echo "$contents" | grep -q " \./$f\$" || fail "the package lacks $f"
done

# One installation at a time on this machine; a system where the package is
# already installed is no fresh one.
exec 9>/tmp/molvan-doorkit-package-test.lock
flock 9
if dpkg -s molvan-doorkit >/dev/null 2>&1; then echo "skipped: molvan-doorkit is installed here already"; exit 77; fi
installed=yes
dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }

getent passwd molvan-doord >/dev/null || fail "no user molvan-doord"
[ "$(stat -c '%U:%G %a' /etc/molvan-doord.toml)" = "root:molvan-doord 640" ] ||
  fail "/etc/molvan-doord.toml is $(stat -c '%U:%G %a' /etc/molvan-doord.toml)"
[ "$(stat -c '%U' /var/lib/molvan-doord)" = molvan-doord ] || fail "the state directory is not the server's"
molvan-doord --check --config /etc/molvan-doord.toml >"$work/check.txt" || fail "the installed configuration: $(cat "$work/check.txt")"
for page in molvan-doord.8 molvan-doord.toml.5 molvan-wall.1 molvan-console.1 bulletin.1 oneliners.1 topwriters.1 mkboard.1; do
  zcat "/usr/share/man/man${page##*.}/$page.gz" | grep -q '^\.TH ' || fail "man page $page"
done

unit=/usr/lib/systemd/system/molvan-doord.service
if command -v systemd-analyze >/dev/null; then
  systemd-analyze verify "$unit" >"$work/verify.log" 2>&1 || { cat "$work/verify.log"; fail "systemd-analyze verify"; }
fi
exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
user=$(sed -n 's/^User=//p' "$unit")
[ "$exec_start" = "/usr/bin/molvan-doord --config /etc/molvan-doord.toml" ] || fail "ExecStart is $exec_start"

# The unit's command as the unit runs it, on ports the kernel picks.
sed -i 's/^port = .*/port = 0/' /etc/molvan-doord.toml
# shellcheck disable=SC2086
setpriv --reuid="$user" --regid="$user" --init-groups $exec_start 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 1 100); do grep -q " serves " "$work/server.err" && break; sleep 0.1; done
grep -q " serves " "$work/server.err" || fail "the service did not start"
port=$(sed -n 's/.*listening: rlogin on 127.0.0.1 port \([0-9]*\).*/\1/p' "$work/server.err")
python3 - "$port" <<'EOF' || fail "no caller reached the installed door"
import socket, sys, time
s = socket.create_connection(("127.0.0.1", int(sys.argv[1])), timeout=20)
s.sendall(b"\0root\0Ann Lee\0xtrn=bulletin/38400\0")
got = b""
while b"Press any key" not in got:
    chunk = s.recv(4096)
    if not chunk:
        sys.exit("hung up: %r" % got)
    got += chunk
s.sendall(b"x")
while s.recv(4096):
    pass
EOF
for _ in $(seq 1 100); do grep -q 'end bulletin node 1 for "Ann Lee": exit code 0' "$work/server.err" && break; sleep 0.1; done
grep -q 'end bulletin node 1 for "Ann Lee": exit code 0' "$work/server.err" || fail "the door's end was not logged"
kill "$server_pid"
wait "$server_pid" || true
server_pid=""

dpkg --purge molvan-doorkit >"$work/purge.log" 2>&1 || { cat "$work/purge.log"; fail "dpkg --purge"; }
installed=""
[ ! -e /usr/bin/molvan-doord ] || fail "purged, but /usr/bin/molvan-doord is there"
[ ! -e /etc/molvan-doord.toml ] || fail "purged, but the configuration is there"
! getent passwd molvan-doord >/dev/null || fail "purged, but the user is there"
echo "package: installed, served a caller as the unit would, and purged"
