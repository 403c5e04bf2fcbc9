#include "door/bulletin.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "door/report.h"
#include "molvan/kit.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"
#include "pc/video/cp437.h"

using namespace molvan;

namespace {

void WriteAll(int fd, std::string_view s) {
  while (!s.empty()) {
    const ssize_t w = write(fd, s.data(), s.size());
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return;
    s.remove_prefix(size_t(w));
  }
}

// A line on standard error, the names in it as they were given.
void ErrorLine(std::string_view message) {
  WriteAll(STDERR_FILENO, "topwriters: " + std::string(message) + "\n");
}

[[noreturn]] void Fail(int code, std::string_view message) {
  ErrorLine(message);
  pc::Exit(code);
}

// The kit's run-time error line for a board file that fails (code page
// 437), with no screen to show it on.
void LocalMessageToStderr(std::string_view line) {
  std::string utf8;
  pc::Cp437ToUtf8(line, utf8);
  ErrorLine(utf8);
}

std::string DosErrorText(int error) {
  switch (error) {
    case pc::kErrFileNotFound: return "file not found";
    case pc::kErrPathNotFound: return "path not found";
    case pc::kErrAccessDenied: return "access denied";
    case pc::kErrDiskFull: return "disk write failed";
    default: return "DOS error " + std::to_string(error);
  }
}

// The last name of a DOS or host path.
std::string_view BaseName(std::string_view path) {
  const size_t base = path.find_last_of("\\/:");
  return base == std::string_view::npos ? path : path.substr(base + 1);
}

// NodeConfig from the board's first node configuration, for its SystemPath.
void LoadBoardConfig(const Text& home) {
  for (int n = 1; n <= 225; ++n) {
    if (!FileExists(home + "\\CONFIG." + IntToText(int16_t(n), 0))) continue;
    NodeNumber = uint8_t(n);
    const int error = LoadConfig();
    NodeNumber = 0;  // no node is served
    if (error != 0)
      Fail(error, std::string(home.view()) + "\\CONFIG." + std::to_string(n) + ": " + DosErrorText(error));
    return;
  }
  Fail(pc::kErrFileNotFound, "no node configuration (CONFIG.1 to CONFIG.225) in " + std::string(home.view()));
}

// Both files or neither: when the second cannot be replaced, the first is
// put back as it was.
void ReplaceBoth(const std::string& ansPath, const std::string& ans, const std::string& ascPath,
                 const std::string& asc) {
  // Kept to be put back; a bulletin is a small file, and a board's art no
  // bigger than this.
  constexpr size_t kKeepLimit = 16 << 20;
  std::string old;
  const int read = pc::FileReadAll(ansPath, old, kKeepLimit);
  const bool existed = read == 0;
  if (read == 0 && old.size() > kKeepLimit)
    Fail(pc::kErrGeneralFailure, ansPath + ": too large to keep; no bulletin written");
  if (read != 0 && read != pc::kErrFileNotFound)
    Fail(read, ansPath + ": " + DosErrorText(read) + "; no bulletin written");
  if (int error = pc::FileReplace(ansPath, ans))
    Fail(error, ansPath + ": " + DosErrorText(error) + "; no bulletin written");
  if (int error = pc::FileReplace(ascPath, asc)) {
    ErrorLine(ascPath + ": " + DosErrorText(error) + "; no bulletin written");
    const int back = existed ? pc::FileReplace(ansPath, old) : pc::FileErase(ansPath);
    if (back != 0) ErrorLine(ansPath + " could not be put back (" + DosErrorText(back) + "): it is the new one");
    pc::Exit(error);
  }
}

}  // namespace

bool BulletinRequested(int argc, char** argv) { return argc > 1 && std::strcmp(argv[1], "--bulletin") == 0; }

void WriteBulletin(int argc, char** argv) {
  pc::SetCommandLine(argc, argv);
  pc::SetLocalMessageHook(LocalMessageToStderr);
  const std::string path = pc::ParamStr(2);
  if (BaseName(path).empty() || pc::ParamCount() > 3) Fail(1, "usage: topwriters --bulletin PATH [count]");
  if (BaseName(path).find('.') != std::string_view::npos)
    Fail(1, "PATH is given without extension: PATH.ANS and PATH.ASC are written");
  const Text home(pc::GetEnv("MOLVAN"));
  if (home.empty()) Fail(1, "Set enviromentstring (e.g. SET MOLVAN=C:\\MOLVAN)");
  LoadBoardConfig(home);

  // The door's report, from the same code: ranking, totals, lines.
  CreateSessionObjects();  // the expansion of the report's markup reads them
  ResetReport();
  TopCount = TopCountFromArgument(Text(pc::ParamStr(3)));
  LoadColourScheme("LAUREL.INI");
  const Text users = NodeConfig.SystemPath + "\\USERS.DAT";
  if (!CanOpen(users))
    Fail(pc::kErrFileNotFound, "File not found [" + std::string(users.view()) + "]; no bulletin written");
  RankUserFile(users);
  DisplayFileText ans, asc;
  ans.Ansi = true;
  Report(NodeConfig.SystemPath, [&](const ReportLine& line) {
    const std::vector<OutputPiece> pieces = OutputPieces(line);
    DisplayAddLine(ans, pieces);
    DisplayAddLine(asc, pieces);
  });
  ReleaseSessionObjects();

  const std::string ansPath = path + ".ANS", ascPath = path + ".ASC";
  ReplaceBoth(ansPath, DisplayFileBytes(ans), ascPath, DisplayFileBytes(asc));
  if (FileExists(Text(path + ".PCB")))
    ErrorLine(path + ".PCB exists: ShowFile shows it instead of the bulletin");
  WriteAll(STDOUT_FILENO, "Wrote " + ansPath + " and " + ascPath + "\n");
  pc::Exit(0);
}
