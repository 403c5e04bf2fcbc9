// Acting on the node's next scheduled event when its minute comes.
#include "kit/input/eventaction.h"

#include "kit/core/session.h"
#include "kit/input/alerts.h"
#include "kit/input/display.h"
#include "kit/input/getkey.h"
#include "kit/serial/port.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace molvan {

void RunEventAction() {
  SessionState& s = *Root->Session;
  SetBorderColour(4);
  // Copied first, so that the same event cannot fire twice.
  s.LastEvent = s.NextEvent;
  const uint8_t flags = s.NextEvent.Flags;
  if (flags & 0x80) PortSendString((NodeConfig.OffHookCommand + "\r").view());
  if (flags & 0x40) PortHangUp();
  if ((flags & 9) == 9) {
    s.ForcedLogoff = true;
  } else if (flags & 8) {
    const int n = TextToInt(s.NextEvent.Param);
    for (int i = 0; i < n; ++i) {
      pc::Delay(50);
      pc::Sound(1000);
      pc::Delay(100);
      pc::NoSound();
    }
  } else if ((flags & 6) == 6 && (flags & 0x20) && !(flags & 0x10)) {
    ShowFile(LanguageDisplayPath() + "\\" + s.NextEvent.Param);
  } else if ((flags & 5) == 5 || (flags & 4)) {
    // Kinds the kit only shows: the border stays red.
  } else {
    SetBorderColour(0);
  }
}

}  // namespace molvan
