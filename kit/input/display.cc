#include "kit/input/display.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "kit/core/fileexists.h"
#include "kit/core/session.h"
#include "kit/input/getkey.h"
#include "kit/output/expand.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

namespace {

// How much of one line is shown between two looks at the session.
constexpr size_t kLongLineCheck = 64 * 1024;

bool AnyVariantExists(const Text& name) {
  return FileExists(name + ".PCB") || FileExists(name + ".ANS") || FileExists(name + ".ASC");
}

// The "ALL" rule. ShowFile prefers the conference's own variant when one
// exists; ShowFilePlain keeps the given name when one of it exists.
Text ApplyAllRule(const Text& name, bool preferConference) {
  if (name.size() < 3 || UpperCase(Text(name.view().substr(name.size() - 3))) != "ALL") return name;
  Text conference = Text(name.view().substr(0, name.size() - 3)) + DropInfo.ConfCode;
  if (preferConference) return AnyVariantExists(conference) ? conference : name;
  return AnyVariantExists(name) ? name : conference;
}

bool HasExtension(const Text& name) {
  std::string_view s = name.view();
  size_t base = s.find_last_of("\\/:");
  size_t dot = s.rfind('.');
  return dot != std::string_view::npos && (base == std::string_view::npos || dot > base);
}

// The extension rule: a name without extension is the .PCB file when there
// is one, else the variant for the caller's display mode.
Text ResolveDisplayFile(const Text& name, bool preferConference) {
  Text file = ApplyAllRule(name, preferConference);
  if (HasExtension(file)) return file;
  if (FileExists(file + ".PCB")) return file + ".PCB";
  return file + "." + DropInfo.Graphics;
}

// The caller's copy goes to the line at most this many bytes at a time.
constexpr size_t kCallerBlock = 2048;

// The caller's copy of the pieces that need no expansion, gathered and
// sent in one go: before a piece that is expanded (which may prompt and
// wait), when it is full, and at the end of the line.
class CallerCopy {
 public:
  void Add(std::string_view s) {
    if (DropInfo.LocalMode) return;
    if (s.size() > sizeof bytes_ - size_) Send();
    std::memcpy(bytes_ + size_, s.data(), s.size());
    size_ += s.size();
  }
  void Send() {
    if (size_ > 0) PortSendString(std::string_view(bytes_, size_));
    size_ = 0;
  }

