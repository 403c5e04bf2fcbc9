// The loaders of the board's record files given files of any length and
// content: the node configuration (LoadConfig), the drop file with and
// without its QVDOOR alternative (LoadDropFile), and the string table
// (LoadStringTable).
//
// Input: a selector byte (which loader), a flags byte, a node byte, then
// the file contents (for the drop file: a 16-bit length of MOLDOOR, then
// MOLDOOR, then QVDOOR). A file at least one record long is loaded whole;
// a shorter one ends through the run-time read error (100) and leaves the
// record as it was.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "fuzz/support.h"
#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "pc/dos/find.h"

using namespace molvan;

namespace {

using fuzz::Check;

std::string Node() { return std::to_string(NodeNumber); }

void Place(const std::string& name, bool present, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::remove(fuzz::ScratchFile(name), ec);
  if (present) fuzz::WriteFile(fuzz::ScratchFile(name), bytes);
}

// CONFIG.<node> in MOLVAN.
void Config(fuzz::Input& in, uint8_t flags) {
  const bool present = flags & 1;
  std::string_view file = in.Rest();
  Place("CONFIG." + Node(), present, file);
  setenv("MOLVAN", fuzz::ScratchDir().c_str(), 1);
  NodeConfig.BoardName = "before";
  const NodeConfigRecord before = NodeConfig;
  int result = -1;
  int code = 0;
  const bool exited = fuzz::EndsThroughExit([&] { result = LoadConfig(); }, &code);
  if (!present) {
    Check(!exited && result == 2, "a missing configuration is error 2");
    Check(std::memcmp(&NodeConfig, &before, sizeof before) == 0, "a missing configuration changes nothing");
  } else if (file.size() < sizeof(NodeConfigRecord)) {
    Check(exited && code == 100, "a short configuration ends with the read error");
    Check(std::memcmp(&NodeConfig, &before, sizeof before) == 0, "a short configuration changes nothing");
  } else {
    Check(!exited && result == 0, "a whole configuration loads");
    Check(std::memcmp(&NodeConfig, file.data(), sizeof(NodeConfigRecord)) == 0,
          "the configuration is the file's first record");
  }
}

// MOLDOOR.<node> and QVDOOR.<node> in SystemPath.
void Drop(fuzz::Input& in, uint8_t flags) {
  const bool mainPresent = flags & 1;
  const bool altPresent = flags & 2;
  NodeConfig.UseQvDrop = (flags & 4) ? uint8_t(in.Byte() | 1) : 0;
  const bool sameStamp = flags & 8;
  NodeConfig.SystemPath.assign(fuzz::ScratchDir());
  size_t mainSize = in.Word();
  std::string_view main = in.Bytes(mainSize);
  std::string_view alt = in.Rest();
  Place("MOLDOOR." + Node(), mainPresent, main);
  Place("QVDOOR." + Node(), altPresent, alt);

  pc::SearchRec found;
  uint32_t stamp = 0;
  if (altPresent) {
    Check(pc::FindFirst(fuzz::ScratchFile("QVDOOR." + Node()), 0, found) == 0, "QVDOOR is found");
    stamp = found.time;
  }
  Root->Session->DropStamp = sameStamp ? stamp : stamp + 1;
  DropInfo.UserName = "before";
  const DropInfoRecord before = DropInfo;

  int code = 0;
  const bool exited = fuzz::EndsThroughExit([] { LoadDropFile(); }, &code);
  const bool mainShort = mainPresent && main.size() < sizeof(DropInfoRecord);
  const bool altRead = NodeConfig.UseQvDrop && altPresent && !sameStamp;
  const bool altShort = altRead && alt.size() < sizeof(DropInfoRecord);
  if (mainShort || altShort) {
    Check(exited && code == 100, "a short drop file ends with the read error");
    if (mainShort)
      Check(std::memcmp(&DropInfo, &before, sizeof before) == 0, "a short drop file changes nothing");
    return;
  }
  Check(!exited, "whole drop files load");
  const void* expected = altRead ? static_cast<const void*>(alt.data())
                       : mainPresent ? static_cast<const void*>(main.data()) : &before;
  Check(std::memcmp(&DropInfo, expected, sizeof(DropInfoRecord)) == 0, "the drop record comes from the right file");
}

// STRS<language>.<node> in TextPath.
void Strings(fuzz::Input& in, uint8_t flags) {
  const bool present = flags & 1;
  DropInfo.Language = uint8_t(in.Byte() % 8);
  NodeConfig.TextPath.assign(fuzz::ScratchDir());
  std::string_view file = in.Rest();
  Place("STRS" + std::to_string(DropInfo.Language) + "." + Node(), present, file);
  for (int k = 1; k <= 200; ++k) {
    // Mark every entry so that what a load leaves alone can be seen.
    Text mark = "entry ";
    mark += char('0' + k % 10);
    StringEntry* e = k <= 50 ? &Root->StringsBlock1[k - 1] : k <= 99 ? &Root->StringsBlock2[k - 51]
                   : k <= 150 ? &Root->StringsBlock3[k - 100] : &Root->StringsBlock4[k - 151];
    *e = mark;
  }
  uint8_t result = 0xFF;
  int code = 0;
  const bool exited = fuzz::EndsThroughExit([&] { result = LoadStringTable(); }, &code);
  const size_t records = file.size() / sizeof(StringEntry);
  if (!present) {
    Check(!exited && result == 2, "a missing string table is error 2");
    return;
  }
  if (records < 150) {
    Check(exited && code == 100, "a table of fewer than 150 entries ends with the read error");
    return;
  }
  Check(!exited, "a table of 150 entries or more loads");
  Check(result == (records >= 200 ? 0 : 1), "the result tells whether all 200 entries were read");
  for (int k = 1; k <= 200; ++k) {
    const Text got = GetString(int16_t(k));
    Check(got.size() <= 255, "an entry holds at most 255 characters");
    if (size_t(k) <= records) {
      Check(std::memcmp(&got, file.data() + (k - 1) * sizeof(StringEntry), 1 + got.size()) == 0,
            "entry k is record k");
    } else {
      Check(got.size() == 7 && got[6] == char('0' + k % 10), "entries past the table keep their contents");
    }
  }
  Check(GetString(0) == "STRINGBASE ERROR! INDEX OUT OF RANGE!", "entry 0 is out of range");
  Check(GetString(201) == "STRINGBASE ERROR! INDEX OUT OF RANGE!", "entry 201 is out of range");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t which = in.Byte() % 3;
  const uint8_t flags = in.Byte();
  fuzz::ResetKitForRun();
  NodeNumber = uint8_t(1 + in.Byte() % 225);
  switch (which) {
    case 0: Config(in, flags); break;
    case 1: Drop(in, flags); break;
    case 2: Strings(in, flags); break;
  }
  return 0;
}
