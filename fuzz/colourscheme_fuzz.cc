// The door's colour scheme, LAUREL.INI, with any content: loaded by
// LoadColourScheme, then used by the report's lines, which are printed.
//
// Input: a flags byte (whether the file is there), TopCount, the board's
// message and call totals (32 bits each), two raw ranking slots (their
// name and location length bytes included), then the file.
//
// Checked: every slot holds at most 4 characters and, without a file, the
// defaults; a line of the file that is not a comment fills the slots in
// order; the printed report keeps the cursor in the window.
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>

#include "door/report.h"
#include "fuzz/support.h"
#include "kit/core/session.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

using namespace molvan;

namespace {

using fuzz::Check;

constexpr const char* kDefaults[12] = {
    "@X01", "@X06", "@X0E", "@X07", "@X07", "@X03", "@X07", "@X03", "@X06", "@X05", "@X07", "@X01",
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t flags = in.Byte();
  const uint8_t topCount = in.Byte();
  int32_t messages = 0, calls = 0;
  in.Fill(&messages, sizeof messages);
  in.Fill(&calls, sizeof calls);
  fuzz::ResetKitForRun();
  ResetReport();
  TopCount = int16_t(1 + topCount % kMaxTopCount);
  in.Fill(&TopList[0], sizeof(TopEntry));
  in.Fill(&TopList[1], sizeof(TopEntry));
  std::string_view file = in.Rest();

  DropInfo.LocalMode = 1;
  DropInfo.PageLength = 24;
  DropInfo.Graphics = "ANS";
  NodeConfig.Lines25 = 1;
  Root->Session->ScreenRows = 25;
  Root->Session->LineCount = 1;
  Root->Session->PagingOn = false;
  pc::Window(1, 3, 80, 25);

  const std::string name = fuzz::ScratchFile("LAUREL.INI");
  std::error_code ec;
  std::filesystem::remove(name, ec);
  if (flags & 1) fuzz::WriteFile(name, file);

  const bool exited = fuzz::EndsThroughExit([&] { LoadColourScheme(Text(name)); });
  Check(!exited, "the scheme is read to its end");
  for (int k = 0; k < 12; ++k) Check(ColourScheme[k].size() <= 4, "a colour holds at most 4 characters");
  if (!(flags & 1)) {
    for (int k = 0; k < 12; ++k) Check(ColourScheme[k] == kDefaults[k], "no file, the default colours");
  } else if (file.size() >= 6 && file[0] != ';' && file[0] != '\x1a' && file.substr(0, 6).find_first_of("\r\n\x1a") == 4) {
    // A first line of four characters is the first colour.
    Check(ColourScheme[0] == file.substr(0, 4), "the first line is the first colour");
  }

  // A colour may hold a pause: Enter answers every prompt.
  fuzz::FeedKeys("");
  for (const ReportLine& line : ListHeaderLines()) PrintReportLine(line);
  for (const ReportLine& line : ListRowLines()) PrintReportLine(line);
  for (const ReportLine& line : TotalsLines(messages, calls)) PrintReportLine(line);
  pc::SetKeyboardFeed(nullptr);
  int x1, y1, x2, y2, col, row;
  pc::WindowRect(x1, y1, x2, y2);
  pc::ScreenCursor(col, row);
  Check(col >= x1 && col <= x2 && row >= y1 && row <= y2, "the cursor stays in the window");
  return 0;
}
