// What the two chats share: the parties' colours, the typed text printed
// as text, the replacement table of line chat.
//
// Whatever the sysop or the caller types is shown exactly as typed: it is
// never expanded as colour codes or @-macros, so typing @HANGUP@ or @CLS@
// in a chat shows those characters and does nothing else.
#pragma once

#include "kit/util/text.h"

namespace molvan {

enum class ChatSide { Sysop, Caller };

// The colour prefix of a side: the first word of string-table entry 10
// (sysop) or 11 (caller).
Text ChatColour(ChatSide side);
// The colour prefix as markup, then the typed text as text, to the local
// screen, the capture file and the caller; no line end.
void PrintTyped(const Text& colour, const Text& typed);
// Brings a Language outside 1 to 5 to 1 (for the rest of the session).
void ChatLanguage();

// Line chat's typing replacements, from WORDWRAP.CFG in TextPath: up to 25
// lines, each fitted to 45 characters; word 1 the pattern (compared in
// capitals), word 2 the replacement (as written), "_" standing for a blank.
struct Replacement {
  Text Pattern;      // in capitals, blanks for "_"
  Text Substitute;   // blanks for "_"; empty for a line of one word
};
constexpr int kMaxReplacements = 25;
// Reads the table; stops after the last line of the file, after the 25th
// entry, or at an empty line (not an entry). A file that cannot be opened
// gives none; a read error ends the program through the run-time I/O error
// path. The number of entries read.
int LoadReplacements(const Text& fileName, Replacement (&table)[kMaxReplacements]);

}  // namespace molvan
