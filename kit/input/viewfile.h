// The sysop's local file view (Alt-V), shared by the key handlers and the
// split-screen chat: the same question and the same showing of the file
// wherever the sysop presses the key.
#pragma once

namespace molvan {

// Alt-V: asks the sysop on the local screen for a file name (the screen is
// put back afterwards), then shows that file to everyone with paging on
// and a pause prompt after it.
void ViewLocalFile();

}  // namespace molvan