 private:
  char bytes_[kCallerBlock];
  size_t size_ = 0;
};

constexpr size_t kPiece = size_t(Text::capacity());

bool Plain(std::string_view v) { return !std::memchr(v.data(), '@', v.size()) && !std::memchr(v.data(), 1, v.size()); }

// A piece with "@" or byte 1 goes through PrintFromHeap, the caller's copy
// of what came before first.
void PrintExpanded(Text& piece, CallerCopy& caller) {
  caller.Send();
  PrintFromHeap(piece);
  piece.clear();
}

// A piece without "@" and byte 1 is what its expansion gives back: it is
// shown and captured as it stands and its caller's copy gathered; any other
// is expanded.
void PrintPiece(Text& piece, CallerCopy& caller) {
  if (piece.empty()) return;
  const std::string_view v = piece.view();
  if (!Plain(v)) {
    PrintExpanded(piece, caller);
    return;
  }
  PrintUnexpandedLocal(piece);
  caller.Add(v);
  piece.clear();
}

// The end of the piece that begins at p[start]: the next ESC, the piece's
// full length or n, whichever comes first.
size_t PieceEnd(const char* p, size_t start, size_t n) {
  const size_t limit = std::min(n, start + kPiece);
  const void* esc = limit > start + 1 ? std::memchr(p + start + 1, 27, limit - start - 1) : nullptr;
  return esc ? size_t(static_cast<const char*>(esc) - p) : limit;
}

// The start of the piece that holds p[at], pieces counted from one that
// begins at p[start]: the last ESC up to `at` begins one, and from there a
// piece every kPiece characters.
size_t PieceStart(const char* p, size_t start, size_t at) {
  const void* esc = at > start ? memrchr(p + start + 1, 27, at - start) : nullptr;
  const size_t from = esc ? size_t(static_cast<const char*>(esc) - p) : start;
  return from + (at - from) / kPiece * kPiece;
}

// Whole pieces that need no expansion, p[start] to p[end]: what printing
// each gives, in a session that sends or captures (DrawRunPieces serves
// the others). Without capture that is the interpreter fed the stretch (it
// draws what it draws for the pieces, however a text is cut) and the
// caller sent the same bytes, a block at a time so that the screen keeps
// pace with the line; with capture each piece is printed, so that the
// capture file receives its copy in the same steps as always.
void ShowPlainPieces(const char* p, size_t start, size_t end, CallerCopy& caller) {
  if (start == end) return;
  if (!DropInfo.CaptureOn) {
    caller.Send();
    while (start < end) {
      const std::string_view block(p + start, std::min(end - start, kCallerBlock));
      DrawUnexpandedLocal(block);
      PortSendString(block);
      start += block.size();
    }
    return;
  }
  while (start < end) {
    const size_t pieceEnd = PieceEnd(p, start, end);
    const std::string_view v(p + start, pieceEnd - start);
    PrintUnexpandedLocal(Text(v));
    caller.Add(v);
    start = pieceEnd;
  }
}

// A run of one line from the start of a piece, in a session that sends or
// captures: the pieces that end in the run printed (those without "@" and
// byte 1 together), the last one, which may go on in the next run, left in
// `piece`.
void ShowRunPieces(std::string_view run, Text& piece, CallerCopy& caller) {
  const char* p = run.data();
  const size_t n = run.size();
  size_t start = 0;
  for (;;) {
    const void* at = std::memchr(p + start, '@', n - start);
    const void* pause = std::memchr(p + start, 1, at ? size_t(static_cast<const char*>(at) - p) - start : n - start);
    if (pause) at = pause;
    // The piece that holds the first character to expand, or the run's last.
    const size_t special = at ? size_t(static_cast<const char*>(at) - p) : n - 1;
    const size_t pieceStart = PieceStart(p, start, special);
    ShowPlainPieces(p, start, pieceStart, caller);
    const size_t pieceEnd = PieceEnd(p, pieceStart, n);
    piece.assign(std::string_view(p + pieceStart, pieceEnd - pieceStart));
    if (pieceEnd == n) return;
    PrintExpanded(piece, caller);  // it holds the character to expand
    start = pieceEnd;
  }
}

// ShowRunPieces in a local session without capture, where printing a piece
// only draws it: the pieces that need no expansion and those of colour
// codes alone (which PrintFromHeap draws as expanded) are drawn together,
// as one stretch, and only the others printed one by one. The codes are
// found from "@" to "@"; where pieces begin is worked out only where it
// matters: at a code that may cross the end of its piece's 255 characters,
// and for a piece that is printed.
void DrawRunPieces(std::string_view run, Text& piece) {
  const char* p = run.data();
  const size_t n = run.size();
  // The run's last piece may go on in the next run: it is left in `piece`.
  const size_t last = PieceStart(p, 0, n - 1);
  size_t stretch = 0;  // the first piece not yet drawn
  bool coded = false;  // the stretch holds colour codes
  // The heap's room for the expansion: only printing a piece changes it.
  enum { kUnknown, kRoom, kFull } heap = kUnknown;
  auto heapRoom = [&] {
    if (heap == kUnknown) heap = ColourCodesRoom(3 * sizeof(Text)) ? kRoom : kFull;
    return heap == kRoom;
  };
  auto drawStretch = [&](size_t end) {
    if (end > stretch) {
      const std::string_view v(p + stretch, end - stretch);
      if (coded) DrawColourCoded(v);
      else DrawUnexpandedLocal(v);
    }
    coded = false;
  };
  // The positions of the last codes met: a piece holds too many for the
  // parts only when that many lie within one piece's length.
  constexpr size_t kCrowd = 60;
  size_t recent[64];
  size_t codes = 0;
  size_t known = 0;  // a piece begins here, at or before the code at hand
  auto pauseFrom = [&](size_t from) {
    const void* at = std::memchr(p + from, 1, last - from);
    return at ? size_t(static_cast<const char*>(at) - p) : last;
  };
  size_t pause = pauseFrom(0);
  for (size_t i = 0;;) {
    const void* found = std::memchr(p + i, '@', last - i);
    const size_t at = std::min(found ? size_t(static_cast<const char*>(found) - p) : last, pause);
    if (at == last) break;
    bool alone = at != pause && at + 3 < last && (p[at + 1] == 'X' || p[at + 1] == 'x') && p[at + 2] != 27 &&
                 p[at + 3] != 27 && heapRoom();
    if (alone && at + 3 >= known + kPiece) {
      // The code may cross the point where its piece is cut.
      known = PieceStart(p, known, at);
      alone = at + 3 < known + kPiece;
    }
    if (alone) {
      recent[codes++ % 64] = at;
      if (codes > kCrowd && at - recent[(codes - 1 - kCrowd) % 64] < kPiece) {
        known = PieceStart(p, known, at);
        alone = ColourCodesAlone(std::string_view(p + known, PieceEnd(p, known, n) - known), 3 * sizeof(Text));
      }
    }
    if (alone) {
      coded = true;
      i = at + 4;
      continue;
    }
    // The piece that holds it is printed.
    known = PieceStart(p, known, at);
    const size_t end = PieceEnd(p, known, n);
    drawStretch(known);
    piece.assign(std::string_view(p + known, end - known));
    PrintFromHeap(piece);
    piece.clear();
    heap = kUnknown;
    codes = 0;
    stretch = known = i = end;
    if (pause < end) pause = pauseFrom(end);
  }
  drawStretch(last);
  piece.assign(std::string_view(p + last, n - last));
}

// One line through the full output, in pieces that fit a text; an ESC
// always begins a new piece so that its sequence is expanded whole. The
// line is read a block at a time, the pieces cut from the block; a piece
// is printed once the character after it has been read (or the line end).
void ShowLine(pc::TextFile& f, const Text& name) {
  Text piece;
  CallerCopy caller;
  size_t sinceCheck = 0;
  while (!pc::TextEoln(f)) {
    std::string_view run;
    pc::IoCheck(pc::TextReadRun(f, run), name.view());
    // A line that runs long (a huge file without line ends) does not hold
    // off a termination request, the carrier or the sysop's ending keys.
    sinceCheck += run.size();
    if (sinceCheck >= kLongLineCheck) {
      sinceCheck = 0;
      caller.Send();
      SuperviseWhileSending();
    }
    // The piece begun in an earlier run takes characters up to the next
    // ESC, as many as fit.
    while (!piece.empty() && !run.empty()) {
      if (run[0] == 27 || piece.size() == Text::capacity()) {
        PrintPiece(piece, caller);
        break;
      }
      const size_t fit = std::min(run.size(), kPiece - size_t(piece.size()));
      const void* esc = std::memchr(run.data(), 27, fit);
      const size_t take = esc ? size_t(static_cast<const char*>(esc) - run.data()) : fit;
      piece += run.substr(0, take);
      run.remove_prefix(take);
    }
    if (run.empty()) continue;
    if (DropInfo.LocalMode && !DropInfo.CaptureOn) DrawRunPieces(run, piece);
    else ShowRunPieces(run, piece, caller);
  }
  PrintPiece(piece, caller);
  caller.Send();
  std::string lineEnd;
  pc::IoCheck(pc::TextReadLine(f, lineEnd), name.view());
}

}  // namespace

