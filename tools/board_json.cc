// WriteBoard: a board description (JSON) turned into the board's files.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "pc/dos/system.h"
#include "tools/board.h"

using namespace molvan;

namespace board {

namespace {

using nlohmann::json;
namespace fs = std::filesystem;

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// The cast matters: toupper is defined only for unsigned char values and EOF, and bytes from 0x80
// up may be negative as char.
bool EqualNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) !=
        std::toupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// Keys of an object that are not among the known ones are an error, so a
// misspelt key does not silently leave a default in place.
bool OnlyKeys(const json& object, std::initializer_list<const char*> known, const std::string& what,
              std::string* error) {
  for (const auto& [key, value] : object.items()) {
    bool found = false;
    for (const char* k : known) found = found || key == k;
    if (!found) return Fail(error, what + ": unknown key \"" + key + "\"");
  }
  return true;
}

// The names of a path split at "\" and "/"; "." and ".." are refused so
// that nothing is written outside the board.
bool SplitNames(std::string_view path, std::vector<std::string>* names) {
  names->clear();
  std::string name;
  // i runs one past the end so that the last name is closed by the same branch as the others:
  // \BBS\TEXT gives BBS and TEXT, and the empty name before the first separator is dropped.
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '\\' || path[i] == '/') {
      if (name == "." || name == "..") return false;
      if (!name.empty()) names->push_back(name);
      name.clear();
    } else {
      name += path[i];
    }
  }
  return true;
}

// The host path under root. Names are matched as the kit matches them:
// the name itself when it exists, else the first (in byte order) that
// equals it without regard to case, else the name as given. So a file
// written as Disp1\X goes into an existing DISP1 rather than beside it.
std::string Resolve(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (const std::string& name : names) {
    std::string chosen = name;
    std::error_code ec;
    // A directory that does not exist yet has nothing to match, so the names below it are taken as
    // given; nothing is created here.
    if (!fs::exists(path + "/" + name, ec) && fs::is_directory(path, ec)) {
      bool found = false;
      for (const fs::directory_entry& e : fs::directory_iterator(path, ec)) {
        std::string existing = e.path().filename().string();
        // Directory order is not fixed, so the smallest match in byte order is kept: with DISP1
        // and Disp1 both there, disp1 goes to DISP1, as 'I' sorts before 'i'.
        if (EqualNoCase(existing, name) && (!found || existing < chosen)) {
          chosen = existing;
          found = true;
        }
      }
    }
    path += "/" + chosen;
  }
  return path;
}

std::string TwoDigits(int n) {
  char b[8];
  // The remainder cuts a year to its last two digits, 1995 giving "95", and keeps the result
  // within the buffer.
  std::snprintf(b, sizeof b, "%02d", n % 100);
  return b;
}

// The text of a file: an array gives lines each ended by CR LF; a string is
// the text exactly, with each line feed written as CR LF.
bool FileText(const json& v, const std::string& what, std::string* bytes, std::string* error) {
  bytes->clear();
  std::string why;
  if (v.is_array()) {
    for (size_t i = 0; i < v.size(); ++i) {
      std::string line;
      if (!v[i].is_string())
        return Fail(error, what + ": line " + std::to_string(i + 1) + " is not a string");
      if (!Utf8ToCp437(v[i].get<std::string>(), &line, &why))
        return Fail(error, what + ": line " + std::to_string(i + 1) + ": " + why);
      *bytes += line + "\r\n";
    }
    return true;
  }
  if (!v.is_string()) return Fail(error, what + ": a file is a string or an array of lines");
  std::string text;
  if (!Utf8ToCp437(v.get<std::string>(), &text, &why)) return Fail(error, what + ": " + why);
  for (size_t i = 0; i < text.size(); ++i) {
    // A line feed that already follows a carriage return is left alone, so text that comes with CR
    // LF does not get a second CR.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) *bytes += '\r';
    *bytes += text[i];
  }
  return true;
}

