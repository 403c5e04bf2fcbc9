// The node's scheduled events as the status line tells them.
#pragma once

#include "kit/core/session.h"
#include "kit/util/text.h"

namespace molvan {

// 50 characters about the event: its time and kind (with the parameter for
// the kinds that take one) fitted to 36, the hook state ("Offhook",
// "Onhook " or "  -    "), a blank, and whether it is an online (" Yes  "),
// offline (" No   ") or either (" Both ") event. Kinds 10 to 15 leave the
// first 36 characters blank.
Text EventText(const EventRecord& event);

}  // namespace molvan
