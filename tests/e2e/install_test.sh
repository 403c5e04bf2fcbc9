#!/usr/bin/env bash
# The kit as a door author gets it: installed into a fresh prefix, both
# example doors built out of the kit's tree against the installed package
# (CMake's find_package, and pkg-config) under -Wall -Wextra -Wshadow
# -Werror, a test board written with the installed board tool from the
# installed sample board, and the doors run on it with the installed
# molvan-console as the sysop's keyboard.
set -euo pipefail
build=$1
src=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix="$work/prefix"
strict=(-Wall -Wextra -Wshadow -Werror)

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
inc="$prefix/include/molvandoorkit"
for f in lib/libmolvandoorkit.a include/molvandoorkit/molvan/door.h include/molvandoorkit/molvan/kit.h \
         lib/cmake/MolvanDoorKit/MolvanDoorKitConfig.cmake lib/cmake/MolvanDoorKit/MolvanDoorKitConfigVersion.cmake \
         lib/pkgconfig/molvandoorkit.pc bin/molvan-console bin/bulletin bin/oneliners bin/mkboard \
         share/molvandoorkit/sample/board.json; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# Only the public headers: molvan/door.h, molvan/kit.h and what they
# include. Neither the kit's inside nor the PC's (the line's transports
# with libtelnet, the PC's own start and exit), nor the tests' headers.
for f in pc/line/internal.h pc/line/line.h pc/front/front.h pc/dos/system.h; do
  [ ! -e "$inc/$f" ] || fail "an internal header was installed: $f"
done
if find "$inc" -name '*_fixture.h' -o -name 'test_*.h' -o -name '*_test.h' | grep -q .; then
  fail "test headers were installed"
fi
# The facade reaches nothing of the kit: it includes no header of the
# tree, only the C++ standard library and {fmt}.
if grep -Eq '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$inc/molvan/door.h"; then
  fail "molvan/door.h includes a header of the kit: $(grep -E '#[[:space:]]*include[[:space:]]*"' "$inc/molvan/door.h")"
fi
# Each installed header stands on its own: what it includes in quotes is
# installed too, and in angle brackets only the C++ standard library and
# {fmt} (no other third-party header such as libtelnet's).
while IFS= read -r header; do
  rel=${header#"$inc/"}
  while IFS= read -r included; do
    [ -e "$inc/$included" ] || fail "$rel includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
  if grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$header" | grep -Evq '<([a-z_]+|fmt/[a-z]+\.h)>'; then
    fail "$rel includes a header from outside the C++ standard library and {fmt}"
  fi
  echo "#include \"$rel\"" | "$cxx" -std=c++20 -fsyntax-only -I"$inc" -x c++ - 2>"$work/alone.log" ||
    { cat "$work/alone.log"; fail "$rel does not compile on its own"; }
done < <(find "$inc" -name '*.h')

# The example doors are a door author's sources: oneliners includes
# molvan/door.h alone of the kit's headers, bulletin molvan/kit.h; both use
# the kit's names from namespace molvan, start with DoorStart and end with
# DoorEnd, and never call the PC themselves.
for door in bulletin:molvan/kit.h oneliners:molvan/door.h; do
  name=${door%%:*}
  header=${door#*:}
  main="$src/examples/$name/main.cc"
  includes=$(grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$main")
  [ "$includes" = "#include \"$header\"" ] || fail "$name includes more than $header: $includes"
  grep -qx 'using namespace molvan;' "$main" || fail "$name does not use namespace molvan"
  grep -q 'DoorStart(argc, argv);' "$main" || fail "$name does not start with DoorStart"
  grep -q 'DoorEnd();' "$main" || fail "$name does not end with DoorEnd"
  if grep -q 'pc::' "$main"; then fail "$name calls the PC itself"; fi
done
if grep -Eq 'Root|NodeConfig|DropInfo|Text\(' "$src/examples/oneliners/main.cc"; then
  fail "oneliners reaches the kit's records"
fi

# With CMake, as examples/*/standalone show, and with pkg-config; the
# kit's headers are system headers to both, so the strictest warnings are
# the door's own.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs molvandoorkit) || fail "pkg-config"
for name in bulletin oneliners; do
  cmake -S "$src/examples/$name/standalone" -B "$work/$name" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
        -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_CXX_FLAGS="${strict[*]}" >"$work/configure.log" 2>&1 ||
    { cat "$work/configure.log"; fail "$name: configure"; }
  cmake --build "$work/$name" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "$name: build against the package"; }
  # shellcheck disable=SC2086
  "$cxx" "${strict[@]}" "$src/examples/$name/main.cc" -o "$work/$name-pc" $flags 2>"$work/pc.log" ||
    { cat "$work/pc.log"; fail "$name: build with pkg-config"; }
done
echo "$flags" | grep -Eq -- '-isystem [^ ]*/include/molvandoorkit( |$)' || fail "pkg-config gives no -isystem: $flags"

# The doors are the kit: without MOLVAN they stop with its start-up message.
for door in "$work/bulletin/bulletin" "$work/bulletin-pc" "$work/oneliners/oneliners" "$work/oneliners-pc"; do
  code=0
  err=$(env -u MOLVAN MOLVAN_CONSOLE=none "$door" 1 2>&1 </dev/null) || code=$?
  [ "$code" = 1 ] || fail "$door without MOLVAN ended with $code"
  echo "$err" | grep -q 'Set enviromentstring' || fail "$door: no start-up message: $err"
done

# A test board from the installed sample board, with the installed board
# tool: no source tree needed.
"$prefix/bin/mkboard" "$prefix/share/molvandoorkit/sample/board.json" "$work/board" >/dev/null ||
  fail "the installed mkboard could not write the installed sample board"
export MOLVAN='C:\BBS' MOLVAN_DRIVE_C="$work/board"

# A whole local session on node 1: the sysop's keys come from the installed
# molvan-console (piped), through the door's prompts to its end. dir is
# the door's directory, keys what the sysop types, expected what the
# sysop's screen shows.
session() {
  local door=$1 dir=$2 keys=$3 expected=$4
  rm -f "$work/board/BBS/NODE1.SCREEN"
  (cd "$dir" && exec env MOLVAN_CONSOLE=none "$door" 1 0 </dev/null >/dev/null 2>"$work/node.err") &
  local node=$!
  for _ in $(seq 1 100); do
    [ -S "$work/board/BBS/NODE1.SCREEN" ] && break
    sleep 0.1
  done
  local code=0
  printf "$keys" | TERM=xterm timeout 30 "$prefix/bin/molvan-console" 1 >"$work/screen" 2>"$work/client.err" || code=$?
  [ "$code" = 0 ] || fail "$door: the client ended with $code: $(cat "$work/client.err")"
  local node_code=0
  wait "$node" || node_code=$?
  [ "$node_code" = 0 ] || fail "$door ended with $node_code: $(cat "$work/node.err")"
  grep -q "$expected" "$work/screen" || fail "$door: the client did not draw \"$expected\""
}
session "$work/bulletin/bulletin" "$work/board" 'NS\r\r' 'BULLETIN #1'
session "$work/oneliners-pc" "$work/board/DOORS/ONELINER" 'yInstalled!\r\r' 'Installed!'
grep -q $'\tMarta Lindqvist\tInstalled!$' "$work/board/DOORS/ONELINER/ONELINER.DAT" ||
  fail "oneliners did not add the line: $(cat "$work/board/DOORS/ONELINER/ONELINER.DAT")"
echo "install: all checks passed"
