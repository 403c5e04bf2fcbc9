// The node's events file (FindNextEvent) and the status line's event text
// (EventText) with any content.
//
// Input: the clock's hour and minute, the raw LastEvent and NextEvent
// records (length bytes included), a flags byte (whether EVENTS.1 is
// there), then the file.
//
// Checked: EventText is always 50 characters; an event taken from the file
// is neither at the current minute nor at the time of the last event; the
// texts of an event stay within their fields.
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/support.h"
#include "kit/console/events.h"
#include "kit/console/nextevent.h"
#include "kit/core/session.h"
#include "kit/util/util.h"
#include "pc/dos/system.h"

using namespace molvan;

namespace {

using fuzz::Check;

void CheckText(const EventRecord& e) {
  Check(EventText(e).size() == 50, "an event's text is 50 characters");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const int hour = in.Byte() % 24;
  const int minute = in.Byte() % 60;
  fuzz::ResetKitForRun();
  SessionState& s = *Root->Session;
  in.Fill(&s.LastEvent, sizeof s.LastEvent);
  in.Fill(&s.NextEvent, sizeof s.NextEvent);
  const uint8_t flags = in.Byte();
  std::string_view file = in.Rest();
  pc::SetClock(pc::DateTime{2024, 5, 6, 1, hour, minute, 30, 0});
  NodeConfig.SystemPath.assign(fuzz::ScratchDir());
  DropInfo.DropNode = 1;
  const std::string name = fuzz::ScratchFile("EVENTS.1");
  std::error_code ec;
  std::filesystem::remove(name, ec);
  if (flags & 1) fuzz::WriteFile(name, file);

  CheckText(s.LastEvent);
  CheckText(s.NextEvent);
  // A time no line can give (it has six characters): a taken line shows.
  s.NextEvent.Time = "";
  s.NextEvent.Time.len = 6;
  const bool exited = fuzz::EndsThroughExit([] { FindNextEvent(); });
  Check(!exited, "an events file is read to its end");
  CheckText(s.NextEvent);
  if (s.NextEvent.Time.len != 6) {
    Check(!(s.NextEvent.Time == s.LastEvent.Time), "the next event is not the last one again");
    Check(!(s.NextEvent.Time == ShortTimeText()), "the next event is not at the current minute");
    Check(s.NextEvent.Time.size() <= 5 && s.NextEvent.Param.size() <= 30, "an event's texts fit their fields");
  }
  return 0;
}
