#include "kit/core/shareddropstart.h"

#include <cstdint>
#include <string>

#include "kit/core/builtinstrings.h"
#include "kit/core/locallog.h"
#include "kit/core/messages.h"
#include "kit/core/session.h"
#include "kit/core/shareddrop.h"
#include "kit/core/startrequest.h"
#include "kit/core/strings.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/find.h"
#include "pc/dos/switches.h"
#include "pc/dos/system.h"
#include "pc/front/front.h"
#include "pc/line/line.h"

namespace molvan {

namespace {

constexpr size_t kLargestDropFile = 64 * 1024;   // the longest format is 52 short lines
constexpr int32_t kTelnetSpeed = 38400;          // for a line whose file gives no speed
constexpr int kDirectoryCapacity = 60;           // the configuration's directory fields

bool gPageLengthGiven = false;  // the drop file of this session has a page length of its own
int64_t gStartMs = 0;           // pc::SteadyMs at the session's start

// Callers rely on this not returning: the code after a failed test goes on as if the test had
// passed.
[[noreturn]] void StartupError(const std::string& message) {
  ShowLocalError(Text("\xFE " + message));
  pc::Exit(1);
}

// The node of "-N NODE": 0 when not given.
int NodeOption() {
  std::string value;
  if (!pc::FindSwitch('N', value)) return 0;
  int32_t node = 0;
  if (!TextToLong(Text(value), node) || node < 1 || node > 225 || value.size() > 3)
    StartupError("-N needs the node number, 1 to 225 (\"" + value + "\")");
  return int(node);
}

// The switch wins over the environment, and a bare -D is an error, not a reason to use
// MOLVAN_DROPFILE.
std::string DropFilePath() {
  std::string path;
  if (pc::FindSwitch('D', path)) {
    if (path.empty()) StartupError("-D needs the path of the board's drop file");
    return path;
  }
  return pc::GetEnv("MOLVAN_DROPFILE");
}

std::string Where(const std::string& path, const SharedDropError& e) {
  return e.line > 0 ? path + " line " + std::to_string(e.line) + ": " + e.message : path + " " + e.message;
}

SharedDrop ReadDropFile(const std::string& path, int nodeOption) {
  std::string bytes;
  int err = pc::FileReadAll(path, bytes, kLargestDropFile);
  if (err == pc::kErrFileNotFound || err == pc::kErrPathNotFound) StartupError(path + " does not exist!");
  if (err != 0) StartupError(path + " cannot be read (error " + std::to_string(err) + ")");
  if (bytes.size() > kLargestDropFile) StartupError(path + " is too large for a drop file");

  SharedDropFormat format;
  if (!SharedDropFormatFromName(path, format) && !SharedDropFormatFromContent(bytes, format)) {
    if (bytes.empty()) StartupError(path + " is empty");
    StartupError(path + " is no DOOR32.SYS, DOOR.SYS or DORINFO1.DEF drop file");
  }
  const int nameNode = format == SharedDropFormat::DorInfo ? DorInfoNodeFromName(path) : 0;
  if (nameNode == kDorInfoNodeAmbiguous && nodeOption == 0)
    StartupError(path + ": boards name the files of nodes 10 and up differently, so the name does not say the "
                 "node: give it with -N NODE");
  SharedDrop drop;
  SharedDropError fault;
  if (!ParseSharedDrop(format, bytes, drop, fault, nameNode)) StartupError(Where(path, fault));
  if (nodeOption != 0) drop.node = nodeOption;
  return drop;
}

Text CheckedDoorDirectory() {
  Text dir = DoorDirectory();
  // The length tested is that of the raw value, before DoorDirectory strips separators: 60
  // characters and a slash are refused.
  std::string given = pc::GetEnv("MOLVAN_DOORDIR");
  if (given.size() > size_t(kDirectoryCapacity))
    StartupError("MOLVAN_DOORDIR is longer than 60 characters: " + given);
  pc::SearchRec found;
  // Just path-not-found counts as a fault, so a directory where nothing matches still passes.
  if (pc::FindFirst((dir + "\\*.*").view(), pc::kAttrDirectory, found) == pc::kErrPathNotFound)
    StartupError("MOLVAN_DOORDIR " + given + " is not a directory");
  return dir;
}

// The board's directories are all the door's own.
void FillConfig(const SharedDrop& d, const Text& dir) {
  NodeConfig.BoardName = std::string_view(d.boardName);
  NodeConfig.SysopName = std::string_view(d.sysopName);
  NodeConfig.TextPath = dir;
  NodeConfig.SystemPath = dir;
  NodeConfig.NfoPath = dir;
  NodeConfig.CapturePath = dir;
  for (auto& path : NodeConfig.DisplayPaths) path = dir;
  NodeConfig.Parity = 'N';
  NodeConfig.DataBits = 8;
  NodeConfig.StopBits = 1;
  NodeConfig.StatusFore = 15;
  NodeConfig.StatusBack = 1;
  NodeConfig.StatusAlertFore = 14;
  NodeConfig.Lines25 = 1;
}

void FillDropInfo(const SharedDrop& d) {
  DropInfo.UserName = std::string_view(d.userName);
  DropInfo.RealName = std::string_view(d.realName);
  DropInfo.Location = std::string_view(d.location);
  DropInfo.Phone = std::string_view(d.phone);
  DropInfo.Security = uint8_t(d.security);
  DropInfo.Calls = d.calls;
  DropInfo.LastDateOn = std::string_view(d.lastDateOn);
  DropInfo.SecondsLeft = d.secondsLeft;
  DropInfo.PageLength = uint8_t(d.pageLength);
  gPageLengthGiven = d.pageLengthGiven;
  DropInfo.Conference = d.conference;
  DropInfo.Language = 1;
  DropInfo.Graphics = d.ansi ? "ANS" : "ASC";
  DropInfo.StartTime = TimeText();
  StartSharedDropClock();
  DropInfo.StatusLineOn = 1;
  DropInfo.DropNode = uint8_t(d.node);
}

// Wires the caller's port: the -W wiring, else the drop file's socket or
// the serial port's own wiring. A remote line that nobody is on ends the
// start-up here, before anything reaches a line.
void WireCaller(const SharedDrop& d, const std::string& path) {
  std::string wiring;
  const bool given = pc::FindSwitch('W', wiring);
  if (given && wiring.empty()) StartupError("-W needs a wiring (for example -W stdio)");
  // A board that puts its caller on the door's standard input and output
  // may still write a local drop file (Synchronet's DOOR32.SYS comm type 0):
  // the terminal or socket there is the caller's unless the sysop's
  // console runs on it.
  const bool callerOnStdio = !given && d.line == DropLine::Local && pc::StdioForCaller();
  if (!given && d.line == DropLine::Local && !callerOnStdio) {
    DropInfo.OnlineBaud = "Local";
    DropInfo.BaudStr = "Local session";
    return;
  }
  if (given) {
    pc::Wiring w;
    if (pc::ParseWiring(wiring, w) && w.kind == "fd" && !pc::DescriptorIsConnectedSocket(w.fd))
      StartupError("-W " + wiring + ": descriptor " + std::to_string(w.fd) + " is no connected socket");
  }

  const int port = d.comPort >= 1 ? d.comPort : 1;
  NodeConfig.PortType = 1;  // the FOSSIL driver serves every wired port
  NodeConfig.PortNumber = uint8_t(port);
  NodeConfig.BaudRate = d.baud > 0 ? d.baud : kTelnetSpeed;
  std::string error;
  if (given) {
    if (!pc::WirePort(port, wiring, "-W " + wiring, error)) StartupError("-W " + wiring + ": " + error);
  } else if (callerOnStdio) {
    if (!pc::WirePort(port, "stdio", path + " line 1 and the caller on standard input and output", error))
      StartupError(error);
  } else if (d.line == DropLine::Telnet) {
    if (!pc::DescriptorIsConnectedSocket(d.handle))
      StartupError(path + " line 2: handle " + std::to_string(d.handle) +
                   " is no open socket; name the caller's line with -W");
    // The board's socket: telnet only once the far end shows it speaks it.
    const std::string socket = "fd:" + std::to_string(d.handle) + ",passive";
    if (!pc::WirePort(port, socket, path + " line 2", error)) StartupError(error);
  } else if (!pc::WiredLine(port)) {
    StartupError("COM" + std::to_string(port) + " is not wired: set MOLVAN_COM" + std::to_string(port) +
                 " or name the caller's line with -W");
  }
  DropInfo.OnlineBaud = LongToText(int32_t(NodeConfig.BaudRate), 0);
  DropInfo.BaudStr =
      DropInfo.OnlineBaud + (callerOnStdio ? " stdio" : d.line == DropLine::Telnet ? " telnet" : " serial");
}

}  // namespace

bool SharedDropNamed() { return pc::DropFileNamed(); }

bool SharedDropSession() { return SharedDropNamed(); }

bool PageLengthFollowsWindow() { return SharedDropSession() && !gPageLengthGiven; }

void StartSharedDropClock() { gStartMs = pc::SteadyMs(); }

int32_t SharedDropSecondsUsed() {
  const int64_t used = (pc::SteadyMs() - gStartMs) / 1000;
  return used < 0 ? 0 : used > INT32_MAX ? INT32_MAX : int32_t(used);
}

Text DoorDirectory() {
  // Trailing separators go, but a lone one stays: /bbs/door// becomes /bbs/door, and / is kept.
  // Unset gives the current directory.
  std::string dir = pc::GetEnv("MOLVAN_DOORDIR");
  while (dir.size() > 1 && (dir.back() == '/' || dir.back() == '\\')) dir.pop_back();
  return dir.empty() ? Text(".") : Text(dir);
}

void LoadSharedDropSession() {
  // Where the board may hand standard error to the caller, every local
  // message, a start-up error too, goes to the door's log instead: to
  // LOG.TXT until the node is known.
  const bool logged = pc::StderrWithheld();
  if (logged) KeepLocalMessagesInLog(Text("."), 0);
  const int nodeOption = NodeOption();
  const std::string path = DropFilePath();
  const Text dir = CheckedDoorDirectory();
  if (logged) KeepLocalMessagesInLog(dir, nodeOption);
  const SharedDrop drop = ReadDropFile(path, nodeOption);
  if (logged) KeepLocalMessagesInLog(dir, drop.node);

  EndStartUpOnRequest();

  NodeNumber = uint8_t(drop.node);
  QuickStart = UpperCase(DoorArgument(1)) == "QUICK";
  CreateSessionObjects();
  FillConfig(drop, dir);
  FillDropInfo(drop);
  WireCaller(drop, path);

  LoadBuiltInStrings();
  if (!QuickStart) LoadStringTable();
  pc::OfferNodeConsole(NodeNumber, dir.str());
}

Text DoorArgument(int i) {
  // Without a shared drop, argument 1 is parameter 2. With one, counting begins after the
  // switches: if FirstArgumentAfterSwitches gives 3, argument 2 is parameter 4.
  if (i < 1) return Text();
  if (!SharedDropNamed()) return Text(pc::ParamStr(i + 1));
  return Text(pc::ParamStr(pc::FirstArgumentAfterSwitches() + i - 1));
}

}  // namespace molvan
