// The benchmarks' telnet caller: the end-to-end tests' caller, counting
// only (no terminal emulator in the way), which keeps and counts the data
// bytes it receives and notes when each read brought them. Its terminal
// answers the door's cursor test as a code page 437 terminal does.
#pragma once

#include "bench/harness.h"
#include "tests/e2e/caller.h"

namespace bench {

class LineCaller : public e2e::TestCaller {
 public:
  LineCaller() {
    if (port() == 0) Fail("the caller cannot listen on 127.0.0.1");
    SetCountOnly(true);
    SetCursorAnswer("\x1b[1;3R");
  }
};

}  // namespace bench
