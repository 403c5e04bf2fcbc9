#!/usr/bin/env bash
# The build's check of the kit's layers (cmake/kitlayers.cmake): the kit as
# it stands passes; in a scratch tree, an include of a layer above, or from
# or to a folder in no layer, is refused with the file named, and includes
# of the own layer and of those below pass.
set -euo pipefail
src=$1
check=$src/cmake/kitlayers.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

cmake -DMOLVAN_ROOT="$src" -P "$check" >"$work/out" 2>&1 || { cat "$work/out"; fail "the kit's own tree is refused"; }

# tree FILE INCLUDE...: a scratch kit of one file with these includes.
tree() {
  rm -rf "$work/t" && mkdir -p "$work/t/kit/$(dirname "$1")"
  local file=$work/t/kit/$1; shift
  : >"$file"
  for inc in "$@"; do echo "#include \"$inc\"" >>"$file"; done
}
passes() { cmake -DMOLVAN_ROOT="$work/t" -P "$check" >"$work/out" 2>&1 || { cat "$work/out"; fail "$1"; }; }
refused() {
  if cmake -DMOLVAN_ROOT="$work/t" -P "$check" >"$work/out" 2>&1; then fail "$1: not refused"; fi
  grep -q "$2" "$work/out" || { cat "$work/out"; fail "$1: the refusal does not name $2"; }
}

tree output/colour.cc kit/output/output.h kit/console/screen.h kit/serial/port.h kit/core/session.h kit/util/text.h
passes "includes of the own layer and those below"
tree session/startup.cc kit/input/getkey.h kit/util/util.h
passes "the top layer including below it"
tree output/colour.cc kit/input/getkey.h
refused "output including input" "kit/output/colour.cc includes kit/input/getkey.h"
tree core/session_test.cc kit/session/startup.h
refused "a test of core including the session" "kit/core/session_test.cc includes kit/session/startup.h"
tree util/util.h '  kit/core/session.h'
sed -i 's/#include "  /#  include "/' "$work/t/kit/util/util.h"
refused "an include written with blanks" "kit/util/util.h includes kit/core/session.h"
tree output/colour.cc kit/gui/window.h
refused "an include of a folder in no layer" "kit/gui/window.h, of a folder in no layer"
tree gui/window.cc kit/util/text.h
refused "a folder in no layer" "kit/gui/ is in no layer"
echo "layers check: ok"
