// The bright colour codes added to select-graphic-rendition sequences.
#include "pc/line/brightcolours.h"

#include <algorithm>
#include <cstring>

namespace pc {
namespace {

constexpr char kEsc = 0x1B;

// One parameter of a colour sequence, as the terminal applies it. `group`:
// it leads a group of subparameters (38:5:n), which carries its own colour.
void Apply(BrightColours& s, int p, bool group) {
  if (s.skip == -1) {  // the kind of an extended colour: 5;n or 2;r;g;b
    s.skip = p == 5 ? 1 : p == 2 ? 3 : 0;
    return;
  }
  if (s.skip > 0) {
    --s.skip;
    return;
  }
  if (p == 0) {
    s.bold = false;
    s.fore = -1;
    s.brightSent = false;
  } else if (p == 1) {
    s.bold = true;
  } else if (p == 22) {
    s.bold = false;
  } else if (p >= 30 && p <= 37) {
    s.fore = p - 30;
    s.brightSent = false;
  } else if (p == 38 || p == 39 || (p >= 90 && p <= 97)) {
    s.fore = -1;
    s.brightSent = false;
    if (p == 38 && !group) s.skip = -1;
  } else if (p == 48 && !group) {
    s.skip = -1;
  }
}

void EndParameter(BrightColours& s, bool group) {
  if (!s.sub) Apply(s, s.digits ? s.number : 0, group);
  s.number = 0;
  s.digits = false;
}

// The final "m": the parameter it ends, then the code that makes the
// terminal's colour what the sequence meant.
void EndColours(BrightColours& s, std::string& out) {
  EndParameter(s, false);
  s.sub = false;
  s.skip = 0;
  if (s.fore >= 0 && s.bold && !s.brightSent) {
    out += ";9";
    out += char('0' + s.fore);
    s.brightSent = true;
  } else if (s.fore >= 0 && !s.bold && s.brightSent) {
    out += ";3";
    out += char('0' + s.fore);
    s.brightSent = false;
  }
}

void BeginCsi(BrightColours& s) {
  s.scan = BrightColours::Scan::Csi;
  s.number = 0;
  s.digits = false;
  s.skip = 0;
  s.sub = false;
}

}  // namespace

bool BrightColoursTouch(const BrightColours& s, std::string_view bytes) {
  return s.scan != BrightColours::Scan::Text || std::memchr(bytes.data(), kEsc, bytes.size()) != nullptr;
}

void AddBrightColours(BrightColours& s, std::string_view bytes, std::string& out) {
  using Scan = BrightColours::Scan;
  size_t i = 0;
  const size_t n = bytes.size();
  while (i < n) {
    if (s.scan == Scan::Text) {
      const void* esc = std::memchr(bytes.data() + i, kEsc, n - i);
      const size_t end = esc ? size_t(static_cast<const char*>(esc) - bytes.data()) : n;
      out.append(bytes.substr(i, end - i));
      i = end;
      if (i == n) break;
      out += kEsc;
      ++i;
      s.scan = Scan::Esc;
      continue;
    }
    const char c = bytes[i++];
    const auto u = uint8_t(c);
    if (s.scan == Scan::Esc) {
      if (c == '[') {
        BeginCsi(s);
      } else if (c == 'c') {  // the terminal's full reset
        s.bold = false;
        s.fore = -1;
        s.brightSent = false;
        s.scan = Scan::Text;
      } else if (c != kEsc) {
        s.scan = Scan::Text;
      }
      out += c;
      continue;
    }
    // In a control sequence.
    if (c == kEsc) {
      s.scan = Scan::Esc;
    } else if (u == 0x18 || u == 0x1A || u >= 0x80) {
      s.scan = Scan::Text;  // cancelled, or no sequence at all
    } else if (u >= 0x40 && u <= 0x7E) {
      if (c == 'm' && s.scan == Scan::Csi) EndColours(s, out);
      s.scan = Scan::Text;
    } else if (s.scan == Scan::Csi) {
      if (c >= '0' && c <= '9') {
        s.number = std::min(s.number * 10 + (c - '0'), 9999);
        s.digits = true;
      } else if (c == ';') {
        EndParameter(s, false);
        s.sub = false;
      } else if (c == ':') {
        EndParameter(s, true);
        s.sub = true;
      } else if (u >= 0x20 && u <= 0x3F) {
        s.scan = Scan::OtherCsi;  // a private marker or an intermediate: not colours
      }
    }
    out += c;
  }
}

}  // namespace pc
