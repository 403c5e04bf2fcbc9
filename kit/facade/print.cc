#include "kit/facade/print.h"

#include <span>
#include <string>
#include <vector>

#include "kit/core/session.h"
#include "kit/facade/utf8.h"
#include "kit/input/display.h"
#include "kit/input/getkey.h"
#include "kit/output/output.h"
#include "kit/output/pieces.h"
#include "kit/util/text.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

constexpr size_t kPiece = size_t(Text::capacity());
constexpr size_t kCodeReach = 32;  // a colour code or a macro is shorter than this

// One piece of a converted text: where it lies in the code page 437 bytes.
struct Span {
  bool literal;
  size_t begin, end;
};

// The code page 437 form of a formatted text, in lines of spans.
struct Converted {
  std::string bytes;
  std::vector<std::vector<Span>> lines{1};
  void Add(bool literal, size_t begin) {
    if (bytes.size() > begin) lines.back().push_back({literal, begin, bytes.size()});
  }
};

void AddMarkup(Converted& c, std::string_view utf8) {
  for (;;) {
    const size_t newline = utf8.find('\n');
    std::string_view part = utf8.substr(0, newline);
    if (newline != std::string_view::npos && !part.empty() && part.back() == '\r') part.remove_suffix(1);
    const size_t begin = c.bytes.size();
    AppendCp437(part, c.bytes);
    c.Add(false, begin);
    if (newline == std::string_view::npos) return;
    c.lines.emplace_back();
    utf8.remove_prefix(newline + 1);
  }
}

void AddLiteral(Converted& c, std::string_view utf8) {
  const size_t begin = c.bytes.size();
  AppendCp437(utf8, c.bytes);
  c.Add(true, begin);
}

// Prints the converted lines: each but the last with a line end, the last
// with one when `line`.
void PrintConverted(const Converted& c, bool line) {
  std::vector<OutputPiece> pieces;
  for (size_t i = 0; i < c.lines.size(); ++i) {
    pieces.clear();
    for (const Span& s : c.lines[i]) {
      const std::string_view text(c.bytes.data() + s.begin, s.end - s.begin);
      if (s.literal) {
        pieces.push_back(LiteralPiece(text));
      } else {
        for (std::string_view piece : MarkupPieces(text)) pieces.push_back(MarkupPiece(piece));
      }
    }
    if (i + 1 < c.lines.size() || line) PrintLinePieces(std::span<const OutputPiece>(pieces));
    else PrintPieces(std::span<const OutputPiece>(pieces));
  }
}

void PrintMarkup(std::string_view text, bool line) {
  Converted c;
  AddMarkup(c, text);
  PrintConverted(c, line);
}

}  // namespace

std::vector<std::string_view> MarkupPieces(std::string_view markup) {
  std::vector<std::string_view> pieces;
  while (markup.size() > kPiece) {
    const std::string_view window = markup.substr(0, kPiece);
    size_t cut = window.rfind(' ');
    if (cut != std::string_view::npos && cut + 1 >= kPiece / 2) {
      cut += 1;  // the blank stays with the piece before
    } else {
      const size_t code = window.find_last_of("@\x1b");
      cut = code != std::string_view::npos && code > 0 && code + kCodeReach > kPiece ? code : kPiece;
    }
    pieces.push_back(markup.substr(0, cut));
    markup.remove_prefix(cut);
  }
  if (!markup.empty()) pieces.push_back(markup);
  return pieces;
}

void Print(std::string_view text) { PrintMarkup(text, false); }

void PrintLine(std::string_view text) { PrintMarkup(text, true); }

namespace door_detail {

void PrintFormatted(const Formatted& text, bool line) {
  const std::string_view all(text.text.data(), text.text.size());
  Converted c;
  size_t at = 0;
  for (const auto& [begin, end] : text.plain) {
    if (begin < at || end > all.size()) continue;  // not one of this text's arguments
    AddMarkup(c, all.substr(at, begin - at));
    AddLiteral(c, all.substr(begin, end - begin));
    at = end;
  }
  AddMarkup(c, all.substr(at));
  PrintConverted(c, line);
}

}  // namespace door_detail

bool ShowFile(std::string_view name) {
  // A name without a directory is a display file of the caller's language.
  const bool bare = name.find_first_of("/\\:") == std::string_view::npos;
  const Text path = bare ? LanguageDisplayPath() + "\\" + name : Text(name);
  // The file is paged whatever the door's own setting, which stays.
  SessionState& s = *Root->Session;
  const bool paging = s.PagingOn;
  if (!paging) s.LineCount = 1;
  s.PagingOn = true;
  const bool shown = ShowFile(path);
  s.PagingOn = paging;
  if (shown && pc::WhereX() != 1) PrintLine(Text());
  return shown;
}

}  // namespace molvan
