/*
 * Builds boards from JSON descriptions and checks the resulting bytes at literal offsets, so a
 * shifted field shows up even if the writer and the record types still agree with each other. The
 * SetFields tests fill zeroed records in memory and view them as a byte string, while the
 * WriteBoard tests write a tree into a ScratchDir and read the files back, so the same small
 * decoders serve both. The two sample-board tests then go through the kit's path mapping and
 * loaders. Those depend on environment variables and on globals such as NodeNumber and NodeConfig,
 * which must be set before the loaders run.
 */
#include "tools/board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "kit/core/conference.h"
#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "pc/dos/path.h"
#include "pc/dos/system.h"
#include "tests/support/testing.h"

using namespace molvan;

namespace {

using nlohmann::json;
using testing_support::ScratchDir;

// Assembles the little-endian value from its highest byte down, so bytes 00 96 00 00 give 0x9600,
// which is 38400, whatever the host's byte order. The uint8_t cast stops a byte such as 0xFE from
// sign-extending where char is signed. Nothing checks the range: at + 3 must lie inside the
// string, hence the size assertions before file contents are decoded in several tests.
uint32_t U32At(const std::string& b, size_t at) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | uint8_t(b[at + i]);
  return v;
}
// Reads the same four bytes as two's complement, so FF FF FF FF comes back as -1.
int32_t I32At(const std::string& b, size_t at) { return static_cast<int32_t>(U32At(b, at)); }
// The length-prefixed text at an offset.
std::string TextAt(const std::string& b, size_t at) { return b.substr(at + 1, uint8_t(b[at])); }
// The explicit length keeps embedded zero bytes, which a plain C-string conversion would stop at.
std::string Bytes(const void* p, size_t n) { return std::string(static_cast<const char*>(p), n); }

// Looks below MOLVAN_SOURCE, or below the current directory when that is unset. The last argument
// to parse turns exceptions off, so a missing or malformed file yields a discarded value, and
// callers must test is_discarded() before using the result.
json ParseSample() {
  const char* source = std::getenv("MOLVAN_SOURCE");
  std::string path = std::string(source ? source : ".") + "/tools/sample/board.json";
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return json::parse(text.str(), nullptr, false);
}

// Each accented or box character shrinks from several UTF-8 bytes to one: é becomes 0x82, ─
// becomes 0xC4 and ü becomes 0x81. The snowman has no CP437 code and 0xFF cannot occur in UTF-8,
// so both make the conversion fail instead of being replaced, and the first error must quote the
// character.
TEST(Utf8ToCp437, ConvertsBoxAndAccentsAndRefusesWhatCp437Lacks) {
  std::string out, error;
  ASSERT_TRUE(board::Utf8ToCp437("é─ü", &out, &error));
  EXPECT_EQ(out, "\x82\xC4\x81");
  EXPECT_FALSE(board::Utf8ToCp437("ab☃c", &out, &error));
  EXPECT_NE(error.find("☃"), std::string::npos) << error;
  EXPECT_FALSE(board::Utf8ToCp437("bad \xFF byte", &out, &error));
}

// Pairs a JSON object that must be refused with a fragment its error must contain. Matching a
// fragment leaves the rest of the wording free to change.
struct BadField {
  const char* json;
  const char* inError;
};