bool Int32Of(const json& v, const std::string& what, int32_t* out, std::string* error) {
  // A value stored as unsigned must be tried first, since is_number_integer is true for it as
  // well; one above INT32_MAX falls through to the failure below, as fractions and other types do.
  if (v.is_number_unsigned()) {
    if (v.get<uint64_t>() <= uint64_t(INT32_MAX)) {
      *out = static_cast<int32_t>(v.get<uint64_t>());
      return true;
    }
  } else if (v.is_number_integer()) {
    int64_t s = v.get<int64_t>();
    if (s >= INT32_MIN && s <= INT32_MAX) {
      *out = static_cast<int32_t>(s);
      return true;
    }
  }
  return Fail(error, what + " takes a whole number from -2147483648 to 2147483647");
}

// A text of at most `capacity` code page 437 characters.
bool TextOf(const json& v, size_t capacity, const std::string& what, std::string* out,
            std::string* error) {
  std::string why;
  if (!v.is_string()) return Fail(error, what + " is written as a string");
  if (!Utf8ToCp437(v.get<std::string>(), out, &why)) return Fail(error, what + ": " + why);
  // Counted after the conversion, so "é" is one character and not the two bytes of its UTF-8 form.
  if (out->size() > capacity)
    return Fail(error, what + ": text of " + std::to_string(out->size()) +
                           " characters is longer than " + std::to_string(capacity));
  return true;
}

// What ReadNode learns about one node and the later writers need: the host directories that its
// files go into and the numbers that name them.
struct Node {
  int number = 0;
  NodeConfigRecord config{};
  std::string systemHost;  // SystemPath on the host, empty when not set
  std::string textHost;    // TextPath on the host, empty when not set
  int dropNode = 0;        // the drop file's node number, else the node's
  // Points into the description passed to Write, so it holds only while that document does.
  const json* events = nullptr;
  // Tells a node whose events are null, which gets no file, from a node without the key, which
  // takes the board's.
  bool ownEvents = false;
};

// Writes one board in a single call of Write. The nodes are read first, because the directories
// and drop node numbers they leave in nodes_ decide where the users, statistics, strings, events
// and word lists go. The methods report through error_, which may be null, and return false at
// once, so the first failure ends the run. DOS paths become host paths through DosToHost and
// Resolve, which start them at root_.
class BoardWriter {
 public:
  BoardWriter(const std::string& hostDir, std::string* error) : root_(hostDir), error_(error) {}

  bool Write(const json& d);

 private:
  bool DosToHost(std::string_view dos, const std::string& what, std::string* host);
  bool KeyToHost(const std::string& key, std::string* host);
  bool Put(const std::string& host, const std::string& bytes, const std::string& what);
  bool PutRecord(const std::string& host, const void* data, size_t size);
  bool ReadNode(const json& n, size_t index);
  bool ReadDrop(const json& fields, int node, const char* what, DropInfoRecord* drop);
  bool MakeDirectories(Node& node);
  bool WriteUsersFrom(const json& users);
  bool WriteStatsFrom(const json& stats);
  bool WriteStringsFrom(const json& strings);
  bool WriteEvents(const json* top);
  bool WriteTextFiles(const json& d);

  std::string root_;
  std::string* error_;
  std::string homeHost_;
  std::vector<std::unique_ptr<Node>> nodes_;
};

// Drops the drive and resolves the rest from root_: with root_ /tmp/b, C:\BBS\TEXT gives
// /tmp/b/BBS/TEXT and C: alone gives /tmp/b. A path without a backslash after the colon is also
// taken from the root, as no current directory is kept here.
bool BoardWriter::DosToHost(std::string_view dos, const std::string& what, std::string* host) {
  std::vector<std::string> names;
  if (dos.size() < 2 || dos[1] != ':' || std::toupper(static_cast<unsigned char>(dos[0])) != 'C')
    return Fail(error_, what + ": \"" + std::string(dos) +
                            "\" is not a path on drive C:, the board's drive");
  if (!SplitNames(dos.substr(2), &names))
    return Fail(error_, what + ": \"" + std::string(dos) + "\" leaves the board's directories");
  *host = Resolve(root_, names);
  return true;
}

// A key of "files": a DOS path on C: or a path relative to the board's root.
bool BoardWriter::KeyToHost(const std::string& key, std::string* host) {
  // A colon in second place marks a drive, so D:\X is refused by DosToHost rather than taken as a
  // relative name.
  if (key.size() >= 2 && key[1] == ':') return DosToHost(key, "files \"" + key + "\"", host);
  std::vector<std::string> names;
  // A leading separator is refused, so /BBS/X is an error instead of being quietly taken as BBS/X
  // below the board's root.
  if (key.empty() || key[0] == '/' || key[0] == '\\' || !SplitNames(key, &names) || names.empty())
    return Fail(error_, "files \"" + key + "\": a file is named by a path inside the board");
  *host = Resolve(root_, names);
  return true;
}

