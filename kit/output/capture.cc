// The capture file: the colour-free transcript of what was printed.
#include "kit/output/capture.h"

#include "kit/core/session.h"
#include "kit/output/colour.h"
#include "kit/output/expand.h"
#include "kit/output/output.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"

namespace molvan {

void CaptureWrite(const Text& s) {
  pc::IoCheck(pc::TextWrite(CaptureFile, s.view()), CaptureFile.dosName);
}

void CaptureWriteLine(const Text& s) {
  pc::IoCheck(pc::TextWriteLine(CaptureFile, s.view()), CaptureFile.dosName);
}

void CaptureCopy(const Text& s, bool lineEnds) {
  if (!DropInfo.CaptureOn) return;
  Text c1, c2, c3;
  // With live false, @DELAY@ does not wait and @PAUSE@ stays as text, so the copy holds up
  // nothing.
  ExpandMacros(RemoveColourCodes(s), c1, c2, c3, false);
  if (!lineEnds) {
    CaptureWrite(c1);
    CaptureWrite(c2);
    CaptureWrite(c3);
    return;
  }
  // An empty text still ends one line here, which keeps blank lines in the transcript; c2 and c3
  // fill only when the expansion outgrows the part before.
  CaptureWriteLine(c1);
  if (!c2.empty()) CaptureWriteLine(c2);
  if (!c3.empty()) CaptureWriteLine(c3);
}

}  // namespace molvan
