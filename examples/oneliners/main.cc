// oneliners: a wall of one-liners that every caller of the board shares.
// It shows the wall's title, the last ten one-liners with their date and
// author, offers to add one, and shows the wall again. Any number of nodes
// may run it at once: a line is added under a lock that one node at a
// time holds.
//
// A MOLVAN board starts it with the node number, any other board with its
// drop file:
//
//   MOLVAN=C:\BBS oneliners 1
//   oneliners -D /bbs/node1/DOOR32.SYS
//
// It keeps its files in its data directory (the directory the board starts
// it in, or MOLVAN_DOORDIR): ONELINER.DAT, the last hundred one-liners, one
// a line (the date, the author and the text, with a tab between them, in
// UTF-8), and the title, the display file ONELINER.PCB, .ANS or .ASC, when
// you draw one.
#include "molvan/door.h"

#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace molvan;

namespace {

constexpr size_t kShown = 10;     // one-liners on the wall
constexpr size_t kKept = 100;     // one-liners the file keeps
constexpr int kLongest = 60;      // characters in a one-liner

struct OneLiner {
  std::string date;    // YYYY-MM-DD
  std::string author;
  std::string text;
};

std::string Today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char date[16];
  std::strftime(date, sizeof date, "%Y-%m-%d", &local);
  return date;
}

// A tab or a line end would break the file's line apart.
std::string OneLine(std::string s) {
  for (char& c : s)
    if (c == '\t' || c == '\r' || c == '\n') c = ' ';
  return s;
}

// The lines of ONELINER.DAT (none when there is no such file).
std::vector<std::string> ReadWall() {
  std::vector<std::string> lines;
  std::ifstream in(DataFile("ONELINER.DAT"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // a file written on DOS
    lines.push_back(line);
  }
  return lines;
}

// The last kShown one-liners, oldest first. A line that lacks a field is
// skipped.
std::deque<OneLiner> LastOneLiners() {
  std::deque<OneLiner> wall;
  for (const std::string& line : ReadWall()) {
    const size_t tab1 = line.find('\t');
    const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string::npos) continue;
    wall.push_back({line.substr(0, tab1), line.substr(tab1 + 1, tab2 - tab1 - 1), line.substr(tab2 + 1)});
    if (wall.size() > kShown) wall.pop_front();
  }
  return wall;
}

void ShowTitle() {
  // The sysop's own title screen, when there is one; else ours.
  if (ShowFile(DataFile("ONELINER"))) return;
  PrintLine("@X1F ══════════════ The One-Liner Wall of @BOARDNAME@ ══════════════ @X07");
}

void ShowWall() {
  const std::deque<OneLiner> wall = LastOneLiners();
  PrintLine();
  PrintLine("@X0FThe latest one-liners on the wall@X07");
  PrintLine("@X08─────────────────────────────────────────────────────────────────────────────@X07");
  if (wall.empty()) PrintLine("@X07Nobody has written on the wall yet. Be the first!");
  for (const OneLiner& o : wall) {
    // The month and day of the date, then the author in 12 columns. The
    // arguments show as text: a caller who writes "@CLS@" only writes it.
    const std::string monthDay = o.date.size() == 10 ? o.date.substr(5) : o.date;
    PrintLine("@X08{} @X0B{:<12.12}@X07 {}", monthDay, o.author, o.text);
  }
  PrintLine();
}

// Adds the caller's one-liner to ONELINER.DAT and keeps the last kKept:
// read the file, change it, write it back, under the lock that one node at
// a time holds, so that two nodes adding at once both keep their line. The
// new file takes the old one's place in one step, so a node that shows the
// wall meanwhile reads the old wall or the new one. False when the lock
// could not be had in time or the file could not be written.
bool AddOneLiner(const std::string& text) {
  NamedLock lock("ONELINER");
  if (!lock) return false;
  std::vector<std::string> lines = ReadWall();
  lines.push_back(Today() + '\t' + OneLine(GetCaller().alias) + '\t' + OneLine(text));
  if (lines.size() > kKept) lines.erase(lines.begin(), lines.end() - kKept);
  const std::string fresh = DataFile("ONELINER.NEW");
  {
    std::ofstream out(fresh, std::ios::trunc);
    for (const std::string& line : lines) out << line << '\n';
    if (!out.flush()) return false;
  }
  std::error_code error;
  std::filesystem::rename(fresh, DataFile("ONELINER.DAT"), error);
  return !error;
}

}  // namespace

int main(int argc, char** argv) {
  // The session starts: from here on the sysop's keys work while the door
  // waits, and the caller's time, the carrier and inactivity are watched.
  DoorStart(argc, argv);
  // A caller's session: its end is logged, and the sysop may lock out.
  MarkUserSession();

  Print("@CLS@");
  ShowTitle();
  ShowWall();

  if (AskYesNo("@X0EAdd a one-liner?@X07", false)) {
    const std::string text = AskLine("@X0FYour one-liner: @X07", kLongest);
    if (text.empty()) {
      PrintLine("Nothing added.");
    } else if (AddOneLiner(text)) {
      ShowWall();
    } else {
      PrintLine("@X0CThe wall is busy just now; your line was not added.@X07");
    }
  }

  Pause();
  // The normal end: exit code 0, and the board takes the caller on.
  DoorEnd();
}
