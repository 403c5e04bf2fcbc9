#include "kit/session/startup.h"

#include <csignal>
#include <string>

#include "kit/console/nextevent.h"
#include "kit/console/statusline.h"
#include "kit/core/appendorcreate.h"
#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/fileexists.h"
#include "kit/core/log.h"
#include "kit/core/messages.h"
#include "kit/core/nodenumber.h"
#include "kit/core/nodestatus.h"
#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/core/startrequest.h"
#include "kit/core/strings.h"
#include "kit/input/callerline.h"
#include "kit/input/getkey.h"
#include "kit/input/prompts.h"
#include "kit/input/shutdown.h"
#include "kit/output/ansi.h"
#include "kit/output/expand.h"
#include "kit/output/prompthook.h"
#include "kit/serial/port.h"
#include "kit/serial/sendwait.h"
#include "kit/util/util.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/front/front.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

[[noreturn]] void StartupError(const Text& message) {
  ShowLocalError(message);
  pc::Exit(1);
}

// Once the node's files are read, a termination request ends the start-up
// as it ends a session: Terminate, exit code 0. The door has not marked a
// session of its caller yet, so the closing log line is written here (the
// log keeps none of a local session). A hang-up signal is the caller's
// hang-up ("Lost carrier") unless the line never came up: a listen that
// had no caller yet, a dial that had not got through.
void EndSessionOnRequest() {
  const int sig = pc::PendingTerminationRequest();
  if (sig == 0) return;
  pc::BeginOrderlyEnd();
  const bool callersLine = int32_t(NodeConfig.BaudRate) != 0 && !DropInfo.LocalMode && PortConnectError().empty();
  const Text reason = sig == SIGHUP && callersLine ? Text("Lost carrier") : Text(kStoppedByHost);
  WriteLog("BBS Closed (" + reason + ")");
  Terminate(0, reason, true);
}

void SetStartValues() {
  SessionState& s = *Root->Session;
  s.LineCount = 1;
  s.ScreenRows = NodeConfig.Lines25 ? 25 : 50;
  s.TimeAllowed = DropInfo.SecondsLeft;
  s.NextEvent.Time = "00:00";
  s.NextEvent.Flags = 1;
  s.LastEvent.Time = "xx:xx";
  s.StatusPage = 1;
  s.CarrierCheck = true;
  s.TimeCheck = true;
  s.LastLocalKey = TimeText();
  if (NodeConfig.BaudRate == 0) DropInfo.LocalMode = 1;
}

void OpenCaptureFile() {
  FileOpenMode = kModeReadWriteShared;
  Text name = NodeConfig.CapturePath + "\\MOLCAP." + IntToText(DropInfo.DropNode, 0);
  pc::IoCheck(AppendOrCreate(CaptureFile, name), name.view());
}

// The MOLVAN board's own files: CONFIG.<node>, MOLDOOR.<node>, STRS<lang>.<node>.
void LoadMolvanSession() {
  Text home(pc::GetEnv("MOLVAN"));
  if (home.empty()) StartupError("\xFE Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)");

  Text nodeArg(pc::ParamStr(1));
  const uint8_t node = NodeNumberFrom(nodeArg);
  if (pc::ParamCount() < 1 || node == 0) StartupError("\xFE Nodenumber expected on Commandline [1-225]");

  // The check takes MOLVAN as it stands and the argument as typed.
  if (!FileExists(home + "\\CONFIG." + nodeArg))
    StartupError("\xFE " + StripTrailingBackslash(home) + "\\CONFIG." + nodeArg + " does not exist!");

  EndStartUpOnRequest();

  NodeNumber = node;
  QuickStart = UpperCase(Text(pc::ParamStr(2))) == "QUICK";

  CreateSessionObjects();
  LoadConfig();
  LoadDropFile();
  if (!QuickStart) LoadStringTable();
  pc::OfferNodeConsole(NodeNumber, home.str());
}

}  // namespace

void KitInit() {
  // SIGTERM, SIGHUP and SIGINT are taken in order from the first moment:
  // noted, and acted on at the next step of the start-up (the waits that can
  // last, for a caller, a dial or the caller's terminal, give up on them at
  // once). Before the node's files are known the start-up ends as its
  // errors do (EndStartUpOnRequest: exit code 1 and a local message); from
  // then on as a session ends (EndSessionOnRequest); once KitInit has
  // returned, at the session's next wait (PollSession).
  pc::AcceptTerminationRequests();
  AnsiReset();
  ResetColourInForce();
  // Output's page end and pause codes prompt through the key input above it.
  SetOutputPrompts(MorePrompt, PausePrompt);

  if (SharedDropNamed()) {
    LoadSharedDropSession();
  } else {
    LoadMolvanSession();
  }
  SetStartValues();
  // A door that a signal killed while it wrote the node status leaves its
  // half-written file: gone before this session writes one.
  RemoveLeftNodeStatusFiles();
  // A signal that ends the program says so in the log the session keeps.
  if (!DropInfo.LocalMode || pc::StderrWithheld()) pc::SetFatalSignalLog(LogFileName().view());
  // The schedule is read once here, so that an event of the day comes due
  // and the status line tells it; without a file the placeholder stays.
  FindNextEvent();

  PortCheckDriver();
  PortOpen();
  // A request that came while the board's files were read (the line then
  // connects without waiting), or one that ended a wait for the line.
  EndSessionOnRequest();
  // A line that could not be connected (a port to listen on that is taken,
  // nobody to dial) is a start-up error, not a session that lost its caller.
  const std::string lineError = PortConnectError();
  if (!lineError.empty()) StartupError(Text("\xFE " + lineError));
  StartCallerLine();
  if (DropInfo.CaptureOn) OpenCaptureFile();

  int col, row;
  pc::ScreenCursor(col, row);
  DrawStatusLine();

  SessionState& s = *Root->Session;
  if (s.ScreenRows > pc::ScreenRows() + 1) {
    s.ScreenRows = 25;
    NodeConfig.Lines25 = 1;
    NodeConfig.Lines50 = 0;
  }
  // Rows 1 and 2 belong to the status line whether or not it is shown.
  pc::Window(1, 3, pc::kScreenColumns, s.ScreenRows);
  pc::GotoXY(col, row - 2);
  EndSessionOnRequest();
  // A caller who stops reading cannot stop the session's supervision.
  SetSendWaitHook(SuperviseWhileSending);
}

void DoorStart(int argc, char** argv) {
  // Taken in order already while the console starts (see KitInit).
  pc::AcceptTerminationRequests();
  pc::PowerOn(argc, argv);
  KitInit();
}

}  // namespace molvan
