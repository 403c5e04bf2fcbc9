/*
 * Gives the chats their colour prefixes and literal printing of typed text, and fills a
 * caller-owned replacement table from a file, leaving entries past the returned count untouched.
 */
#include "kit/input/chat.h"

#include <string>

#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/output/output.h"
#include "kit/output/pieces.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

Text ChatColour(ChatSide side) { return WordAt(GetString(side == ChatSide::Sysop ? 10 : 11), 1); }

void PrintTyped(const Text& colour, const Text& typed) {
  // An empty colour adds no markup piece; the typed text is a literal piece either way.
  if (colour.empty()) PrintPieces({LiteralPiece(typed.view())});
  else PrintPieces({MarkupPiece(colour.view()), LiteralPiece(typed.view())});
}

void ChatLanguage() {
  if (DropInfo.Language < 1 || DropInfo.Language > 5) DropInfo.Language = 1;
}

namespace {

Text Underscores(const Text& s) {
  Text t = s;
  for (int i = 0; i < t.size(); ++i)
    if (t[i] == '_') t.at(i) = ' ';
  return t;
}

}  // namespace

int LoadReplacements(const Text& fileName, Replacement (&table)[kMaxReplacements]) {
  pc::TextFile f;
  if (pc::TextOpenRead(f, fileName.view()) != 0) return 0;
  int count = 0;
  std::string read;
  while (count < kMaxReplacements && !pc::TextEof(f)) {
    pc::IoCheck(pc::TextReadLine(f, read), fileName.view());
    // Leaves the loop rather than returning, so the file is still closed.
    if (read.empty()) break;
    const Text entry = FitText(Text(read), 45, true);
    // The word is cut out before its underscores become blanks, so "a_b" counts as one word and is
    // stored as "A B".
    table[count].Pattern = Underscores(UpperCase(WordAt(entry, 1)));
    table[count].Substitute = Underscores(WordAt(entry, 2));
    ++count;
  }
  pc::TextClose(f);
  return count;
}

}  // namespace molvan