// Many cases sit one step past a limit: 256 for a byte, 32768 for a signed 16-bit field,
// 2147483648 for a signed 32-bit one, six entries for a row of five. Types are not coerced either:
// "38400" as text is refused for a number, and 69 is refused for Parity although it is the code of
// 'E'. Array entries are counted from 1 in the errors, so the snowman after a null is entry 2.
TEST(SetFields, RefusesWhatDoesNotFitAndNamesTheField) {
  const BadField cases[] = {
      {R"({"NoSuchField": 1})", "unknown field \"NoSuchField\""},
      {R"({"BoardName": "This board name is far too long for it"})", "BoardName: text of 38"},
      {R"({"UartVector": "1234"})", "UartVector: text of 4 characters is longer than 3"},
      {R"({"StatusFore": 256})", "StatusFore"},
      {R"({"StatusFore": -1})", "StatusFore"},
      {R"({"BlankerSeconds": 32768})", "BlankerSeconds"},
      {R"({"BaudRate": 2147483648})", "BaudRate"},
      {R"({"BaudRate": "38400"})", "BaudRate"},
      {R"({"BaudRate": 1.5})", "BaudRate"},
      {R"({"Parity": "EV"})", "Parity"},
      {R"({"Parity": 69})", "Parity"},
      {R"({"DisplayPaths": "C:\\DISP"})", "DisplayPaths: a row of 5"},
      {R"({"DisplayPaths": ["a", "b", "c", "d", "e", "f"]})", "DisplayPaths: has 6 entries"},
      {R"({"ProtocolNames": [1]})", "ProtocolNames: entry 1"},
      {R"({"SysopMacros": [null, "☃"]})", "SysopMacros: entry 2"},
      {R"({"BoardName": 7})", "BoardName"},
  };
  for (const BadField& c : cases) {
    // A fresh record and error string for each case keep a message left by one case from
    // satisfying the next.
    NodeConfigRecord cfg{};
    std::string error;
    EXPECT_FALSE(board::SetFields(&cfg, NodeConfigFields(), json::parse(c.json), &error)) << c.json;
    EXPECT_NE(error.find(c.inError), std::string::npos) << c.json << " gave: " << error;
  }
  // NodeValue1 is unsigned, so -1 must be refused even though it would wrap to the same bits as
  // the valid 4294967295.
  DropInfoRecord drop{};
  std::string error;
  EXPECT_FALSE(
      board::SetFields(&drop, DropInfoFields(), json::parse(R"({"NodeValue1": -1})"), &error));
  EXPECT_NE(error.find("NodeValue1"), std::string::npos);
  // Valid JSON that is not an object is refused as a whole.
  EXPECT_FALSE(board::SetFields(&drop, DropInfoFields(), json::parse("[1]"), &error));
}

// Sets fields by name, then reads them back by position. The expected numbers are part of the file
// format: if one of these checks fails after a change to the record, correct the record and not
// the offset.
TEST(SetFields, ConfigFieldsLandAtTheirFileOffsets) {
  NodeConfigRecord cfg{};
  std::string error;
  json fields = json::parse(R"({
    "BoardName": "Nordlicht ─ BBS", "TextPath": "C:\\BBS\\TEXT", "BaudRate": 38400,
    "Parity": "E", "BlankerSeconds": -2, "StatusFore": 15, "RingFlash": true, "Monochrome": 0,
    "UseQvDrop": 1, "ProtocolNames": ["Xmodem", null, "Zmodem"],
    "DisplayPaths": ["C:\\D1", "C:\\D2"], "Lines25": true,
    "SysopMacros": ["one", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "twenty"]
  })");
  ASSERT_TRUE(board::SetFields(&cfg, NodeConfigFields(), fields, &error)) << error;
  std::string b = Bytes(&cfg, sizeof cfg);
  // The three UTF-8 bytes of ─ are stored as the single byte C4, so the length prefix counts CP437
  // characters, not input bytes.
  EXPECT_EQ(TextAt(b, 0), "Nordlicht \xC4 BBS");
  EXPECT_EQ(TextAt(b, 113), "C:\\BBS\\TEXT");
  EXPECT_EQ(I32At(b, 858), 38400);
  EXPECT_EQ(b[862], 'E');
  // -2 in 16 bits is 0xFFFE, stored low byte first: FE at 1542, then FF at 1543.
  EXPECT_EQ(uint8_t(b[1542]), 0xFE);
  EXPECT_EQ(uint8_t(b[1543]), 0xFF);
  EXPECT_EQ(b[1546], 15);
  // The JSON gives some flags as true and others as 1; either way the stored byte is 1.
  EXPECT_EQ(b[1532], 1);
  EXPECT_EQ(b[1538], 1);
  // Protocol rows are 31 bytes apart and the first JSON entry goes to row 1, at 4028 + 31 = 4059.
  // The null still uses up row 2, which keeps Zmodem in row 3.
  EXPECT_EQ(b[4028], 0) << "protocol entry 0 is unused";
  EXPECT_EQ(TextAt(b, 4028 + 31 * 1), "Xmodem");
  EXPECT_EQ(TextAt(b, 4028 + 31 * 2), "") << "a null entry stays empty";
  EXPECT_EQ(TextAt(b, 4028 + 31 * 3), "Zmodem");
  // Unlike the protocols, the display paths start with the first JSON entry at the base offset,
  // and the next one follows 61 bytes later.
  EXPECT_EQ(TextAt(b, 4704), "C:\\D1");
  EXPECT_EQ(TextAt(b, 4704 + 61), "C:\\D2");
  EXPECT_EQ(TextAt(b, 2313), "one");
  // Macros are 66 bytes apart, so the twentieth begins at 2313 + 66 * 19 = 3567. A wrong row size
  // would add up over nineteen rows and show here.
  EXPECT_EQ(TextAt(b, 2313 + 66 * 19), "twenty");
  EXPECT_EQ(b[5317], 1);
  // The record's own view of the same bytes agrees.
  EXPECT_EQ(int32_t(cfg.BaudRate), 38400);
  EXPECT_EQ(int16_t(cfg.BlankerSeconds), -2);
  EXPECT_EQ(cfg.ProtocolNames[3].view(), "Zmodem");
  // Nothing else was touched: the board's bytes between the fields stay 0.
  for (uint8_t x : cfg.Board5331) ASSERT_EQ(x, 0);
  for (uint8_t x : cfg.Board865) ASSERT_EQ(x, 0);
}

