// What the door server reads from a caller before any door: the rlogin
// handshake, the "[TAG]name" in it, the name kept for the drop files, and
// the guest's name prompt and menu key, with any bytes.
//
// Input: a byte that cuts the rest into pieces (how the network may bring
// it), then the bytes.
//
// Checked: a whole handshake has three strings within their limit and no
// shorter part of it is whole; bytes after a fault stay a fault; a split
// tag is a short tag of visible ASCII; a caller's name is at most 30
// characters with no control character and no blank at either end or
// twice; the prompts take the same bytes and give the same name and key
// whether the bytes come at once or in pieces.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/support.h"
#include "tools/doord/callername.h"
#include "tools/doord/prompt.h"
#include "tools/doord/rlogin.h"

using namespace doord;

namespace {

using fuzz::Check;

std::vector<std::string_view> Pieces(std::string_view s, uint8_t cut) {
  std::vector<std::string_view> out;
  const size_t step = cut % 7 + 1;
  for (size_t at = 0; at < s.size(); at += step) out.push_back(s.substr(at, step));
  return out;
}

void Handshake(std::string_view bytes) {
  RloginHandshake h;
  size_t used = 0;
  std::string why;
  const RloginParse whole = ParseRlogin(bytes, h, used, why);
  if (whole == RloginParse::kWhole) {
    Check(used <= bytes.size() && used <= kMaxRloginHandshake, "a handshake longer than its bytes");
    for (const std::string* f : {&h.clientUser, &h.serverUser, &h.terminal})
      Check(f->size() <= kMaxRloginField && f->find('\0') == std::string::npos, "a string past its limit");
    for (size_t n = 0; n < used; n += 1 + n / 8) {
      RloginHandshake p;
      size_t u = 0;
      Check(ParseRlogin(bytes.substr(0, n), p, u, why) != RloginParse::kWhole, "a part of a handshake is whole");
    }
    std::string tag, name;
    if (SplitTag(h.serverUser, tag, name, why)) {
      Check(tag.size() <= 32, "a tag past its limit");
      for (char c : tag) Check(static_cast<unsigned char>(c) > ' ' && static_cast<unsigned char>(c) < 0x7F, "a tag of blanks");
    }
    DoorOfTerminal(h.terminal);
    SpeedOfTerminal(h.terminal);
  } else if (whole == RloginParse::kBad) {
    const std::string more = std::string(bytes) + std::string(300, 'x') + std::string(4, '\0');
    RloginHandshake p;
    size_t u = 0;
    Check(ParseRlogin(more, p, u, why) == RloginParse::kBad, "a fault mended by more bytes");
  }
}

void Name(std::string_view bytes) {
  const std::string name = CallerName(bytes);
  Check(name.size() <= kMaxCallerName, "a name past its limit");
  for (size_t i = 0; i < name.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(name[i]);
    Check(c >= 0x20 && c != 0x7F, "a control character in a name");
    Check(!(c == ' ' && (i == 0 || i + 1 == name.size() || name[i - 1] == ' ')), "a blank out of place in a name");
  }
}

void Prompts(std::string_view bytes, uint8_t cut) {
  NamePrompt whole(true), pieces(true);
  std::string echo;
  const size_t takenWhole = whole.Feed(bytes, echo);
  size_t takenPieces = 0;
  for (std::string_view p : Pieces(bytes, cut)) {
    if (pieces.Done()) break;
    takenPieces += pieces.Feed(p, echo);
  }
  Check(whole.Done() == pieces.Done(), "a line ended by one feed and not by pieces");
  Check(whole.Typed() == pieces.Typed(), "a name typed in pieces differs");
  // A CR LF split across pieces leaves its LF to the next reader.
  Check(takenPieces == takenWhole || takenPieces + 1 == takenWhole, "the prompt took other bytes in pieces");

  KeyPrompt k1, k2;
  const size_t t1 = k1.Feed(bytes);
  for (std::string_view p : Pieces(bytes, cut)) {
    if (k2.Done()) break;
    k2.Feed(p);
  }
  Check(k1.Done() == k2.Done() && (!k1.Done() || k1.Key() == k2.Key()), "a key read in pieces differs");
  Check(t1 <= bytes.size(), "the key prompt took more than it had");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t cut = in.Byte();
  const std::string_view bytes = in.Rest();
  Handshake(bytes);
  Name(bytes);
  Prompts(bytes, cut);
  return 0;
}