bool BoardWriter::Put(const std::string& host, const std::string& bytes, const std::string& what) {
  if (!WriteBytes(host, bytes.data(), bytes.size()))
    return Fail(error_, what + ": cannot write " + host);
  return true;
}

bool BoardWriter::PutRecord(const std::string& host, const void* data, size_t size) {
  // The records it writes (the configuration, the drop files) hold passwords.
  if (!WriteBytes(host, data, size, true)) return Fail(error_, "cannot write " + host);
  return true;
}

// Fills a zeroed drop record from the description; what only names the key in messages. The record
// is not written here, so the caller can still take DropNode from it.
bool BoardWriter::ReadDrop(const json& fields, int node, const char* what, DropInfoRecord* drop) {
  std::string prefix = "node " + std::to_string(node) + " " + what;
  if (!fields.is_object())
    return Fail(error_, prefix + ": the fields are written as a JSON object");
  // "now" and "today" are taken when the board is written, so a session
  // started right after mkboard has its whole time.
  json f = fields;
  // One reading of the clock serves both words, so the time and date belong together. Only the
  // exact strings are replaced; every other value goes to SetFields as it is.
  pc::DateTime t = pc::Now();
  if (f.contains("StartTime") && f["StartTime"] == "now")
    f["StartTime"] = TwoDigits(t.hour) + ":" + TwoDigits(t.minute) + ":" + TwoDigits(t.second);
  if (f.contains("LastDateOn") && f["LastDateOn"] == "today")
    f["LastDateOn"] = TwoDigits(t.month) + "-" + TwoDigits(t.day) + "-" + TwoDigits(t.year);
  // SetFields touches only the fields it is given, so the rest must be cleared here.
  std::memset(static_cast<void*>(drop), 0, sizeof *drop);
  std::string why;
  if (!SetFields(drop, DropInfoFields(), f, &why)) return Fail(error_, prefix + ": " + why);
  return true;
}

// Creates the directories the configuration names and keeps the host paths of TextPath and
// SystemPath in the node. An empty path is passed over, leaving its host path empty, which later
// steps test before they place a file there.
bool BoardWriter::MakeDirectories(Node& node) {
  const NodeConfigRecord& c = node.config;
  std::string prefix = "node " + std::to_string(node.number) + " config: ";
  struct Dir {
    const char* name;
    std::string_view path;
    std::string* host;
  };
  std::vector<Dir> dirs = {{"TextPath", c.TextPath.view(), &node.textHost},
                           {"SystemPath", c.SystemPath.view(), &node.systemHost},
                           {"NfoPath", c.NfoPath.view(), nullptr},
                           {"CapturePath", c.CapturePath.view(), nullptr}};
  for (const Str<60>& d : c.DisplayPaths) dirs.push_back({"DisplayPaths", d.view(), nullptr});
  for (const Dir& d : dirs) {
    if (d.path.empty()) continue;
    std::string host;
    if (!DosToHost(d.path, prefix + d.name, &host)) return false;
    std::error_code ec;
    fs::create_directories(host, ec);
    // The test looks at the outcome, so a directory that was already there passes and a plain file
    // of that name does not.
    if (!fs::is_directory(host)) return Fail(error_, prefix + d.name + ": cannot create " + host);
    if (d.host) *d.host = host;
  }
  return true;
}