// The same check by position for the drop record, which also covers a double, a full-range
// unsigned value and a negative conference number.
TEST(SetFields, DropFieldsLandAtTheirFileOffsets) {
  DropInfoRecord drop{};
  std::string error;
  json fields = json::parse(R"({
    "UserName": "Zoë van der Berg", "SecondsLeft": 3600, "StartTime": "00:00:00",
    "UpBytes": 1024.5, "NodeValue1": 4294967295, "DropNode": 7, "Graphics": "ANS",
    "Conference": -1, "StatusLineOn": true, "Language": 1
  })");
  ASSERT_TRUE(board::SetFields(&drop, DropInfoFields(), fields, &error)) << error;
  std::string b = Bytes(&drop, sizeof drop);
  EXPECT_EQ(TextAt(b, 0), "Zo\x89 van der Berg");
  EXPECT_EQ(I32At(b, 368), 3600);
  EXPECT_EQ(TextAt(b, 675), "00:00:00");
  double up;
  // Offset 235 is not a multiple of 8, so the double is copied out; reading it through a cast
  // pointer would be a misaligned access.
  std::memcpy(&up, b.data() + 235, 8);
  EXPECT_EQ(up, 1024.5);
  EXPECT_EQ(U32At(b, 1114), 4294967295u);
  EXPECT_EQ(b[1118], 7);
  EXPECT_EQ(TextAt(b, 761), "ANS");
  EXPECT_EQ(I32At(b, 206), -1);
  EXPECT_EQ(b[756], 1);
  EXPECT_EQ(b[400], 1);
}

// "Bo" fills bytes 0 to 2, its length and two letters. Bytes 3 to 30 must be zero again, or the
// tail of "Bartholomew" would stay in the record and reach the file, unseen by readers that honour
// the length byte.
TEST(SetFields, AShorterTextClearsTheLongerOneBefore) {
  DropInfoRecord drop{};
  std::string error;
  // A braced pair whose first element is a string becomes a JSON object with one key, not an array
  // of two strings.
  ASSERT_TRUE(board::SetFields(&drop, DropInfoFields(), json{{"UserName", "Bartholomew"}}, &error));
  ASSERT_TRUE(board::SetFields(&drop, DropInfoFields(), json{{"UserName", "Bo"}}, &error));
  std::string b = Bytes(&drop, sizeof drop);
  EXPECT_EQ(TextAt(b, 0), "Bo");
  EXPECT_EQ(b.substr(3, 28), std::string(28, '\0'));
}

