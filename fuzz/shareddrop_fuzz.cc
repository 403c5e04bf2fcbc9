// The readers of the drop files other boards write (ParseSharedDrop) and
// the guess of the format from the content, with any content.
//
// Input: a byte choosing the format (and the node of a DORINFO<n>.DEF name),
// then the file.
//
// Checked: a file read whole gives a caller's name of printable characters
// and every number within the range the kit keeps it in; a file refused
// names a line of the file (or none) and says what is wrong.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "kit/core/shareddrop.h"

using namespace molvan;

namespace {

using fuzz::Check;

bool Printable(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t pick = in.Byte();
  const SharedDropFormat format = SharedDropFormat(pick % 3);
  const int node = pick / 3;
  const std::string file(in.Rest());

  SharedDropFormat guessed;
  SharedDropFormatFromContent(file, guessed);

  SharedDrop d;
  SharedDropError e;
  if (ParseSharedDrop(format, file, d, e, node)) {
    Check(!d.userName.empty() && d.userName.size() <= 255, "a caller's name is there and fits a line");
    Check(Printable(d.userName) && Printable(d.location) && Printable(d.boardName) && Printable(d.sysopName),
          "texts hold no control characters");
    Check(d.secondsLeft >= 0, "the time left is not negative");
    Check(d.node >= 1 && d.node <= 225, "the node number is 1 to 225");
    Check(d.security >= 0 && d.security <= 255, "the security level fits a byte");
    Check(d.pageLength >= 1 && d.pageLength <= 255, "the page length is 1 to 255");
    Check(d.lastDateOn.empty() || d.lastDateOn.size() == 8, "a date is mm-dd-yy");
    Check(d.line != DropLine::Serial || (d.comPort >= 1 && d.comPort <= 8), "a serial line has a port");
  } else {
    Check(!e.message.empty(), "a refused file says why");
    // Lines end in LF, or in CR in a file without any LF.
    size_t lf = 1, cr = 1;
    for (char c : file) {
      lf += c == '\n';
      cr += c == '\r';
    }
    const size_t lines = lf > 1 ? lf : cr;
    Check(e.line >= 0 && size_t(e.line) <= lines + 60, "the line at fault is one of the file's, or one missing");
  }
  return 0;
}
