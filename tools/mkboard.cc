// mkboard: writes a board from its description, or a large synthetic user
// base for benchmarks.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>

#include "tools/board.h"

using namespace molvan;

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Printed to standard output for --help, and to standard error with exit code 2 for a command line
// that fits none of these forms.
const char kUsage[] =
    "usage: mkboard DESCRIPTION.json OUTDIR     write the board into OUTDIR (its drive C:)\n"
    "       mkboard --env DESCRIPTION.json OUTDIR\n"
    "                                           the same, printing only the shell lines\n"
    "                                           that start the door (for eval)\n"
    "       mkboard --users N [--seed S] FILE   write N synthetic users to FILE (USERS.DAT)\n"
    "       mkboard --help\n";

// A word for the shell, in single quotes.
std::string Quote(const std::string& s) {
  std::string q = "'";
  // A single-quoted shell word cannot hold a single quote, so each one closes the word, adds an
  // escaped quote and opens it again: it's becomes 'it'\''s'. An empty string still gives a word,
  // ''.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

// On failure it has already printed the reason and leaves *out as it was, so the caller only has
// to return its exit code. An empty file counts as invalid JSON.
bool ReadDescription(const char* path, json* out) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::fprintf(stderr, "mkboard: cannot read %s\n", path);
    return false;
  }
  std::stringstream text;
  text << in.rdbuf();
  try {
    *out = json::parse(text.str());
  } catch (const json::parse_error& e) {
    std::fprintf(stderr, "mkboard: %s is not valid JSON: %s\n", path, e.what());
    return false;
  }
  return true;
}

// The door program beside mkboard, when it is there.
std::string DoorProgram() {
  // The error_code overloads keep a failed lookup from throwing; it then falls through to the bare
  // name, which the shell looks up in PATH.
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec) {
    fs::path door = self.parent_path() / "topwriters";
    if (fs::exists(door, ec)) return door.string();
  }
  return "topwriters";
}

std::string KindName(const FieldInfo& f) {
  switch (f.kind) {
    // The length shown is one less than the field's width: a width of 31 prints as "text 30".
    case FieldKind::Text: return "text " + std::to_string(f.width - 1);
    case FieldKind::Byte: return "byte";
    case FieldKind::Char: return "character";
    case FieldKind::Int16: return "16-bit";
    case FieldKind::Int32: return "32-bit";
    case FieldKind::UInt32: return "unsigned 32-bit";
    case FieldKind::Real: return "real";
  }
  return "?";
}

// The fields of a record table with their kinds, wrapped at 80 columns.
void PrintFields(const char* what, std::span<const FieldInfo> table) {
  std::printf("\nFields of %s:\n", what);
  std::string line = " ";
  for (const FieldInfo& f : table) {
    std::string kind = KindName(f);
    if (f.count > 1) {
      // ProtocolNames' element 0 is not an entry (see board::SetFields).
      int entries = f.count - (std::strcmp(f.name, "ProtocolNames") == 0 ? 1 : 0);
      kind = std::to_string(entries) + " x " + kind;
    }
    std::string item = " " + std::string(f.name) + " (" + kind + ")";
    // Items are never split. One that would take the line past 79 characters starts a new line,
    // whose leading space and the item's own make the indent of two.
    if (line.size() + item.size() > 79) {
      std::printf("%s\n", line.c_str());
      line = " ";
    }
    line += item;
  }
  std::printf("%s\n", line.c_str());
}

