// ChatKey, the key handler of line chat. The sysop keys that stay
// available there are one table in chatkey.cc, of the rows of sysopkeys.h.
#pragma once

namespace molvan {

// One key inside line chat: sets LineCount to 1; a local extended key is a
// sysop key (F1 gives 27, which ends the chat; every other gives 0); a
// caller's key that begins with ESC is read whole (CallerEscapeKey: 27 for
// ESC alone); any other character from either end comes back unchanged,
// ESC and bell included.
char ChatKey();

}  // namespace molvan
