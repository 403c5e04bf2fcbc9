// Alt-V: a local file shown to everyone.
#include "kit/input/viewfile.h"

#include "kit/console/localwrite.h"
#include "kit/console/screen.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/input/display.h"
#include "kit/input/localline.h"
#include "kit/input/prompts.h"
#include "kit/output/output.h"

namespace molvan {

// Asks for the name between ScreenSave and ScreenRestore, then turns paging on before ShowFile
// runs.
void ViewLocalFile() {
  PrintLine(GetString(73));
  ScreenSave(ScreenSaveBuffer);
  LocalWrite("@X07Enter local filename to view:");
  const Text name = ReadLocalLine(255);
  ScreenRestore(ScreenSaveBuffer);
  PrintLine(GetString(74));
  Root->Session->PagingOn = true;
  // An empty name is not filtered out here; it too goes to ShowFile and the pause prompt.
  ShowFile(name);
  PausePrompt();
}

}  // namespace molvan
