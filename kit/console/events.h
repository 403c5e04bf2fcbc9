// The node's scheduled events as the status line tells them: one line of
// 50 characters per event, made from the event record alone (no file is
// read and nothing is kept), so the same event always reads the same.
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