TEST(Records, UsersStatsAndStringTableAtTheirOffsets) {
  ScratchDir dir;
  // User records are 1000 bytes each, so every offset for Bo is Ann's plus 1000. The two numbers
  // are not stored in argument order: 34 lands at 215, ahead of 12 at 259.
  ASSERT_TRUE(board::WriteUsers(dir.file("U/USERS.DAT"),
                                {{"Ann", "Oslo", 12, 34, false}, {"Bo", "Lund", -5, 1, true}}));
  std::string u = dir.read("U/USERS.DAT");
  ASSERT_EQ(u.size(), 2000u);
  EXPECT_EQ(TextAt(u, 0), "Ann");
  EXPECT_EQ(TextAt(u, 31), "Oslo");
  EXPECT_EQ(I32At(u, 259), 12);
  EXPECT_EQ(I32At(u, 215), 34);
  EXPECT_EQ(u[403], 0);
  EXPECT_EQ(I32At(u, 1000 + 259), -5);
  EXPECT_EQ(u[1000 + 403], 1);

  ASSERT_TRUE(board::WriteStats(dir.file("BBS1.DAT"), 48213, 120944));
  std::string s = dir.read("BBS1.DAT");
  ASSERT_EQ(s.size(), 350u);
  EXPECT_EQ(I32At(s, 156), 48213);
  EXPECT_EQ(I32At(s, 164), 120944);

  // Each string has a 256-byte slot, one length byte and up to 255 characters, so three strings
  // make 768 bytes. The 300-character one is cut to 255, where SetFields would refuse a text that
  // is too long.
  ASSERT_TRUE(board::WriteStringTable(dir.file("STRS1.1"), {"first", "", std::string(300, 'x')}));
  std::string t = dir.read("STRS1.1");
  ASSERT_EQ(t.size(), 768u);
  EXPECT_EQ(TextAt(t, 0), "first");
  EXPECT_EQ(t[256], 0);
  EXPECT_EQ(TextAt(t, 512), std::string(255, 'x'));

  // Every line, the empty one and the last included, ends in CR LF.
  ASSERT_TRUE(board::WriteLines(dir.file("L.TXT"), {"a", "", "b"}));
  EXPECT_EQ(dir.read("L.TXT"), "a\r\n\r\nb\r\n");
}

// A small board: one node on C:, the paths of the kit's files.
json SmallBoard() {
  // The node number becomes the file suffix, as in CONFIG.3 and MOLDOOR.3. SystemPath has to be
  // present because a node with a drop section is refused without it. Each call returns a new
  // value, so tests may alter their copy freely.
  return json::parse(R"({
    "nodes": [{"node": 3,
               "config": {"TextPath": "C:\\BBS\\TEXT", "SystemPath": "C:\\BBS\\MAIN",
                          "DisplayPaths": ["C:\\BBS\\DISP1"], "CapturePath": "C:\\BBS\\CAP"},
               "drop": {"UserName": "Ann", "DropNode": 3}}]
  })");
}

// Describes one of nearly everything a board can hold and checks the name, place and size of each
// resulting file. Drive C: corresponds to the scratch directory itself.
TEST(WriteBoard, PutsFilesWhereTheKitLooks) {
  ScratchDir dir;
  json d = SmallBoard();
  d["users"] = json::array({{{"name", "Ann"}, {"messages", 3}}});
  // The position in the array picks the file: the first element makes BBS1.DAT, the null skips
  // BBS2.DAT, and the third makes BBS3.DAT.
  d["stats"] = json::parse(R"([{"calls": 1, "messages": 2}, null, {"calls": 5, "messages": 6}])");
  // Language 2 and node 3 together give the name STRS2.3. Entries are numbered from 1, so entry 71
  // starts at 70 * 256 = 17920, and the table has its full 200 slots, 51200 bytes, though just two
  // are described.
  d["strings"] =
      json::parse(R"({"language": 2, "entries": {"71": "Press a key", "200": "Hurry"}})");
  d["events"] = json::array({"12:00 BEEP 1"});
  d["wordwrap"] = json::array({"BRB be_right_back"});
  d["conferences"] = json::array({"CONFERENCE     1   Main"});
  d["laurel"] = json::array({"@X0C"});
  // A key may be a DOS path on C: or a path relative to the board's root, and a value may be an
  // array of lines or one string.
  d["files"] = json::parse(R"({"C:\\BBS\\DISP1\\LOGOFF.PCB": ["Bye @USERNAME@"],
                               "bbs/disp1/notime.asc": "one\ntwo\r\nthree"})");
  std::string error;
  ASSERT_TRUE(board::WriteBoard(d, dir.path(), &error)) << error;
  EXPECT_EQ(dir.read("BBS/CONFIG.3").size(), 10000u);
  EXPECT_EQ(dir.read("BBS/MAIN/MOLDOOR.3").size(), 1453u);
  EXPECT_EQ(dir.read("BBS/MAIN/USERS.DAT").size(), 1000u);
  EXPECT_TRUE(dir.exists("BBS/MAIN/BBS1.DAT"));
  EXPECT_FALSE(dir.exists("BBS/MAIN/BBS2.DAT")) << "a null leaves a gap";
  EXPECT_EQ(I32At(dir.read("BBS/MAIN/BBS3.DAT"), 164), 6);
  std::string strings = dir.read("BBS/TEXT/STRS2.3");
  ASSERT_EQ(strings.size(), 51200u);
  EXPECT_EQ(TextAt(strings, 70 * 256), "Press a key");
  EXPECT_EQ(TextAt(strings, 199 * 256), "Hurry");
  EXPECT_EQ(dir.read("BBS/MAIN/EVENTS.3"), "12:00 BEEP 1\r\n");
  EXPECT_EQ(dir.read("BBS/TEXT/WORDWRAP.CFG"), "BRB be_right_back\r\n");
  // This file sits beside the TEXT directory, not in it: its name is TEXT followed directly by
  // CONFCFG.3.
  EXPECT_EQ(dir.read("BBS/TEXTCONFCFG.3"), "CONFERENCE     1   Main\r\n");
  EXPECT_EQ(dir.read("LAUREL.INI"), "@X0C\r\n");
  EXPECT_EQ(dir.read("BBS/DISP1/LOGOFF.PCB"), "Bye @USERNAME@\r\n");
  // Matched to the existing directory without regard to case, as the kit does.
  EXPECT_EQ(dir.read("BBS/DISP1/notime.asc"), "one\r\ntwo\r\nthree");
  EXPECT_FALSE(std::filesystem::exists(dir.file("bbs")));
  EXPECT_TRUE(std::filesystem::is_directory(dir.file("BBS/CAP")))
      << "the capture file needs its directory";
}

