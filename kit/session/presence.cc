// The nodes in a door: the marks in the door's directory and the lines the
// nodes leave each other.
#include "kit/session/presence.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "kit/core/session.h"
#include "kit/core/shareddropstart.h"
#include "kit/util/util.h"
#include "pc/dos/files.h"
#include "pc/dos/find.h"
#include "pc/dos/lock.h"

namespace molvan {

namespace {

constexpr int kLockWaitMs = 2000;            // a line waits this long for the file's lock
constexpr size_t kLargestMessages = 64 * 1024;

pc::FileLock mark;
uint8_t markedNode = 0;
// Set before the first attempt, so a mark that failed is not tried again at each later call;
// markedNode stays 0 in that case and tells the two outcomes apart.
bool markTried = false;

Text MarkPath(uint8_t node) { return DoorDirectory() + "\\INDOOR." + IntToText(node, 0); }
Text MessagePath(uint8_t node) { return DoorDirectory() + "\\MESSAGE." + IntToText(node, 0); }

// Control characters (a tab or a line end would break the record) as "?".
template <int N>
Str<N> Safe(const Str<N>& s) {
  Str<N> t = s;
  for (int i = 0; i < t.size(); ++i)
    if (uint8_t(t[i]) < 32 || t[i] == 127) t.at(i) = '?';
  return t;
}

std::string_view TrimLineEnd(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

// The node number of an INDOOR.<n> name, 0 for anything else.
uint8_t NodeOfMark(std::string_view name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return 0;
  const std::string_view digits = name.substr(dot + 1);
  // Three digits at most keep n at 999 or less, so the sum cannot overflow; the range check at the
  // end then drops 0 and 256 to 999. INDOOR.12 gives 12, INDOOR.007 gives 7 and INDOOR.300 gives
  // 0.
  if (digits.empty() || digits.size() > 3) return 0;
  int n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n >= 1 && n <= 255 ? uint8_t(n) : 0;
}

// The lock decides, not the file: an INDOOR file left behind with nobody holding its lock counts
// as a node that is gone.
bool InDoor(uint8_t node) { return node != 0 && pc::LockHeldElsewhere(MarkPath(node).view()); }

}  // namespace

void MarkInDoor() {
  if (markTried) return;
  markTried = true;
  if (NodeNumber == 0) return;
  const Text path = MarkPath(NodeNumber);
  if (pc::LockOpen(mark, path.view()) != 0) return;
  // Another program on the same node number has it: that one is the node.
  if (pc::LockTake(mark, true) != 0 || pc::LockWrite(mark, (Safe(DropInfo.UserName) + "\r\n").view()) != 0) {
    pc::LockClose(mark);
    return;
  }
  // Set only once the lock is held and the name written, because TakeNodeLines reads nothing while
  // it is 0.
  markedNode = NodeNumber;
  std::string old;
  pc::LockedTake(MessagePath(NodeNumber).view(), old, kLargestMessages, kLockWaitMs);
}

void UnmarkInDoor() {
  pc::LockClose(mark);
  markedNode = 0;
  markTried = false;
}

std::vector<DoorNode> OtherNodesInDoor() {
  std::vector<DoorNode> nodes;
  pc::SearchRec found;
  for (int e = pc::FindFirst((DoorDirectory() + "\\INDOOR.*").view(), 0, found); e == 0; e = pc::FindNext(found)) {
    const uint8_t node = NodeOfMark(found.name);
    if (node == 0 || node == NodeNumber || !InDoor(node)) continue;
    std::string bytes;
    // Room for a full name and its CR LF, which TrimLineEnd then removes.
    pc::FileReadAll(MarkPath(node).view(), bytes, Str<30>::capacity() + 2);
    nodes.push_back({node, Str<30>(TrimLineEnd(bytes))});
  }
  std::sort(nodes.begin(), nodes.end(), [](const DoorNode& a, const DoorNode& b) { return a.Node < b.Node; });
  return nodes;
}

bool LeaveNodeLine(uint8_t node, const Text& line) {
  if (node == NodeNumber || !InDoor(node)) return false;
  // Safe turns a tab inside the name or the text into "?", so the first tab in a record is the one
  // put here. Node 3 with caller tester and the line hi gives "3 tester", a tab, "hi" and CR LF.
  const std::string record = std::string((IntToText(NodeNumber, 0) + " " + Safe(DropInfo.UserName)).view()) + "\t" +
                             Safe(line).str() + "\r\n";
  return pc::LockedAppend(MessagePath(node).view(), record, kLockWaitMs) == 0;
}

std::vector<NodeLine> TakeNodeLines() {
  std::vector<NodeLine> lines;
  if (markedNode == 0) return lines;
  std::string bytes;
  if (pc::LockedTake(MessagePath(markedNode).view(), bytes, kLargestMessages, kLockWaitMs) != 0) return lines;
  std::string_view rest = bytes;
  while (!rest.empty()) {
    const size_t end = rest.find('\n');
    const std::string_view record = TrimLineEnd(rest.substr(0, end));
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    const size_t blank = record.find(' ');
    const size_t tab = record.find('\t');
    // The name lies between the first blank and the first tab, and may itself hold blanks. With "3
    // tester", a tab and "hi", blank is 1 and tab is 8, so the six characters from position 2 are
    // the name. A tab before the blank means there is no name field, and the record is skipped.
    if (blank == std::string_view::npos || tab == std::string_view::npos || tab < blank) continue;
    const uint8_t from = NodeOfMark("." + std::string(record.substr(0, blank)));
    if (from == 0) continue;
    lines.push_back({from, Str<30>(record.substr(blank + 1, tab - blank - 1)), Text(record.substr(tab + 1))});
  }
  return lines;
}

}  // namespace molvan
