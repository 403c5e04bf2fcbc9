// The kit's local messages for the sysop: a banner line naming the kit, a
// rule of 76 "─" and the message, written straight to the local console;
// they never reach the caller or the capture file.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// The kit's banner lines for local messages.
Text StartupBanner();   // "MOLVAN UART doorkit Version 1.1 ..." (57 characters)
Text ClosingBanner();   // "MOLVAN Doorkit Version 1.1 ...", filled to 73
Text MessageRule();     // 76 "─" (code page 437 byte 0xC4)
// Banner, rule and message written straight to the local console.
void ShowLocalError(const Text& message);

}  // namespace molvan