// Reads and writes one node in a fixed order: the configuration is filled, its directories are
// made, the CONFIG file is written, then the drop files, which need the SystemPath found on the
// way. The node joins nodes_ only at the end, when all of it has succeeded.
bool BoardWriter::ReadNode(const json& n, size_t index) {
  std::string at = "nodes[" + std::to_string(index) + "]";
  if (!n.is_object()) return Fail(error_, at + ": a node is a JSON object");
  if (!OnlyKeys(n, {"node", "config", "drop", "qvdrop", "events"}, at, error_)) return false;
  auto node = std::make_unique<Node>();
  // Checked as int64_t before the value is narrowed to int, so a number such as 4294967297 is
  // refused rather than read as 1.
  if (!n.contains("node") || !n["node"].is_number_integer() || n["node"].get<int64_t>() < 1 ||
      n["node"].get<int64_t>() > 225)
    return Fail(error_, at + ": \"node\" takes a number from 1 to 225");
  node->number = n["node"].get<int>();
  // Two nodes with one number would write the same CONFIG file, the second over the first.
  for (const auto& other : nodes_)
    if (other->number == node->number)
      return Fail(error_, at + ": node " + std::to_string(node->number) + " is described twice");
  std::string name = std::to_string(node->number);
  std::string why;
  std::memset(static_cast<void*>(&node->config), 0, sizeof node->config);
  if (n.contains("config") && !SetFields(&node->config, NodeConfigFields(), n["config"], &why))
    return Fail(error_, "node " + name + " config: " + why);
  // Comes before the record is written, so a path that is not on C: fails without this node's
  // CONFIG file being touched.
  if (!MakeDirectories(*node)) return false;
  if (!PutRecord(Resolve(homeHost_, {"CONFIG." + name}), &node->config, sizeof node->config))
    return false;

  // Stands unless the "drop" record gives a DropNode other than 0; "qvdrop" does not change it.
  node->dropNode = node->number;
  const char* drops[][2] = {{"drop", "MOLDOOR."}, {"qvdrop", "QVDOOR."}};
  for (const auto& [key, file] : drops) {
    if (!n.contains(key)) continue;
    DropInfoRecord drop;
    if (!ReadDrop(n[key], node->number, key, &drop)) return false;
    if (node->systemHost.empty())
      return Fail(error_, "node " + name + " " + key +
                              ": the drop file lies in SystemPath, which is not set");
    if (!PutRecord(Resolve(node->systemHost, {file + name}), &drop, sizeof drop)) return false;
    // The kit names the events file with the drop file's node number.
    if (std::strcmp(key, "drop") == 0 && drop.DropNode != 0) node->dropNode = drop.DropNode;
  }
  // The key alone counts, null included: WriteEvents then leaves the board's events out for this
  // node.
  if (n.contains("events")) {
    node->ownEvents = true;
    node->events = &n["events"];
  }
  nodes_.push_back(std::move(node));
  return true;
}

// Checks the whole list before it writes, so a bad user leaves USERS.DAT unwritten. Keys that are
// absent keep the defaults of User: empty texts, zero counts, not excluded.
bool BoardWriter::WriteUsersFrom(const json& users) {
  if (!users.is_array()) return Fail(error_, "users: an array of users");
  std::vector<User> list;
  for (size_t i = 0; i < users.size(); ++i) {
    const json& u = users[i];
    std::string at = "users[" + std::to_string(i) + "]";
    if (!u.is_object()) return Fail(error_, at + ": a user is a JSON object");
    if (!OnlyKeys(u, {"name", "location", "messages", "calls", "excluded"}, at, error_))
      return false;
    User user;
    // A name over 30 characters is an error here, so MakeUser has nothing left to cut.
    if (u.contains("name") && !TextOf(u["name"], 30, at + " name", &user.name, error_))
      return false;
    if (u.contains("location") &&
        !TextOf(u["location"], 30, at + " location", &user.location, error_))
      return false;
    if (u.contains("messages") && !Int32Of(u["messages"], at + " messages", &user.messages, error_))
      return false;
    if (u.contains("calls") && !Int32Of(u["calls"], at + " calls", &user.calls, error_))
      return false;
    if (u.contains("excluded")) {
      const json& e = u["excluded"];
      if (e.is_boolean())
        user.excluded = e.get<bool>();
      else if (e == 0 || e == 1)
        user.excluded = e == 1;
      else
        return Fail(error_, at + " excluded: true/false or 0/1");
    }
    list.push_back(user);
  }
  // A set, because nodes may share a SystemPath and the file is then written once.
  std::set<std::string> dirs;
  for (const auto& node : nodes_)
    if (!node->systemHost.empty()) dirs.insert(node->systemHost);
  if (dirs.empty()) return Fail(error_, "users: USERS.DAT lies in SystemPath, which no node sets");
  for (const std::string& dir : dirs)
    if (!WriteUsers(Resolve(dir, {"USERS.DAT"}), list))
      return Fail(error_, "users: cannot write " + dir + "/USERS.DAT");
  return true;
}

