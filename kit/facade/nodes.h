// The other nodes of molvan/door.h: NodesInDoor and SendToNode, on the
// session's marks (kit/session/presence.h), and the lines left for this
// node shown at its prompts.
#pragma once

#include "molvan/door.h"

namespace molvan {

// Marks this node in the door (the first time), then shows each line left
// for it since the last look, as text on a line of its own: "Node 3 (Ann Lee): ..." (the number and the name in
// yellow), starting a fresh line first when the cursor is not at the left.
void ShowNodeLines();

}  // namespace molvan
