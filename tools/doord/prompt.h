// What a guest types before a door starts: a name at the name prompt, a
// key at the menu. Both read the caller's bytes as they come, in any
// pieces, and leave the bytes after what they took to whoever reads next
// (so nothing the caller typed ahead is lost to the door).
//
// The server speaks no telnet of its own (the door's line code negotiates
// once it has the caller), so telnet commands the client sends early (IAC
// and its option, a subnegotiation up to IAC SE) are passed over, as are
// ANSI key sequences (ESC [ ... and ESC O x). A client that sends the name
// a character at a time has no local echo (a BBS terminal, the browser):
// the prompt echoes what it takes, Backspace (8 or 127) rubbing out; a
// client that sends a whole line at once (a telnet client in line mode)
// has echoed it already and is not echoed again.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace doord {

// Passes over telnet commands and key sequences, one byte at a time.
class InputFilter {
 public:
  // True when byte b is the caller's text; false when it belongs to a
  // command or sequence (or is the NUL or LF of an Enter sent as CR NUL or
  // CR LF).
  bool Text(unsigned char b);

 private:
  enum class S { kText, kIac, kOption, kSub, kSubIac, kEsc, kCsi, kSs3 };
  S s_ = S::kText;
  bool afterCr_ = false;
};

class NamePrompt {
 public:
  // echo: always echo (a line that never echoes itself); otherwise echo
  // only for a client that sends a character at a time.
  explicit NamePrompt(bool alwaysEcho = false, size_t maxBytes = 60);

  // Takes bytes up to and including the line's end (CR, LF, or the CR LF or
  // CR NUL of one Enter when both have arrived; an LF or NUL that comes
  // later is passed over by the next prompt, and a door takes CR LF as one
  // Enter); returns how many it took.
  // What the caller's screen must show in answer is appended to echo.
  size_t Feed(std::string_view in, std::string& echo);
  bool Done() const { return done_; }
  // The line as typed (bytes), without its end.
  const std::string& Typed() const { return typed_; }
  void Reset();

 private:
  InputFilter filter_;
  bool alwaysEcho_, echo_ = false, decided_ = false, done_ = false;
  size_t max_;
  std::string typed_;
};

// Reads one key at the menu: the first byte of text that is not a blank or
// a line end. Takes the bytes up to and including that key and the line
// end right after it (a telnet client in line mode sends "1" CR LF).
class KeyPrompt {
 public:
  size_t Feed(std::string_view in);
  bool Done() const { return done_; }
  char Key() const { return key_; }
  void Reset() { *this = KeyPrompt(); }

 private:
  InputFilter filter_;
  bool done_ = false;
  char key_ = 0;
};

}  // namespace doord