bool BoardWriter::WriteStatsFrom(const json& stats) {
  if (!stats.is_array()) return Fail(error_, "stats: an array of statistics (or null for a gap)");
  std::set<std::string> dirs;
  for (const auto& node : nodes_)
    if (!node->systemHost.empty()) dirs.insert(node->systemHost);
  if (dirs.empty() && !stats.empty())
    return Fail(error_, "stats: BBS<n>.DAT lies in SystemPath, which no node sets");
  for (size_t i = 0; i < stats.size(); ++i) {
    const json& s = stats[i];
    std::string file = "BBS" + std::to_string(i + 1) + ".DAT";
    // Null skips the file but keeps the count; a file already there under that name is not
    // removed.
    if (s.is_null()) continue;
    if (!s.is_object()) return Fail(error_, "stats[" + std::to_string(i) + "]: an object or null");
    if (!OnlyKeys(s, {"calls", "messages"}, "stats[" + std::to_string(i) + "]", error_))
      return false;
    int32_t calls = 0, messages = 0;
    if (s.contains("calls") && !Int32Of(s["calls"], file + " calls", &calls, error_)) return false;
    if (s.contains("messages") && !Int32Of(s["messages"], file + " messages", &messages, error_))
      return false;
    for (const std::string& dir : dirs)
      if (!WriteStats(Resolve(dir, {file}), calls, messages))
        return Fail(error_, "stats: cannot write " + dir + "/" + file);
  }
  return true;
}

// Writes every table once for every node, since the file name carries both the language and the
// node number: language 2 on node 3 gives STRS2.3.
bool BoardWriter::WriteStringsFrom(const json& strings) {
  std::vector<const json*> tables;
  if (strings.is_array()) {
    for (const json& t : strings) tables.push_back(&t);
  } else {
    tables.push_back(&strings);
  }
  for (const json* t : tables) {
    if (!t->is_object()) return Fail(error_, "strings: {\"language\": n, \"entries\": {...}}");
    if (!OnlyKeys(*t, {"language", "entries"}, "strings", error_)) return false;
    int language = 1;
    if (t->contains("language")) {
      const json& l = (*t)["language"];
      if (!l.is_number_integer() || l.get<int64_t>() < 1 || l.get<int64_t>() > 255)
        return Fail(error_, "strings: \"language\" takes a number from 1 to 255");
      language = l.get<int>();
    }
    // Starts afresh for each table, and its 200 empty texts fix the file's length whatever entries
    // are given. Entry 71 goes to index 70, which WriteStringTable puts at byte 70 * 256 = 17,920.
    std::vector<std::string> entries(200);
    if (t->contains("entries")) {
      const json& e = (*t)["entries"];
      if (!e.is_object()) return Fail(error_, "strings: \"entries\" is an object {\"k\": text}");
      for (const auto& [key, value] : e.items()) {
        char* end = nullptr;
        long k = std::strtol(key.c_str(), &end, 10);
        // *end is the first character strtol did not take, so "12a" is refused instead of read as
        // 12; the range keeps k - 1 inside the 200 entries.
        if (key.empty() || *end != '\0' || k < 1 || k > 200)
          return Fail(error_, "strings: entry \"" + key + "\" is not a number from 1 to 200");
        if (!TextOf(value, 255, "strings entry " + key, &entries[k - 1], error_)) return false;
      }
    }
    std::string file = "STRS" + std::to_string(language) + ".";
    for (const auto& node : nodes_) {
      std::string name = file + std::to_string(node->number);
      // Strings are for every node, so one node without a TextPath ends the run.
      if (node->textHost.empty())
        return Fail(error_, "strings: " + name + " lies in TextPath, which node " +
                                std::to_string(node->number) + " does not set");
      std::string host = Resolve(node->textHost, {name});
      if (!WriteStringTable(host, entries)) return Fail(error_, "strings: cannot write " + host);
    }
  }
  return true;
}

