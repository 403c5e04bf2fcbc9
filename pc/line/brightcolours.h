// Bright colours for terminals that draw bold as bold. The kit writes a
// bright foreground (PC colours 8 to 15) as bold with a colour of 30 to 37,
// as DOS terminals read it; xterm, VTE, PuTTY and tmux may draw that as a
// heavier font in the dim colour. For such a terminal the select-graphic-
// rendition sequences on their way to it gain the bright colour's own code:
// whenever a sequence leaves bold on with a foreground of 30 to 37, the
// matching 90 to 97 is added before its final "m" (ESC [1;33m becomes
// ESC [1;33;93m), and when bold ends under such a colour the dim code is
// added back (ESC [22m becomes ESC [22;33m). Nothing is held back: the
// bytes pass as they come, a sequence may arrive in pieces, and every
// other sequence and character is left as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace pc {

struct BrightColours {
  enum class Scan : uint8_t { Text, Esc, Csi, OtherCsi } scan = Scan::Text;
  // The sequence being read: the number gathered for its parameter, how
  // many parameters of an extended colour (38 or 48) are still to be
  // skipped, and whether the parameter is a subparameter (after ':').
  int number = 0;
  bool digits = false;
  int skip = 0;
  bool sub = false;
  // What the terminal has been told.
  bool bold = false;
  int fore = -1;          // 0 to 7 for a foreground of 30 to 37; -1 otherwise
  bool brightSent = false;  // the bright code of fore was added
};

// True when bytes may need rewriting: a sequence is open, or they hold ESC.
bool BrightColoursTouch(const BrightColours& s, std::string_view bytes);
// Appends bytes to out with the bright codes added.
void AddBrightColours(BrightColours& s, std::string_view bytes, std::string& out);

}  // namespace pc
