#include "kit/core/startrequest.h"

#include <string>

#include "kit/core/messages.h"
#include "kit/util/text.h"
#include "pc/dos/system.h"

namespace molvan {

void EndStartUpOnRequest() {
  const int sig = pc::PendingTerminationRequest();
  if (sig == 0) return;
  // A repeat of the request while the message is written is the same one.
  pc::BeginOrderlyEnd();
  ShowLocalError(Text("\xFE Stopped by the host during start-up (signal " + std::to_string(sig) + ")"));
  pc::Exit(1);
}

}  // namespace molvan