// The configuration (the system passwords) and the drop files (the
// caller's) were written 0644: any local user read what the wall masks.
// They are the board user's alone now, or its group's too in a directory
// whose files take its group; an old file gets the new mode too. The other
// files are as they were.
TEST(WriteBoard, FilesWithPasswordsAreForTheBoardsUserOrItsGroupOnly) {
  // With this mask an ordinarily created file comes out as 0644, whatever mask the test run
  // inherited. The mask belongs to the whole process, so the old one is put back at the end.
  const mode_t saved = umask(022);
  ScratchDir dir;
  json d = SmallBoard();
  d["nodes"][0]["qvdrop"] = {{"UserName", "Ann"}};
  d["users"] = json::array({{{"name", "Ann"}, {"messages", 3}}});
  // Keeps the permission and set-ID bits and drops the file type. A missing file gives 0, which
  // matches none of the expected modes.
  auto mode = [&](const char* name) {
    struct stat st{};
    return stat(dir.file(name).c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
  };
  std::string error;
  // The drop file exists beforehand with mode 0644. The mode passed when opening a file counts
  // only if that call creates it, so 0600 afterwards shows that the writer deals with existing
  // files too, and the size check shows that the old text is gone.
  std::filesystem::create_directories(dir.file("BBS/MAIN"));
  std::ofstream(dir.file("BBS/MAIN/MOLDOOR.3")) << "an older drop file";
  chmod(dir.file("BBS/MAIN/MOLDOOR.3").c_str(), 0644);
  ASSERT_TRUE(board::WriteBoard(d, dir.path(), &error)) << error;
  EXPECT_EQ(mode("BBS/CONFIG.3"), 0600u);
  EXPECT_EQ(mode("BBS/MAIN/MOLDOOR.3"), 0600u);
  EXPECT_EQ(mode("BBS/MAIN/QVDOOR.3"), 0600u);
  EXPECT_EQ(mode("BBS/MAIN/USERS.DAT"), 0644u);
  EXPECT_EQ(dir.read("BBS/MAIN/MOLDOOR.3").size(), 1453u);

  // The shared-group layout: the directories' set-group-ID bit.
  for (const char* sub : {"BBS", "BBS/MAIN"}) chmod(dir.file(sub).c_str(), 02750);
  ASSERT_TRUE(board::WriteBoard(d, dir.path(), &error)) << error;
  EXPECT_EQ(mode("BBS/CONFIG.3"), 0640u);
  EXPECT_EQ(mode("BBS/MAIN/MOLDOOR.3"), 0640u);
  EXPECT_EQ(mode("BBS/MAIN/USERS.DAT"), 0644u);
  umask(saved);
}

// Node 3 has DropNode 9, so the shared event list is written as EVENTS.9 and no EVENTS.3 appears.
// Node 4 carries its own null, which overrides the shared list and leaves it without a file.
TEST(WriteBoard, EventsAreNamedWithTheDropNodeAndANodeMayHaveItsOwn) {
  ScratchDir dir;
  json d = SmallBoard();
  d["nodes"][0]["drop"]["DropNode"] = 9;
  d["nodes"].push_back(json::parse(R"({"node": 4, "config": {"SystemPath": "C:\\BBS\\MAIN",
                                      "TextPath": "C:\\BBS\\TEXT"}, "events": null})"));
  d["events"] = json::array({"23:00 LOGOFF"});
  std::string error;
  ASSERT_TRUE(board::WriteBoard(d, dir.path(), &error)) << error;
  EXPECT_EQ(dir.read("BBS/MAIN/EVENTS.9"), "23:00 LOGOFF\r\n");
  EXPECT_FALSE(dir.exists("BBS/MAIN/EVENTS.3"));
  EXPECT_FALSE(dir.exists("BBS/MAIN/EVENTS.4"));
}

