#include "kit/facade/paging.h"

#include "kit/core/session.h"

namespace molvan {

// As the PAUSEON and PAUSEOFF macros: the count starts again.
void Paging(bool on) {
  Root->Session->PagingOn = on;
  Root->Session->LineCount = 0;
}

bool StopRequested() {
  const bool stop = Root->Session->StopDisplay;
  Root->Session->StopDisplay = false;
  return stop;
}

void MarkUserSession(bool on) { Root->Session->UserSession = on; }

}  // namespace molvan
