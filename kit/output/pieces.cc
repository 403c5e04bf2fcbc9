// Lines of markup and literal pieces: literal texts reach every sink
// exactly as stored, never as markup, ANSI or control characters.
#include "kit/output/pieces.h"

#include "kit/core/session.h"
#include "kit/output/ansichar.h"
#include "kit/output/capture.h"
#include "kit/output/output.h"
#include "kit/serial/port.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

// Up to 255 characters of a literal piece, with controls made harmless.
Text SafeChunk(std::string_view s) {
  Text t(s);
  for (int i = 0; i < t.size(); ++i) {
    uint8_t c = uint8_t(t[i]);
    if (c < 32 || c == 127) t.at(i) = '?';
  }
  return t;
}

void PrintLiteral(std::string_view s) {
  while (!s.empty()) {
    const Text chunk = SafeChunk(s.substr(0, size_t(Text::capacity())));
    s.remove_prefix(size_t(chunk.size()));
    // Drawn as glyphs in the interpreter's colours; an open sequence of an
    // earlier markup piece is neither continued nor closed by it.
    AnsiPutText(chunk.view());
    if (DropInfo.CaptureOn) CaptureWrite(chunk);
    if (!DropInfo.LocalMode) PortSendString(chunk.view());
  }
}

void PrintAll(std::span<const OutputPiece> pieces) {
  for (const OutputPiece& piece : pieces) {
    if (piece.literal) PrintLiteral(piece.text);
    else Print(Text(piece.text));
  }
}

}  // namespace

void PrintPieces(std::initializer_list<OutputPiece> pieces) { PrintAll({pieces.begin(), pieces.size()}); }
void PrintPieces(std::span<const OutputPiece> pieces) { PrintAll(pieces); }

void PrintLinePieces(std::initializer_list<OutputPiece> pieces) {
  PrintLinePieces(std::span<const OutputPiece>(pieces.begin(), pieces.size()));
}

void PrintLinePieces(std::span<const OutputPiece> pieces) {
  PrintAll(pieces);
  LocalAnsiWriteLine(Text("\r"));
  if (DropInfo.CaptureOn) CaptureWriteLine(Text());
  if (!DropInfo.LocalMode) PortSendLine(std::string_view());
  CountLine();
}

}  // namespace molvan
