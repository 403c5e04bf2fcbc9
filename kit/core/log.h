// The node's activity log LOG<node>.TXT: one line appended per call, an
// entry "hh:mm:ss  text" or, for an empty text, a dated separator. Local
// sessions are not logged; failures are ignored.
#pragma once

#include "kit/util/text.h"

namespace molvan {

void WriteLog(const Text& text);
// The log's name: CapturePath\LOG<DropNode>.TXT.
Text LogFileName();

}  // namespace molvan
