#!/usr/bin/env bash
# The kit as a door author gets it: installed into a fresh prefix, the
# example door built out of the kit's tree against the installed package
# (CMake's find_package, and pkg-config), and the door run on the sample
# board with the installed molvan-console as the sysop's keyboard.
set -euo pipefail
build=$1
src=$2
cxx=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
prefix="$work/prefix"

cmake --install "$build" --prefix "$prefix" >"$work/install.log" || { cat "$work/install.log"; fail "install"; }
inc="$prefix/include/molvandoorkit"
for f in lib/libmolvandoorkit.a include/molvandoorkit/molvan/door.h \
         lib/cmake/MolvanDoorKit/MolvanDoorKitConfig.cmake lib/cmake/MolvanDoorKit/MolvanDoorKitConfigVersion.cmake \
         lib/pkgconfig/molvandoorkit.pc bin/molvan-console bin/bulletin; do
  [ -e "$prefix/$f" ] || fail "not installed: $f"
done

# Only the public headers: molvan/door.h and what it includes. Neither the
# kit's inside nor the PC's (the line's transports with libtelnet, the PC's
# own start and exit), nor the tests' headers.
for f in pc/line/internal.h pc/line/line.h pc/front/front.h pc/dos/system.h; do
  [ ! -e "$inc/$f" ] || fail "an internal header was installed: $f"
done
if find "$inc" -name '*_fixture.h' -o -name 'test_*.h' -o -name '*_test.h' | grep -q .; then
  fail "test headers were installed"
fi
# Each installed header stands on its own: what it includes in quotes is
# installed too, and in angle brackets only the C++ standard library (no
# third-party header such as libtelnet's).
while IFS= read -r header; do
  rel=${header#"$inc/"}
  while IFS= read -r included; do
    [ -e "$inc/$included" ] || fail "$rel includes $included, which is not installed"
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$header")
  if grep -E '^[[:space:]]*#[[:space:]]*include[[:space:]]*<' "$header" | grep -Evq '<[a-z_]+>'; then
    fail "$rel includes a header from outside the C++ standard library"
  fi
  echo "#include \"$rel\"" | "$cxx" -std=c++20 -fsyntax-only -I"$inc" -x c++ - 2>"$work/alone.log" ||
    { cat "$work/alone.log"; fail "$rel does not compile on its own"; }
done < <(find "$inc" -name '*.h')

# The example door is a door author's source: the one include, the kit's
# names from namespace molvan, and the kit's start and end around its
# work, never the PC's.
includes=$(grep -E '^[[:space:]]*#[[:space:]]*include' "$src/examples/bulletin/main.cc")
[ "$includes" = '#include "molvan/door.h"' ] || fail "the example door includes more than molvan/door.h: $includes"
grep -qx 'using namespace molvan;' "$src/examples/bulletin/main.cc" || fail "the example door does not use namespace molvan"
grep -q 'DoorStart(argc, argv);' "$src/examples/bulletin/main.cc" || fail "the example door does not start with DoorStart"
grep -q 'DoorEnd();' "$src/examples/bulletin/main.cc" || fail "the example door does not end with DoorEnd"
if grep -q 'pc::' "$src/examples/bulletin/main.cc"; then fail "the example door calls the PC itself"; fi

# With CMake, as examples/bulletin/standalone shows.
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
cmake -S "$src/examples/bulletin/standalone" -B "$work/door" "${generator[@]}" -DCMAKE_PREFIX_PATH="$prefix" \
      -DCMAKE_CXX_COMPILER="$cxx" >"$work/configure.log" 2>&1 || { cat "$work/configure.log"; fail "configure"; }
cmake --build "$work/door" >"$work/build.log" 2>&1 || { cat "$work/build.log"; fail "build against the package"; }

# With pkg-config.
flags=$(PKG_CONFIG_PATH="$prefix/lib/pkgconfig" pkg-config --cflags --libs molvandoorkit) || fail "pkg-config"
# shellcheck disable=SC2086
"$cxx" "$src/examples/bulletin/main.cc" -o "$work/bulletin-pc" $flags 2>"$work/pc.log" || { cat "$work/pc.log"; fail "build with pkg-config"; }

# Both doors are the kit: without MOLVAN they stop with its start-up message.
for door in "$work/door/bulletin" "$work/bulletin-pc"; do
  code=0
  err=$(env -u MOLVAN MOLVAN_CONSOLE=none "$door" 1 2>&1 </dev/null) || code=$?
  [ "$code" = 1 ] || fail "$door without MOLVAN ended with $code"
  echo "$err" | grep -q 'Set enviromentstring' || fail "$door: no start-up message: $err"
done

# A whole local session on the sample board: the sysop's keys come from the
# installed molvan-console (piped), through the door's pages to its end.
"$prefix/bin/mkboard" "$src/tools/sample/board.json" "$work/board" >/dev/null 2>&1 ||
  "$build/bin/mkboard" "$src/tools/sample/board.json" "$work/board" >/dev/null
export MOLVAN='C:\BBS' MOLVAN_DRIVE_C="$work/board"
(cd "$work/board" && exec env MOLVAN_CONSOLE=none "$work/door/bulletin" 1 0 </dev/null >/dev/null 2>"$work/node.err") &
node=$!
for _ in $(seq 1 100); do
  [ -S "$work/board/BBS/NODE1.SCREEN" ] && break
  sleep 0.1
done
code=0
printf 'NS\r\r' | TERM=xterm timeout 30 "$prefix/bin/molvan-console" 1 >"$work/screen" 2>"$work/client.err" || code=$?
[ "$code" = 0 ] || fail "the client ended with $code: $(cat "$work/client.err")"
node_code=0
wait "$node" || node_code=$?
[ "$node_code" = 0 ] || fail "the door ended with $node_code: $(cat "$work/node.err")"
grep -q 'BULLETIN #1' "$work/screen" || fail "the client did not draw the door"
echo "install: all checks passed"
