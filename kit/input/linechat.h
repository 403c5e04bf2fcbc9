// Line chat: the sysop and the caller type into one shared line, each in
// a colour of their own, with word wrap and WORDWRAP.CFG's replacements.
#pragma once

namespace molvan {

// Line chat of kind 1 (F1: CHATSTAR) or 2 (F2: CHATSTA1). Returns when the
// sysop ends it; the session may also end inside.
void LineChat(int kind);

}  // namespace molvan