TEST(WriteBoard, StartTimeNowTakesTheClock) {
  ScratchDir dir;
  json d = SmallBoard();
  d["nodes"][0]["drop"]["StartTime"] = "now";
  d["nodes"][0]["drop"]["LastDateOn"] = "today";
  // Pins the clock to 7 March 2024, 09:05:02, so "now" must become "09:05:02" and "today"
  // "03-07-24", with the leading zeros kept.
  pc::SetClock({2024, 3, 7, 4, 9, 5, 2, 0});
  std::string error;
  // The result is held until the clock is reset. A failing ASSERT_TRUE returns from the test at
  // once and would otherwise leave the fixed time in place for later tests.
  bool ok = board::WriteBoard(d, dir.path(), &error);
  pc::ResetClock();
  ASSERT_TRUE(ok) << error;
  std::string drop = dir.read("BBS/MAIN/MOLDOOR.3");
  EXPECT_EQ(TextAt(drop, 675), "09:05:02");
  EXPECT_EQ(TextAt(drop, 323), "03-07-24");
}

// Each error must say where the fault lies. Counting differs by place: users[0] is the first user,
// while LAUREL.INI lines and string entries count from 1. The 32-character name is over the limit,
// and 226 is the first node number past the range.
TEST(WriteBoard, RefusesBadDescriptionsWithAClearReason) {
  struct Case {
    const char* change;  // merged into the small board
    const char* inError;
  };
  const Case cases[] = {
      {R"({"colours": []})", "unknown key \"colours\""},
      {R"({"nodes": []})", "nodes"},
      {R"({"nodes": [{"node": 226}]})", "from 1 to 225"},
      {R"({"nodes": [{"node": 1}, {"node": 1}]})", "node 1 is described twice"},
      {R"({"nodes": [{"node": 1, "confg": {}}]})", "unknown key \"confg\""},
      {R"({"nodes": [{"node": 1, "config": {"SystemPath": "D:\\BBS"}}]})",
       "not a path on drive C:"},
      {R"({"nodes": [{"node": 1, "config": {"SystemPath": "C:\\..\\ETC"}}]})", "leaves the board"},
      {R"({"nodes": [{"node": 1, "config": {"BaudRate": -1.5}}]})", "node 1 config: BaudRate"},
      {R"({"nodes": [{"node": 1, "drop": {"UserName": "Ann"}}]})", "SystemPath, which is not set"},
      {R"({"nodes": [{"node": 1, "drop": {"Sex": "F"}}]})", "node 1 drop: unknown field"},
      {R"({"home": "BBS"})", "home"},
      {R"({"users": [{"name": "Anna-Katharina Schwarzenberg-Ost"}]})", "users[0] name: text of 32"},
      {R"({"users": [{"name": "Ann", "messages": 2147483648}]})", "users[0] messages"},
      {R"({"users": [{"name": "Ann", "excluded": "yes"}]})", "users[0] excluded"},
      {R"({"users": [{"nick": "Ann"}]})", "unknown key \"nick\""},
      {R"({"stats": [{"calls": "many"}]})", "BBS1.DAT calls"},
      {R"({"strings": {"entries": {"201": "x"}}})", "entry \"201\""},
      {R"({"strings": {"entries": {"5": "☃"}}})", "strings entry 5"},
      {R"({"laurel": ["@X0C", 7]})", "LAUREL.INI: line 2"},
      {R"({"files": {"/etc/passwd": "x"}})", "inside the board"},
      {R"({"files": {"BBS/../../x": "x"}})", "inside the board"},
      {R"({"files": {"C:\\BBS\\X.PCB": {"lines": 1}}})", "a string or an array"},
  };
  for (const Case& c : cases) {
    ScratchDir dir;
    json d = SmallBoard();
    // A merge patch merges objects key by key but replaces arrays whole. A case with "nodes"
    // therefore drops the small board's node and its SystemPath, which is what the drop without a
    // system path relies on, while a case with only "users" keeps that node.
    d.merge_patch(json::parse(c.change));
    std::string error;
    EXPECT_FALSE(board::WriteBoard(d, dir.path(), &error)) << c.change;
    EXPECT_NE(error.find(c.inError), std::string::npos) << c.change << " gave: " << error;
  }
}