// A node's own events take the place of the board's; null or neither gives no file. The text is
// converted again for each node, as nodes may hold different lines.
bool BoardWriter::WriteEvents(const json* top) {
  for (const auto& node : nodes_) {
    const json* events = node->ownEvents ? node->events : top;
    if (!events || events->is_null()) continue;
    std::string name = "EVENTS." + std::to_string(node->dropNode);
    std::string bytes;
    if (!FileText(*events, name, &bytes, error_)) return false;
    // Tested only for a node that has events, so the others need no SystemPath.
    if (node->systemHost.empty())
      return Fail(error_, name + " lies in SystemPath, which node " + std::to_string(node->number) +
                              " does not set");
    if (!Put(Resolve(node->systemHost, {name}), bytes, name)) return false;
  }
  return true;
}

// Writes what has no record layout, with each part checked and written before the next begins. The
// entries of "files" come last, so one that names a file already written replaces it.
bool BoardWriter::WriteTextFiles(const json& d) {
  std::string bytes;
  if (d.contains("laurel")) {
    if (!FileText(d["laurel"], "LAUREL.INI", &bytes, error_)) return false;
    if (!Put(Resolve(root_, {"LAUREL.INI"}), bytes, "LAUREL.INI")) return false;
  }
  if (d.contains("wordwrap")) {
    if (!FileText(d["wordwrap"], "WORDWRAP.CFG", &bytes, error_)) return false;
    // Collected first, so every node is known to have a TextPath before any copy is written, and a
    // shared directory gets one copy.
    std::set<std::string> dirs;
    for (const auto& node : nodes_) {
      if (node->textHost.empty())
        return Fail(error_, "WORDWRAP.CFG lies in TextPath, which node " +
                                std::to_string(node->number) + " does not set");
      dirs.insert(node->textHost);
    }
    for (const std::string& dir : dirs)
      if (!Put(Resolve(dir, {"WORDWRAP.CFG"}), bytes, "WORDWRAP.CFG")) return false;
  }
  if (d.contains("conferences")) {
    if (!FileText(d["conferences"], "conferences", &bytes, error_)) return false;
    for (const auto& node : nodes_) {
      // The kit appends "CONFCFG." to TextPath with no separator in between,
      // and names the list with the node number or, for conference names,
      // with the drop file's node number.
      std::set<int> numbers = {node->number, node->dropNode};
      // The set holds one number when both are equal, so the list is written once; node 1 with
      // DropNode 5 gets CONFCFG.1 and CONFCFG.5.
      for (int number : numbers) {
        std::string dos = node->config.TextPath.str() + "CONFCFG." + std::to_string(number);
        std::string host;
        // The joined path is resolved anew, as the file may lie beside the TextPath directory and
        // not in it.
        if (!DosToHost(dos, "conferences of node " + std::to_string(node->number), &host))
          return false;
        if (!Put(host, bytes, "conferences")) return false;
      }
    }
  }
  if (d.contains("files")) {
    const json& files = d["files"];
    if (!files.is_object()) return Fail(error_, "files: an object {\"path\": text or lines}");
    for (const auto& [key, value] : files.items()) {
      std::string host;
      if (!KeyToHost(key, &host)) return false;
      if (!FileText(value, "files \"" + key + "\"", &bytes, error_)) return false;
      if (!Put(host, bytes, "files \"" + key + "\"")) return false;
    }
  }
  return true;
}

bool BoardWriter::Write(const json& d) {
  if (!d.is_object()) return Fail(error_, "a board description is a JSON object");
  // Comes before anything is created, so a misspelt top-level key leaves the disk untouched.
  if (!OnlyKeys(d,
                {"home", "nodes", "users", "stats", "strings", "laurel", "events", "wordwrap",
                 "conferences", "files"},
                "board", error_))
    return false;
  std::error_code ec;
  fs::create_directories(root_, ec);
  if (!fs::is_directory(root_)) return Fail(error_, "cannot create the directory " + root_);
  std::string home = kDefaultHome;
  if (d.contains("home")) {
    if (!d["home"].is_string()) return Fail(error_, "home: a DOS path such as C:\\BBS");
    home = d["home"].get<std::string>();
  }
  // homeHost_ must be set before ReadNode runs, as that resolves the CONFIG name in it; a home off
  // drive C: ends the run here.
  if (!DosToHost(home, "home", &homeHost_)) return false;
  fs::create_directories(homeHost_, ec);
  if (!d.contains("nodes") || !d["nodes"].is_array() || d["nodes"].empty())
    return Fail(error_, "nodes: an array of at least one node");
  for (size_t i = 0; i < d["nodes"].size(); ++i)
    if (!ReadNode(d["nodes"][i], i)) return false;
  if (d.contains("users") && !WriteUsersFrom(d["users"])) return false;
  if (d.contains("stats") && !WriteStatsFrom(d["stats"])) return false;
  if (d.contains("strings") && !WriteStringsFrom(d["strings"])) return false;
  // Called even without a board-wide list, since a node may bring its own events.
  if (!WriteEvents(d.contains("events") ? &d["events"] : nullptr)) return false;
  return WriteTextFiles(d);
}

}  // namespace

