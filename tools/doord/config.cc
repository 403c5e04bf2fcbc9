// The configuration file, read with toml++ (header-only: the server needs
// no library of it at run time).
#include "tools/doord/config.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>

#include <toml++/toml.h>

#include "tools/doord/command.h"

namespace doord {

namespace {

// An error at a place in the file, unwound to ParseConfig.
struct Fault {
  // 0 when no place is known; ParseConfig then leaves the line out of its message.
  int line;
  std::string what;
};

int LineOf(const toml::node& n) { return int(n.source().begin.line); }

// Never returns, so callers may use the checked value right after the call without a branch of
// their own.
[[noreturn]] void Bad(const toml::node& at, std::string what) { throw Fault{LineOf(at), std::move(what)}; }

// Every key of t must be one of `known`.
void OnlyKeys(const toml::table& t, const std::string& where, std::initializer_list<std::string_view> known) {
  for (auto&& [key, value] : t) {
    if (std::find(known.begin(), known.end(), key.str()) == known.end()) {
      std::string list;
      for (std::string_view k : known) list += (list.empty() ? "" : ", ") + std::string(k);
      throw Fault{int(key.source().begin.line) ? int(key.source().begin.line) : LineOf(value),
                  "unknown key \"" + std::string(key.str()) + "\"" + where + " (known: " + list + ")"};
    }
  }
}

// A missing key gives the fallback, or a Fault at the table's line when required. `where` is
// printed only in that second case, so required keys pass the subject of the sentence ("door x")
// and optional ones may pass any text.
std::string String(const toml::table& t, std::string_view key, const std::string& fallback, bool required,
                   const std::string& where) {
  const toml::node* n = t.get(key);
  if (!n) {
    if (required) throw Fault{int(t.source().begin.line), where + " needs \"" + std::string(key) + "\""};
    return fallback;
  }
  if (!n->is_string()) Bad(*n, "\"" + std::string(key) + "\" must be a string (in double quotes)");
  return n->as_string()->get();
}

// The range applies to values from the file only: the fallback is returned before the check, so a
// default outside low to high would pass unnoticed.
int Integer(const toml::table& t, std::string_view key, int fallback, bool required, int low, int high,
            const std::string& where) {
  const toml::node* n = t.get(key);
  if (!n) {
    if (required) throw Fault{int(t.source().begin.line), where + " needs \"" + std::string(key) + "\""};
    return fallback;
  }
  if (!n->is_integer()) Bad(*n, "\"" + std::string(key) + "\" must be a whole number");
  const int64_t v = n->as_integer()->get();
  // Compared as 64 bits before the narrowing below; 4294967297 would otherwise turn into 1 in a
  // 32-bit int and pass.
  if (v < low || v > high)
    Bad(*n, "\"" + std::string(key) + "\" must be " + std::to_string(low) + " to " + std::to_string(high));
  return int(v);
}

// A missing optional key and an empty list both give an empty vector, so a caller that needs at
// least one entry must check for it itself.
std::vector<std::string> Strings(const toml::table& t, std::string_view key, bool required, const std::string& where,
                                 const char* example) {
  const toml::node* n = t.get(key);
  if (!n) {
    if (required) throw Fault{int(t.source().begin.line), where + " needs \"" + std::string(key) + "\""};
    return {};
  }
  if (!n->is_array()) Bad(*n, "\"" + std::string(key) + "\" must be a list of strings, e.g. " + example);
  std::vector<std::string> out;
  for (const toml::node& item : *n->as_array()) {
    if (!item.is_string()) Bad(item, "\"" + std::string(key) + "\" must hold strings only, e.g. " + example);
    out.push_back(item.as_string()->get());
  }
  return out;
}

// Neither "/" nor "." passes, so a name accepted here is always a single plain path component.
bool PlainName(std::string_view s) {
  if (s.empty() || s.size() > kMaxNameLength) return false;
  return std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

// Unlike PlainName this accepts the empty string, the tag of a board that sends plain names. Bytes
// from 0x80 up fail whether char is signed (below the blank) or unsigned (above 0x7F).
bool TagText(std::string_view s) {
  if (s.size() > kMaxNameLength) return false;
  return std::all_of(s.begin(), s.end(), [](char c) { return c > ' ' && c < 0x7F && c != '[' && c != ']'; });
}

// Folds ASCII letters only and ignores the locale, which is enough for door names and tags because
// PlainName and TagText let no other letters through.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The root directory survives: "/a//" becomes "/a", but "///" becomes "/" and not "".
std::string WithoutTrailingSlash(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

const toml::table& TableOf(const toml::node& n, const std::string& what) {
  if (!n.is_table()) Bad(n, what + " must be a table");
  return *n.as_table();
}

// [[name]] sections: an array of tables (or none).
std::vector<const toml::table*> Sections(const toml::table& root, std::string_view name) {
  // The pointers lead into root's own nodes and are valid only while root lives.
  std::vector<const toml::table*> out;
  const toml::node* n = root.get(name);
  if (!n) return out;
  // Catches a section written with single brackets, [door], which is a table and not an array of
  // tables.
  if (!n->is_array_of_tables())
    Bad(*n, "write each " + std::string(name) + " as its own [[" + std::string(name) + "]] section");
  for (const toml::node& item : *n->as_array()) out.push_back(item.as_table());
  return out;
}

void ReadLimits(const toml::table& root, LimitsConfig& l) {
  const toml::node* n = root.get("limits");
  if (!n) return;
  const toml::table& t = TableOf(*n, "[limits]");
  const std::string where = " in [limits]";
  OnlyKeys(t, where, {"connections", "per_address", "per_second", "prompt_seconds"});
  // Each current value is passed as its own fallback, so a key left out keeps the default from
  // LimitsConfig.
  l.connections = Integer(t, "connections", l.connections, false, 1, 100000, where);
  l.perAddress = Integer(t, "per_address", l.perAddress, false, 1, 100000, where);
  l.perSecond = Integer(t, "per_second", l.perSecond, false, 1, 100000, where);
  l.promptSeconds = Integer(t, "prompt_seconds", l.promptSeconds, false, 1, 3600, where);
}

ListenConfig ReadListen(const toml::table& t) {
  const std::string where = " in a [[listen]] section";
  OnlyKeys(t, where, {"kind", "address", "port", "door"});
  ListenConfig l;
  l.line = int(t.source().begin.line);
  const std::string kind = String(t, "kind", "", true, "a [[listen]] section");
  if (kind == "rlogin") l.kind = ListenKind::Rlogin;
  else if (kind == "telnet") l.kind = ListenKind::Telnet;
  else if (kind == "web") l.kind = ListenKind::Web;
  else Bad(*t.get("kind"), "\"kind\" is \"rlogin\", \"telnet\" or \"web\", not \"" + kind + "\"");
  l.address = String(t, "address", l.address, false, where);
  Address a;
  // The default address is numeric, so a failure here means the file has an "address" key and the
  // lookup for the message finds it.
  if (!ParseAddress(l.address, a))
    Bad(*t.get("address"), "\"address\" must be a numeric address such as 127.0.0.1, 0.0.0.0 or ::, not \"" +
                               l.address + "\"");
  // The key must be written even though 0 is allowed: a port picked by the kernel has to be asked
  // for. The range makes the cast to 16 bits lossless.
  l.port = uint16_t(Integer(t, "port", 0, true, 0, 65535, "a [[listen]] section"));
  l.door = String(t, "door", "", false, where);
  return l;
}

// The order matters: the name is read and checked first because later messages use it, and `nodes`
// and `first_node` are each held in range before they are added up.
DoorConfig ReadDoor(const toml::table& t) {
  const std::string where = " in a [[door]] section";
  OnlyKeys(t, where, {"name", "title", "command", "nodes", "first_node", "minutes", "directory", "env"});
  DoorConfig d;
  d.line = int(t.source().begin.line);
  d.name = String(t, "name", "", true, "a [[door]] section");
  if (!PlainName(d.name))
    Bad(*t.get("name"), "a door's \"name\" is 1 to 32 letters, digits, \"-\" or \"_\", not \"" + d.name + "\"");
  d.title = String(t, "title", d.name, false, where);
  const char* example = "[\"/usr/bin/bulletin\", \"-D\", \"{dropfile}\"]";
  const toml::node* command = t.get("command");
  // A command written as one string gets its own message, before Strings would report the general
  // type error.
  if (command && command->is_string())
    Bad(*command, "write \"command\" as a list of the program and its arguments, e.g. " + std::string(example));
  // Strings throws when the key is missing, so `command` is not null in the checks that follow.
  d.command = Strings(t, "command", true, "door " + d.name, example);
  // This has to precede the look at the first character below, which needs a non-empty program.
  if (d.command.empty() || d.command[0].empty()) Bad(*command, "\"command\" names no program");
  if (d.command[0][0] != '/') Bad(*command, "the program of \"command\" must be an absolute path: " + d.command[0]);
  for (const std::string& arg : d.command) {
    std::string why;
    // Checked here so that the REQUIRES of ExpandPlaceholders holds for every argument of a loaded
    // configuration.
    if (!CheckPlaceholders(arg, why)) Bad(*command, why);
  }
  d.nodes = Integer(t, "nodes", 0, true, 1, kMaxNode, "door " + d.name);
  d.firstNode = Integer(t, "first_node", 1, false, 1, kMaxNode, where);
  // Each number may be fine alone and the range still too long: first_node 200 with nodes 50 ends
  // at 249, past 225. Both are at most 225, so the sum cannot overflow.
  if (d.firstNode + d.nodes - 1 > kMaxNode)
    Bad(*t.get("nodes"), "door " + d.name + "'s nodes " + std::to_string(d.firstNode) + " to " +
                             std::to_string(d.firstNode + d.nodes - 1) + " go past node " + std::to_string(kMaxNode));
  d.minutes = Integer(t, "minutes", d.minutes, false, 1, 24 * 60, where);
  // Stripped before it is stored because CheckWhole compares directories as text: "/a/" and "/a"
  // must count as the same one.
  d.directory = WithoutTrailingSlash(String(t, "directory", "", true, "door " + d.name));
  if (d.directory.empty() || d.directory[0] != '/')
    Bad(*t.get("directory"), "a door's \"directory\" must be an absolute path: " + d.directory);
  if (const toml::node* env = t.get("env")) {
    const toml::table& e = TableOf(*env, "\"env\"");
    for (auto&& [key, value] : e) {
      const std::string k(key.str());
      if (k.empty() || k.find('=') != std::string::npos || !PlainName(k))
        Bad(value, "\"env\" names a variable as letters, digits and \"_\": " + k);
      if (!value.is_string()) Bad(value, "the value of \"env\" " + k + " must be a string");
      d.env.emplace_back(k, value.as_string()->get());
    }
  }
  return d;
}

BoardConfig ReadBoard(const toml::table& t) {
  const std::string where = " in a [[board]] section";
  OnlyKeys(t, where, {"tag", "name", "allow", "password"});
  BoardConfig b;
  b.line = int(t.source().begin.line);
  b.tag = String(t, "tag", "", false, where);
  // An absent tag is "", which TagText accepts, so on failure the key exists and can give the
  // line.
  if (!TagText(b.tag))
    Bad(*t.get("tag"), "a board's \"tag\" is at most 32 characters without spaces or brackets, not \"" + b.tag +
                           "\"");
  // Falls back to the tag, so a board with neither key has an empty name.
  b.name = String(t, "name", b.tag, false, where);
  const char* example = "[\"192.0.2.10\", \"2001:db8::/64\"]";
  for (const std::string& text : Strings(t, "allow", true, "a [[board]] section", example)) {
    Network n;
    std::string why;
    if (!ParseNetwork(text, n, why)) Bad(*t.get("allow"), why);
    b.allow.push_back(n);
  }
  // Needed besides the required key, since an empty list, allow = [], satisfies Strings.
  if (b.allow.empty()) Bad(*t.get("allow"), "\"allow\" lists no address: the board could never connect");
  b.password = String(t, "password", "", false, where);
  return b;
}

// Rules that span sections, run once all of them are read: a listener may name a door that is
// defined further down the file. It also sets hasPasswords, which LoadConfig relies on.
void CheckWhole(Config& c, const toml::table& root) {
  std::set<std::string> names;
  // Compared in lower case because DoorIndex matches that way: of "Chess" and "CHESS" only the
  // first could ever be found.
  for (const DoorConfig& d : c.doors)
    if (!names.insert(Lower(d.name)).second) throw Fault{d.line, "two doors are named " + d.name};
  for (size_t i = 0; i < c.doors.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const DoorConfig &a = c.doors[i], &b = c.doors[j];
      if (a.directory != b.directory) continue;
      const int lo = std::max(a.firstNode, b.firstNode);
      // The last node both ranges hold. Nodes 1 to 10 and 8 to 12 give lo = 8 and hi = min(11, 13)
      // - 1 = 10, a clash; had the second range begun at 11, lo = 11 would exceed hi = 10.
      const int hi = std::min(a.firstNode + a.nodes, b.firstNode + b.nodes) - 1;
      if (lo <= hi)
        throw Fault{a.line, "doors " + b.name + " and " + a.name + " share the directory " + a.directory +
                                " and node " + std::to_string(lo) +
                                ": their node files would mix (give them node ranges apart, or their own directories)"};
    }
  }
  std::set<std::pair<std::string, int>> places;
  for (const ListenConfig& l : c.listeners) {
    if (!l.door.empty() && !c.FindDoor(l.door))
      throw Fault{l.line, "the listener on port " + std::to_string(l.port) + " names the door \"" + l.door +
                              "\", which no [[door]] section defines"};
    // Port 0 is left out because the kernel picks a separate port for each such listener, so
    // several may stand on one address.
    if (l.port != 0 && !places.insert({l.address, l.port}).second)
      throw Fault{l.line, "two listeners on " + l.address + " port " + std::to_string(l.port)};
  }
  if (c.listeners.empty()) throw Fault{int(root.source().begin.line), "no [[listen]] section: nobody could connect"};
  if (c.doors.empty()) throw Fault{int(root.source().begin.line), "no [[door]] section: there is nothing to run"};
  std::set<std::string> tags;
  for (const BoardConfig& b : c.boards) {
    // The empty tag counts like any other, so at most one board may go without a tag.
    if (!tags.insert(Lower(b.tag)).second)
      throw Fault{b.line, b.tag.empty() ? "two boards without a tag" : "two boards with the tag " + b.tag};
    if (!b.password.empty()) c.hasPasswords = true;
  }
}

}  // namespace

const char* ListenKindName(ListenKind kind) {
  switch (kind) {
    case ListenKind::Rlogin: return "rlogin";
    case ListenKind::Telnet: return "telnet";
    case ListenKind::Web: return "web";
  }
  // Reached only by a value outside the enum; the switch has no default, so a compiler can warn
  // when a new kind is not handled.
  return "?";
}

// The pointer leads into `doors` and is lost when that vector changes or the Config goes away.
const DoorConfig* Config::FindDoor(std::string_view name) const {
  const int i = DoorIndex(name);
  return i < 0 ? nullptr : &doors[size_t(i)];
}

// Gives the first match; CheckWhole refuses names that differ only in case, so in a parsed
// configuration it is the only one.
int Config::DoorIndex(std::string_view name) const {
  const std::string want = Lower(name);
  for (size_t i = 0; i < doors.size(); ++i)
    if (Lower(doors[i].name) == want) return int(i);
  return -1;
}

// Everything is built in a local Config and moved to `out` at the very end, so a failure leaves
// `out` as it was. Both kinds of error, toml++'s own and Fault, end here as one message and do not
// reach the caller as exceptions.
bool ParseConfig(std::string_view text, const std::string& path, Config& out, std::string& error) {
  Config c;
  c.path = path;
  try {
    // Must outlive the reading below: Sections returns pointers into it, while the records copy
    // their strings out of it.
    const toml::table root = toml::parse(text, path);
    OnlyKeys(root, "", {"name", "state", "log", "limits", "listen", "door", "board"});
    c.name = String(root, "name", c.name, false, "");
    c.state = WithoutTrailingSlash(String(root, "state", c.state, false, ""));
    // The default is an absolute path, so a bad value can only come from the file and the key is
    // there for the message.
    if (c.state.empty() || c.state[0] != '/') Bad(*root.get("state"), "\"state\" must be an absolute path");
    c.log = String(root, "log", "", false, "");
    if (!c.log.empty() && c.log[0] != '/') Bad(*root.get("log"), "\"log\" must be an absolute path");
    ReadLimits(root, c.limits);
    for (const toml::table* t : Sections(root, "listen")) c.listeners.push_back(ReadListen(*t));
    for (const toml::table* t : Sections(root, "door")) c.doors.push_back(ReadDoor(*t));
    for (const toml::table* t : Sections(root, "board")) c.boards.push_back(ReadBoard(*t));
    CheckWhole(c, root);
  } catch (const toml::parse_error& e) {
    error = path + " line " + std::to_string(e.source().begin.line) + ": " + std::string(e.description());
    return false;
  } catch (const Fault& f) {
    error = path + (f.line > 0 ? " line " + std::to_string(f.line) : std::string()) + ": " + f.what;
    return false;
  }
  out = std::move(c);
  return true;
}

bool LoadConfig(const std::string& path, Config& out, std::string& error) {
  // O_NONBLOCK keeps the open from waiting when the path is a FIFO without a writer; the S_ISREG
  // test then refuses it.
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    error = "cannot read " + path + ": " + std::strerror(errno);
    return false;
  }
  // Taken from the open descriptor, not the path, so type, size and mode belong to the very file
  // that is read.
  struct stat st{};
  std::string text;
  bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && st.st_size > 1024 * 1024) ok = false;
  if (ok) {
    char buf[8192];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) text.append(buf, size_t(n));
    // read gives 0 at the end of the file and -1 on an error, so text cut short by an error is not
    // parsed.
    ok = n == 0;
  }
  close(fd);
  if (!ok) {
    error = path + " is not a regular file of at most 1 MiB that can be read";
    return false;
  }
  Config c;
  if (!ParseConfig(text, path, c, error)) return false;
  // This can be checked only after parsing, which finds out whether there are passwords. Mode 0644
  // is refused and 0640 passes; since the result is still in the local `c`, a refusal leaves `out`
  // untouched.
  if (c.hasPasswords && (st.st_mode & S_IROTH)) {
    error = path + " holds board passwords and every user of this machine may read it: chmod o-r " + path;
    return false;
  }
  out = std::move(c);
  return true;
}

}  // namespace doord