TEST(WriteBoard, TheSampleBoardIsComplete) {
  json sample = ParseSample();
  ASSERT_FALSE(sample.is_discarded()) << "tools/sample/board.json is not valid JSON";
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(board::WriteBoard(sample, dir.path(), &error)) << error;

  // Every file through the kit's own path mapping, as the door will open it.
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  // Gives -1 for a file that cannot be sized; the error_code overload keeps a missing file from
  // throwing. The BBS4.DAT check uses this to show that the statistics end at three.
  auto size = [](const char* dos) -> long {
    std::error_code ec;
    auto n = std::filesystem::file_size(pc::HostPath(dos), ec);
    return ec ? -1 : long(n);
  };
  EXPECT_EQ(size("C:\\BBS\\CONFIG.1"), 10000);
  EXPECT_EQ(size("C:\\BBS\\CONFIG.2"), 10000);
  EXPECT_EQ(size("C:\\BBS\\MAIN\\MOLDOOR.1"), 1453);
  EXPECT_EQ(size("C:\\BBS\\MAIN\\MOLDOOR.2"), 1453);
  long users = size("C:\\BBS\\MAIN\\USERS.DAT");
  // At least thirty users, and no partial record at the end of the file.
  EXPECT_GE(users, 30 * 1000);
  EXPECT_EQ(users % 1000, 0);
  for (const char* f :
       {"C:\\BBS\\MAIN\\BBS1.DAT", "C:\\BBS\\MAIN\\BBS2.DAT", "C:\\BBS\\MAIN\\BBS3.DAT"})
    EXPECT_EQ(size(f), 350) << f;
  EXPECT_EQ(size("C:\\BBS\\MAIN\\BBS4.DAT"), -1);
  EXPECT_EQ(size("C:\\BBS\\TEXT\\STRS1.1"), 51200);
  EXPECT_EQ(size("C:\\BBS\\TEXT\\STRS1.2"), 51200);
  for (const char* f :
       {"C:\\BBS\\MAIN\\EVENTS.1", "C:\\BBS\\TEXT\\WORDWRAP.CFG", "C:\\BBS\\TEXTCONFCFG.1",
        "C:\\BBS\\NFO\\001.NFO", "C:\\BBS\\CONF1\\CONFDATA.1", "C:\\BBS\\DISP1\\LOGOFF.PCB",
        "C:\\BBS\\DISP1\\NOTIME.ASC", "C:\\BBS\\DISP1\\NOTIME.ANS", "C:\\BBS\\DISP1\\BULLETIN.PCB",
        "C:\\BBS\\DISP1\\CHATSTAR.PCB", "C:\\BBS\\DISP1\\CHATEND.PCB", "C:\\BBS\\DISP1\\SPLIT.PCB"})
    EXPECT_GT(size(f), 0) << f;
  EXPECT_TRUE(std::filesystem::is_directory(pc::HostPath("C:\\BBS\\CAPTURE")));
  EXPECT_TRUE(dir.exists("LAUREL.INI"));
  unsetenv("MOLVAN_DRIVE_C");

  // Node 1 is a local session with its status line; the string table has
  // the kit's prompts.
  std::string cfg = dir.read("BBS/CONFIG.1");
  EXPECT_EQ(I32At(cfg, 858), 0);
  EXPECT_EQ(cfg[5317], 1);
  std::string drop = dir.read("BBS/MAIN/MOLDOOR.1");
  EXPECT_EQ(drop[756], 1);
  EXPECT_EQ(TextAt(drop, 761), "ANS");
  // Checks only the length, that of hh:mm:ss, so the test holds whatever time the field was given.
  EXPECT_EQ(TextAt(drop, 675).size(), 8u);
  EXPECT_GT(I32At(drop, 368), 0);
  std::string strs = dir.read("BBS/TEXT/STRS1.1");
  // Entry k starts at (k - 1) * 256, so entry 10 is at 2304. Its first byte is the length, and a
  // value above 0 means the prompt has text.
  for (int k : {10, 11, 71, 72, 73, 74, 200}) EXPECT_GT(uint8_t(strs[(k - 1) * 256]), 0) << k;
  // The bulletin is long enough to page.
  std::string bulletin = dir.read("BBS/DISP1/BULLETIN.PCB");
  EXPECT_GE(std::count(bulletin.begin(), bulletin.end(), '\n'), 60);
}