bool WriteBoard(const nlohmann::json& description, const std::string& hostDir, std::string* error) {
  BoardWriter writer(hostDir, error);
  return writer.Write(description);
}

// A raw string literal: backslashes and quotes stand as printed, and a closing parenthesis right
// before a double quote would end it early. It repeats limits that the code above checks, such as
// nodes 1 to 225 and 200 string entries, so a change to one needs the other.
const char* DescriptionHelp() {
  return R"(A board description is one JSON object. Drive C: of the board is the output
directory: the door runs with MOLVAN_DRIVE_C set to it, and every DOS path in
the records (C:\...) names a place inside it. Texts are UTF-8 in the JSON and
are written in code page 437 ("─", "é" are fine; a character that code page
437 lacks is an error). Unknown keys are errors.

  "home"      DOS path of the board's home, the MOLVAN variable (default C:\BBS).
              CONFIG.<node> is written there.
  "nodes"     array, at least one node:
                {"node": 1..225,
                 "config": {field: value, ...},   CONFIG.<node>, 10,000 bytes
                 "drop":   {field: value, ...},   SystemPath\MOLDOOR.<node>, 1,453 bytes
                 "qvdrop": {field: value, ...},   SystemPath\QVDOOR.<node> (optional)
                 "events": lines}                 this node's EVENTS file instead of the
                                                  board's; null for none
              Records start zero-filled. Fields are named as in the kit's record
              layouts: numbers (range-checked for their width), flags as
              true/false or 0/1, texts as strings (checked against their
              capacity), a character as a one-character string, rows of texts
              as arrays from entry 1 (DisplayPaths: languages 1 to 5;
              SysopMacros: Shift-F1..F10 then Ctrl-F1..F10; ProtocolNames:
              protocols 1 to 20), null leaving an entry empty.
              "StartTime": "now" and "LastDateOn": "today" in a drop file take
              the time and date when the board is written: the door counts the
              caller's time from StartTime, so write the board just before a
              session.
              The directories of TextPath, SystemPath, NfoPath, CapturePath and
              DisplayPaths are created.
  "users"     array of {"name", "location", "messages", "calls", "excluded"}:
              SystemPath\USERS.DAT, 1,000 bytes a user, in this order. Names and
              locations up to 30 characters. Absent: no USERS.DAT.
  "stats"     array of {"calls", "messages"} or null: SystemPath\BBS1.DAT,
              BBS2.DAT, ...; null leaves that file out (a gap ends the door's sum).
  "strings"   {"language": 1, "entries": {"71": "text", ...}}, or an array of
              them: TextPath\STRS<language>.<node> for every node, 200 records of
              256 bytes (51,200 bytes); entries not given are empty.
  "events"    lines: SystemPath\EVENTS.<n> for every node, n the drop file's
              DropNode (else the node number), as the kit names it.
  "wordwrap"  lines: TextPath\WORDWRAP.CFG (line-chat replacements).
  "conferences" lines: the conference list, TextPath immediately followed by
              CONFCFG.<node> (the kit puts no "\" in between: TextPath C:\BBS\TEXT
              gives C:\BBS\TEXTCONFCFG.1); also CONFCFG.<DropNode> when the drop
              file's node number differs.
  "laurel"    lines: LAUREL.INI, the door's colour scheme, read from the door's
              current directory: written into the output directory itself, so
              start the door from there.
  "files"     {"path": text or lines}: any other file, display files (.PCB, .ANS,
              .ASC), conference .NFO and CONFDATA files. The path is a DOS path on
              C: ("C:\\BBS\\DISP1\\LOGOFF.PCB") or relative to the output
              directory ("BBS/DISP1/LOGOFF.PCB").

Lines are an array of strings, each written with CR LF; a file may also be one
string, written exactly, each line feed as CR LF.
)";
}

}  // namespace board
