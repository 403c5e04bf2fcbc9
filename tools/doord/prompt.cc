/*
 * Picks a guest's name or menu key out of raw bytes that arrive in pieces of any size. Each prompt
 * keeps an InputFilter between calls, so a command cut across two pieces is still recognised. Feed
 * returns how many bytes it took, leaving the rest to the next reader, and takes none once the
 * prompt is done. NamePrompt also settles from the first piece with text whether to echo.
 */
#include "tools/doord/prompt.h"

namespace doord {

namespace {

// kWill to kDont spans WILL, WONT, DO and DONT, the telnet commands that carry one option byte.
constexpr unsigned char kIac = 255, kSb = 250, kSe = 240, kWill = 251, kDont = 254;
constexpr unsigned char kEscape = 27, kCr = 13, kLf = 10;

bool ValidUtf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const int more = b < 0x80 ? 0 : (b & 0xE0) == 0xC0 ? 1 : (b & 0xF0) == 0xE0 ? 2 : (b & 0xF8) == 0xF0 ? 3 : -1;
    // A sequence cut short at the end fails too: "J" and a lone 0xC3 is not valid.
    if (more < 0 || i + size_t(more) >= s.size()) return false;
    for (int k = 1; k <= more; ++k)
      if ((static_cast<unsigned char>(s[i + size_t(k)]) & 0xC0) != 0x80) return false;
    i += size_t(more) + 1;
  }
  return true;
}

}  // namespace

bool InputFilter::Text(unsigned char b) {
  switch (s_) {
    case S::kText:
      if (b == kIac) {
        s_ = S::kIac;
        return false;
      }
      if (b == kEscape) {
        s_ = S::kEsc;
        return false;
      }
      // Only the one byte right after a CR is dropped; a second LF counts as text again.
      if (afterCr_ && (b == 0 || b == kLf)) {
        afterCr_ = false;
        return false;
      }
      afterCr_ = b == kCr;
      return true;
    case S::kIac:
      if (b == kIac) {  // a doubled 0xFF is the byte itself
        s_ = S::kText;
        afterCr_ = false;
        return true;
      }
      s_ = b >= kWill && b <= kDont ? S::kOption : b == kSb ? S::kSub : S::kText;
      return false;
    case S::kOption:
      s_ = S::kText;
      return false;
    case S::kSub:
      if (b == kIac) s_ = S::kSubIac;
      return false;
    case S::kSubIac:
      // Only IAC SE ends a subnegotiation; IAC before another byte stays inside it.
      s_ = b == kSe ? S::kText : S::kSub;
      return false;
    case S::kEsc:
      s_ = b == '[' ? S::kCsi : b == 'O' ? S::kSs3 : S::kText;
      return false;
    case S::kCsi:
      // Parameter bytes lie below 0x40, so ESC [ 1 ; 5 D is dropped up to and including the D.
      if (b >= 0x40 && b <= 0x7E) s_ = S::kText;
      return false;
    case S::kSs3:
      s_ = S::kText;
      return false;
  }
  return false;
}

NamePrompt::NamePrompt(bool alwaysEcho, size_t maxBytes) : alwaysEcho_(alwaysEcho), max_(maxBytes) {}

// The same client is still typing, so what was learnt about its echo outlives the line.
void NamePrompt::Reset() {
  const bool keepEcho = echo_, keepDecided = decided_;
  *this = NamePrompt(alwaysEcho_, max_);
  echo_ = keepEcho;
  decided_ = keepDecided;
}

size_t NamePrompt::Feed(std::string_view in, std::string& echo) {
  if (done_) return 0;
  if (alwaysEcho_) {
    echo_ = decided_ = true;
  } else if (!decided_) {
    // A piece with text but no line end comes from a client that sends
    // each key as it is typed.
    InputFilter probe = filter_;
    // The scan runs on a copy of the filter, because the loop below feeds the same bytes to the
    // real one.
    bool text = false, end = false;
    for (char c : in) {
      const unsigned char b = static_cast<unsigned char>(c);
      if (!probe.Text(b)) continue;
      if (b == kCr || b == kLf) {
        end = true;
        break;
      }
      text = true;
    }
    if (text && !end) echo_ = decided_ = true;
    else if (text) decided_ = true;  // an empty line says nothing
  }
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (!filter_.Text(b)) continue;
    if (b == kCr || b == kLf) {
      done_ = true;
      if (b == kCr && i + 1 < in.size()) {
        const unsigned char next = static_cast<unsigned char>(in[i + 1]);
        if ((next == kLf || next == 0) && !filter_.Text(next)) ++i;
      }
      // While the echo is undecided the line was empty, and its Enter is still answered with a new
      // line.
      if (echo_ || !decided_) echo += "\r\n";
      return i + 1;
    }
    if (b == 8 || b == 127) {
      if (typed_.empty()) continue;
      // In valid UTF-8 the continuation bytes go first and the lead byte below, so C3 A9 leaves as
      // one character. Other text, such as a single-byte code page, loses one byte.
      if (ValidUtf8(typed_)) {
        while (!typed_.empty() && (static_cast<unsigned char>(typed_.back()) & 0xC0) == 0x80) typed_.pop_back();
      }
      if (!typed_.empty()) typed_.pop_back();
      if (echo_) echo += "\b \b";
      continue;
    }
    // Bytes past the limit are dropped without echo, but the line is still read to its end.
    if (b < 32 || typed_.size() >= max_) continue;
    typed_ += char(b);
    // A character beyond ASCII shows once it is whole.
    if (echo_) echo += char(b);
  }
  return in.size();
}

size_t KeyPrompt::Feed(std::string_view in) {
  if (done_) return 0;
  for (size_t i = 0; i < in.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(in[i]);
    if (!filter_.Text(b) || b == kCr || b == kLf || b == ' ' || b < 32) continue;
    key_ = char(b);
    done_ = true;
    size_t j = i + 1;
    // The line end is taken only if it has already arrived: "2\r\nhello" takes 3 bytes and leaves
    // "hello".
    if (j < in.size() && (in[j] == '\r' || in[j] == '\n')) {
      const bool cr = in[j] == '\r';
      ++j;
      if (cr && j < in.size() && (in[j] == '\n' || in[j] == '\0')) ++j;
    }
    return j;
  }
  return in.size();
}

}  // namespace doord
