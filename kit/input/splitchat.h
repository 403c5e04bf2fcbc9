// Split-screen chat (F3): the sysop writes in the upper window, the caller
// in the lower one; the frame comes from the display file SPLIT.
#pragma once

namespace molvan {

// Returns when the sysop ends the chat; the session may also end inside.
void SplitChat();

}  // namespace molvan