// Returns 0, or 1 after a message on standard error. With envOnly, standard output carries nothing
// but the two shell lines, because the caller's shell evaluates it.
int WriteBoardCommand(const char* description, const char* outDir, bool envOnly) {
  json d;
  if (!ReadDescription(description, &d)) return 1;
  std::error_code ec;
  fs::create_directories(outDir, ec);
  // The root is made absolute because it is printed in the cd and export lines, which must still
  // hold once the shell has changed directory.
  fs::path root = fs::weakly_canonical(fs::absolute(outDir), ec);
  std::string error;
  if (!board::WriteBoard(d, root.string(), &error)) {
    std::fprintf(stderr, "mkboard: %s: %s\n", description, error.c_str());
    return 1;
  }
  std::string home =
      d.is_object() && d.contains("home") ? d["home"].get<std::string>() : board::kDefaultHome;
  std::string exports = "export MOLVAN=" + Quote(home) + " MOLVAN_DRIVE_C=" + Quote(root.string());
  std::string cd = "cd " + Quote(root.string());
  if (envOnly) {
    std::printf("%s\n%s\n", exports.c_str(), cd.c_str());
    return 0;
  }
  std::printf("mkboard: wrote the board of %s into %s (drive C:, home %s).\n", description,
              root.c_str(), home.c_str());
  std::printf("Start the door from there (it reads LAUREL.INI from its current directory):\n");
  std::printf("  %s\n  %s\n", cd.c_str(), exports.c_str());
  std::string door = DoorProgram();
  // When the description has no "nodes", operator[] on the non-const d adds a null, and the loop
  // runs zero times.
  for (const json& n : d["nodes"]) {
    int node = n["node"].get<int>();
    const json* c = n.contains("config") ? &n["config"] : nullptr;
    // A node without a config, without a BaudRate or with a BaudRate of 0 gives 0 here and is
    // listed as a local session. Past that branch c cannot be null, so the port lookup uses it
    // unchecked.
    long baud = c && c->contains("BaudRate") ? (*c)["BaudRate"].get<long>() : 0;
    if (baud == 0) {
      std::printf("  %s %d    (node %d: a local session)\n", door.c_str(), node, node);
      continue;
    }
    int port = c->contains("PortNumber") ? (*c)["PortNumber"].get<int>() : 0;
    std::printf("Node %d takes a caller on COM%d at %ld bit/s: wire the port first, e.g.\n", node,
                port, baud);
    std::printf("  export MOLVAN_COM%d=listen:127.0.0.1:2323\n  %s %d\n", port, door.c_str(), node);
  }
  return 0;
}

// Takes its options and FILE in any order. Returns 2 for a bad command line, 1 when writing fails
// and 0 on success; the seed is 1 unless given.
int UsersCommand(int argc, char** argv) {
  uint64_t count = 0, seed = 1;
  const char* file = nullptr;
  bool haveCount = false;
  auto number = [](const char* s, uint64_t* out) {
    char* end = nullptr;
    // strtoull sets errno on overflow but never clears it, so an old value would reject a good
    // number.
    errno = 0;
    unsigned long long v = std::strtoull(s, &end, 10);
    // Refuses an empty string, trailing characters as in "12x", and overflow. The minus test is
    // needed because strtoull accepts "-1" and wraps it to 18446744073709551615. *out changes only
    // on success.
    if (!*s || *end || errno || s[0] == '-') return false;
    *out = v;
    return true;
  };
  for (int i = 1; i < argc; ++i) {
    // A second --users, or one with no value after it, fails this test and ends in the usage text.
    // A repeated --seed is accepted and the last one counts.
    if (std::strcmp(argv[i], "--users") == 0 && i + 1 < argc && !haveCount) {
      if (!number(argv[++i], &count)) {
        std::fprintf(stderr, "mkboard: --users takes a count of users, not \"%s\"\n", argv[i]);
        return 2;
      }
      haveCount = true;
    } else if (std::strcmp(argv[i], "--seed") == 0 && i + 1 < argc) {
      if (!number(argv[++i], &seed)) {
        std::fprintf(stderr, "mkboard: --seed takes a number, not \"%s\"\n", argv[i]);
        return 2;
      }
    } else if (!file && argv[i][0] != '-') {
      file = argv[i];
    } else {
      std::fputs(kUsage, stderr);
      return 2;
    }
  }
  // haveCount is separate from count so that an explicit "--users 0" differs from a missing
  // option.
  if (!haveCount || !file) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  std::string error;
  if (!board::WriteSyntheticUsers(file, count, seed, &error)) {
    std::fprintf(stderr, "mkboard: %s\n", error.c_str());
    return 1;
  }
  std::printf("mkboard: wrote %llu users (%llu bytes) to %s\n", (unsigned long long)count,
              (unsigned long long)(count * sizeof(UserRecord)), file);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    std::printf("\n%s", board::DescriptionHelp());
    PrintFields("config", NodeConfigFields());
    PrintFields("drop and qvdrop", DropInfoFields());
    return 0;
  }
  // Looks at every argument, since --seed or FILE may come before --users. This runs ahead of the
  // board forms, so "--users" cannot serve as a name in them.
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--users") == 0) return UsersCommand(argc, argv);
  if (argc == 4 && std::strcmp(argv[1], "--env") == 0)
    return WriteBoardCommand(argv[2], argv[3], true);
  // A first argument with a leading dash is treated as an unknown option; a description file named
  // that way has to be given as ./-name.
  if (argc == 3 && argv[1][0] != '-') return WriteBoardCommand(argv[1], argv[2], false);
  std::fputs(kUsage, stderr);
  return 2;
}
