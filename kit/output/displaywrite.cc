#include "kit/output/displaywrite.h"
#include "kit/output/pieces.h"

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/core/session.h"
#include "kit/output/colour.h"
#include "kit/output/expand.h"

namespace molvan {

namespace {

constexpr char kEsc = 27;
// ShowFile prints a line in pieces of at most this many characters, and
// begins a new piece at each ESC; each piece is expanded on its own.
constexpr int kPieceLength = Text::capacity();
// Vanishes in the expansion for a plain-text caller. Cut short by the end
// of a piece it still vanishes ("@X" and "@X0" are codes that lack their
// last characters), which makes the shorter forms fillers.
constexpr std::string_view kPlainBreak = "@X07";
constexpr std::string_view kClear = "@CLS@";

bool Letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool WidthLetter(char c) { return c == 'A' || c == 'a' || c == 'B' || c == 'b'; }

bool StartsWithClear(std::string_view s) {
  if (s.size() < kClear.size() || s[0] != '@' || s[4] != '@') return false;
  for (int i = 1; i < 4; ++i)
    if ((s[i] & ~0x20) != kClear[i]) return false;
  return true;
}

// The expansion of a markup text for the file's mode, without side effects.
std::string Expanded(std::string_view markup, bool ansi) {
  const Str<3> graphics = DropInfo.Graphics;
  DropInfo.Graphics = ansi ? "ANS" : "ASC";
  Text p1, p2, p3;
  ExpandMacros(Text(markup), p1, p2, p3, false);
  DropInfo.Graphics = graphics;
  std::string s(p1.view());
  s += p2.view();
  s += p3.view();
  return s;
}

// One line of the file: what the door sends, written so that ShowFile's
// expansion gives it back.
class LineWriter {
 public:
  explicit LineWriter(DisplayFileText& file) : file_(file) {}

  // `text` is the line as the caller would receive it; at each position of
  // `clears` a screen clear goes in (with its expansion as a stand-in).
  void Write(const std::string& text, const std::vector<std::pair<size_t, std::string>>& clears) {
    size_t nextClear = 0;
    auto clearAt = [&](size_t i) { return nextClear < clears.size() && clears[nextClear].first == i; };
    for (size_t i = 0; i < text.size(); ++i) {
      while (clearAt(i)) PutClear(clears[nextClear++].second);
      const char c = text[i];
      if (c != '@') {
        Put(c);
        continue;
      }
      const char next = i + 1 < text.size() && !clearAt(i + 1) ? text[i + 1] : 0;
      const char after = i + 2 < text.size() && !clearAt(i + 2) ? text[i + 2] : 0;
      if (Letter(next)) {
        BreakAfter("@");
      } else if (next == ':' && WidthLetter(after)) {
        // After a lone "@" a width marker would still act, even across a
        // colour code: the break goes between the colon and the letter.
        if (file_.Ansi) {
          BreakAfter("@");
        } else {
          BreakAfter("@:");
          ++i;
        }
      } else {
        Put(c);
      }
    }
    while (nextClear < clears.size()) PutClear(clears[nextClear++].second);
    file_.Bytes += line_;
    file_.Bytes += "\r\n";
  }

 private:
  void Put(char c) {
    if (c == kEsc || fill_ == kPieceLength) fill_ = 0;
    line_ += c;
    ++fill_;
    TrackColour(c);
  }
  void Put(std::string_view s) {
    for (char c : s) Put(c);
  }
  // Characters that still go into ShowFile's current piece.
  int Room() const { return fill_ == kPieceLength ? kPieceLength : kPieceLength - fill_; }

  // `head` ("@" or "@:") with a break after it that shows nothing.
  void BreakAfter(std::string_view head) {
    if (file_.Ansi) {
      // The colour in force once more: its ESC begins a new piece, so
      // nothing before it is read together with what follows.
      if (file_.Colour.empty()) file_.Colour = ColourSequence('0', '7').view();
      Put(head);
      Put(std::string(file_.Colour));
      return;
    }
    const int room = Room() - int(head.size());
    if (room == 1 && head.size() == 1) {
      // Only "@" and one more would fit: fill the piece and break in the next.
      Put(kPlainBreak.substr(0, 2));
    } else if (room == 1) {
      Put(kPlainBreak.substr(0, 3));
    }
    const int left = Room() - int(head.size());
    Put(head);
    // At the end of a piece nothing needs breaking: the next piece is
    // expanded on its own.
    if (left > 0) Put(kPlainBreak.substr(0, size_t(left < 4 ? left : 4)));
  }

  void PutClear(const std::string& expansion) {
    if (Room() >= int(kClear.size())) Put(kClear);
    else Put(expansion);
  }

  // The last complete colour sequence (ESC [ ... m) becomes the file's
  // colour in force.
  void TrackColour(char c) {
    if (c == kEsc) {
      sequence_.assign(1, c);
      return;
    }
    if (sequence_.empty()) return;
    sequence_ += c;
    if (sequence_.size() == 2) {
      if (c != '[') sequence_.clear();
      return;
    }
    if (c >= 0x40 && c <= 0x7E) {
      if (c == 'm') file_.Colour = sequence_;
      sequence_.clear();
    }
  }

  DisplayFileText& file_;
  std::string line_;
  std::string sequence_;
  int fill_ = 0;
};

}  // namespace

void DisplayAddLine(DisplayFileText& file, std::span<const OutputPiece> pieces) {
  std::string text;
  std::vector<std::pair<size_t, std::string>> clears;
  for (const OutputPiece& piece : pieces) {
    std::string_view s = piece.text;
    if (piece.literal) {
      for (char c : s) text += (uint8_t(c) < 32 || uint8_t(c) == 127) ? '?' : c;
      continue;
    }
    while (StartsWithClear(s)) {
      clears.emplace_back(text.size(), Expanded(kClear, file.Ansi));
      s.remove_prefix(kClear.size());
    }
    text += Expanded(s, file.Ansi);
  }
  LineWriter(file).Write(text, clears);
}

std::string DisplayFileBytes(const DisplayFileText& file) { return file.Bytes + "\x1a"; }

}  // namespace molvan