// The kit's own loaders find the sample board where mkboard put it.
TEST(WriteBoard, TheSampleBoardLoadsThroughTheKit) {
  json sample = ParseSample();
  ASSERT_FALSE(sample.is_discarded());
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(board::WriteBoard(sample, dir.path(), &error)) << error;
  // The loaders fill globals that other tests in the process share, so the kit is reset before the
  // load and again after it.
  testing_support::ResetKit();
  setenv("MOLVAN", "C:\\BBS", 1);
  setenv("MOLVAN_DRIVE_C", dir.path().c_str(), 1);
  // A file the kit cannot find ends the program through the exit seam.
  int exitCode = testing_support::RunToExit([] {
    for (uint8_t node : {1, 2}) {
      // The node number selects the .1 or .2 files, so it is set before anything is loaded.
      // LoadConfig comes next because the drop file and the string table lie under SystemPath and
      // TextPath, which are fields of the configuration. Each pass releases its session objects
      // before the next node creates new ones.
      NodeNumber = node;
      CreateSessionObjects();
      EXPECT_EQ(LoadConfig(), 0) << int(node);
      LoadDropFile();
      EXPECT_EQ(LoadStringTable(), 0) << int(node);
      EXPECT_EQ(NodeConfig.BoardName.view(), "Nordlicht BBS");
      EXPECT_EQ(int32_t(NodeConfig.BaudRate), node == 1 ? 0 : 38400);
      EXPECT_EQ(DropInfo.DropNode, node);
      EXPECT_EQ(DropInfo.Language, 1);
      EXPECT_EQ(GetString(72).view().substr(0, 9), "@X0BMore?");
      EXPECT_FALSE(GetString(200).empty());
      // The conference is a signed 32-bit field but the lookups take a byte, so the value is
      // narrowed explicitly. The sample's conference numbers must fit in 0 to 255 for the names to
      // match.
      EXPECT_EQ(ConferenceName(uint8_t(int32_t(DropInfo.Conference))).view(),
                node == 1 ? "Retro Computing" : "Ham Radio");
      EXPECT_GT(LastFileArea(uint8_t(int32_t(DropInfo.Conference))), 0);
      EXPECT_GE(ConferencePosition(uint8_t(int32_t(DropInfo.Conference))), 1);
      ReleaseSessionObjects();
    }
  });
  EXPECT_EQ(exitCode, -1) << "the kit stopped on a missing or short board file";
  testing_support::ResetKit();
}

// The same count and seed must give identical bytes, so a generated file can be reproduced from
// two numbers; another seed must give a different file.
TEST(WriteSyntheticUsers, SameSeedSameFile) {
  ScratchDir dir;
  std::string error;
  ASSERT_TRUE(board::WriteSyntheticUsers(dir.file("A.DAT"), 5000, 7, &error)) << error;
  ASSERT_TRUE(board::WriteSyntheticUsers(dir.file("B.DAT"), 5000, 7, &error)) << error;
  ASSERT_TRUE(board::WriteSyntheticUsers(dir.file("C.DAT"), 5000, 8, &error)) << error;
  std::string a = dir.read("A.DAT");
  ASSERT_EQ(a.size(), 5000u * 1000);
  EXPECT_EQ(a, dir.read("B.DAT"));
  EXPECT_NE(a, dir.read("C.DAT"));
  int excluded = 0, zero = 0, named = 0;
  for (size_t i = 0; i < 5000; ++i) {
    std::string r = a.substr(i * 1000, 1000);
    // Adds 1 only if both the name and the town are longer than two characters, so a total of 5000
    // means that no record fell short.
    named += TextAt(r, 0).size() > 2 && TextAt(r, 31).size() > 2;
    excluded += r[403] != 0;
    zero += I32At(r, 259) == 0;
    ASSERT_GE(I32At(r, 259), 0);
  }
  EXPECT_EQ(named, 5000);
  EXPECT_GT(excluded, 0);
  // More than a tenth of the records must hold 0 at offset 259, and the loop has already ruled out
  // negative values there.
  EXPECT_GT(zero, 500);
}

}  // namespace
