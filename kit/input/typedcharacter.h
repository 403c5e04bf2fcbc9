// Which typed keys the kit's line input and the chats show: one rule for
// all of them, so that no control character typed at either end is echoed
// raw.
#pragma once

namespace molvan {

// What a typed key is to the kit's line input and the chats: carriage
// return (13) and backspace (8) as they are, DEL (127, what most terminals
// send for the Backspace key) as backspace, a printable character (32 to
// 126, 128 to 255) as it is, and 0 for every other control character (Tab,
// bell, ESC, ...), which is dropped rather than echoed raw.
char TypedCharacter(char key);

}  // namespace molvan