namespace {

// Opens the display file for `name` (a regular file only: a device or a
// FIFO planted as a display file, /dev/zero, cannot be opened, and is no
// endless line) and hands `showLine` its lines until the end, a stop (the line is
// finished first, the request cleared) or a skip. False when none opened.
template <class ShowLine>
bool ShowLines(const Text& name, bool preferConference, ShowLine showLine) {
  SessionState& s = *Root->Session;
  const Text file = ResolveDisplayFile(name, preferConference);
  pc::TextFile f;
  // A stop answered before this display began ended the output before it.
  s.StopDisplay = false;
  if (pc::TextOpenRead(f, file.view()) != 0) return false;
  while (!pc::TextEof(f) && !s.SkipDisplays) {
    showLine(f, file);
    if (s.StopDisplay) {
      s.StopDisplay = false;
      break;
    }
  }
  pc::TextClose(f);
  return true;
}

}  // namespace

bool ShowFile(const Text& name) {
  SessionState& s = *Root->Session;
  const bool opened = ShowLines(name, true, [](pc::TextFile& f, const Text& file) {
    ShowLine(f, file);
    if (!pc::TextEof(f)) PrintLine(Text());
  });
  if (!s.PagingOn) s.LineCount = 1;
  s.PagingOn = true;
  return opened;
}

bool ShowFilePlain(const Text& name) {
  const bool opened = ShowLines(name, false, [](pc::TextFile& f, const Text& file) {
    std::string line;
    pc::IoCheck(pc::TextReadLine(f, line, 255), file.view());
    PrintRawLine(Text(line));
  });
  Root->Session->PagingOn = true;
  return opened;
}

}  // namespace molvan
