// The conference lookups (ConferencePosition, ConferenceName,
// ConferenceDirectory, LastFileArea) over conference files of any content.
//
// Input: the conference number (8 bits) and the one for
// ConferenceDirectory (16 bits), a flags byte (which files exist), the raw
// ConfCode field (its length byte included), then the information file,
// the conference list and the conference data file, the first two each
// after a 16-bit length. The drive F: is the scratch directory, so that a
// conference list can name it as a conference's directory ("F:").
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "fuzz/support.h"
#include "kit/core/conference.h"
#include "kit/core/session.h"

using namespace molvan;

namespace {

using fuzz::Check;

void Place(const std::string& name, bool present, std::string_view bytes) {
  std::error_code ec;
  std::filesystem::remove(fuzz::ScratchFile(name), ec);
  if (present) fuzz::WriteFile(fuzz::ScratchFile(name), bytes);
}

bool PlainName(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::Input in(data, size);
  const uint8_t conf = in.Byte();
  const uint16_t conf16 = in.Word();
  const uint8_t flags = in.Byte();
  fuzz::ResetKitForRun();
  in.Fill(&DropInfo.ConfCode, sizeof DropInfo.ConfCode);
  std::string_view nfo = in.Bytes(in.Word());
  std::string_view list = in.Bytes(in.Word());
  std::string_view confdata = in.Rest();

  static const bool mapped = [] {
    setenv("MOLVAN_DRIVE_F", fuzz::ScratchDir().c_str(), 1);
    return true;
  }();
  (void)mapped;
  NodeNumber = 1;
  DropInfo.DropNode = (flags & 0x10) ? 2 : 1;  // the name's list may be another node's
  NodeConfig.NfoPath = "F:";
  NodeConfig.TextPath = "F:\\";

  const std::string code(DropInfo.ConfCode.view());
  const bool nfoPresent = (flags & 1) && PlainName(code);
  // Only this run's information file is there.
  static std::string lastNfo;
  if (!lastNfo.empty()) Place(lastNfo, false, "");
  lastNfo.clear();
  if (nfoPresent) {
    lastNfo = code + ".NFO";
    Place(lastNfo, true, nfo);
  }
  Place("CONFCFG.1", flags & 2, list);
  Place("CONFCFG.2", flags & 0x10 && flags & 2, list);
  Place("CONFDATA.1", flags & 4, confdata);

  std::optional<int16_t> position;
  int exitCode = 0;
  bool exited = fuzz::EndsThroughExit([&] { position = ConferencePosition(conf); }, &exitCode);
  if (nfoPresent) {
    Check(!exited && position.has_value(), "an information file that is there is read");
    Check(conf == 0 ? *position == 0 : *position >= -1, "a position is -1, 0 for conference 0, or above");
  } else {
    // Not there, or not a file name: a code with a NUL ends the name there,
    // as DOS names did, and may name a directory (access denied, which
    // ends the program); a missing file gives no position.
    Check(exited ? exitCode == 5 : !position.has_value(), "a missing information file gives no position");
  }

  Text name;
  exited = fuzz::EndsThroughExit([&] { name = ConferenceName(conf); }, &exitCode);
  Check(!exited, "the name lookup never ends the program when the list is a file or missing");
  Check(name.size() <= 20, "a conference name is at most 20 characters");
  if (!(flags & 2)) Check(name.empty(), "no conference list, no name");

  Text directory;
  exited = fuzz::EndsThroughExit([&] { directory = ConferenceDirectory(conf16); });
  Check(!exited, "the directory lookup never ends the program");
  Check(directory.view().find(' ') == std::string_view::npos, "a directory is one word");
  if (!(flags & 2)) Check(directory.empty(), "no conference list, no directory");

  std::optional<uint8_t> area;
  exited = fuzz::EndsThroughExit([&] { area = LastFileArea(conf); }, &exitCode);
  if (!exited && !(flags & 4) && !(flags & 2)) Check(!area.has_value(), "no data file, no area");
  return 0;
}
