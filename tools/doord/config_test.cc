/*
 * Tests the reading of the door server's configuration, from TOML text to a filled Config or an
 * error message. ParseConfig is given text in memory, mostly put together from the fragments
 * kListen and kDoor, which make an accepted file when joined; a faulty case leaves one out or adds
 * or swaps a section or key. LoadConfig is tested on a file in a scratch directory, because it
 * also looks at the file's mode. The shipped configurations and the README are read from the
 * source tree, so an edit to them can fail these tests.
 */
#include "tools/doord/config.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/testing.h"

namespace doord {
namespace {

// A file that cannot be opened comes back as an empty string, not as an error, so callers have to
// check for that themselves.
std::string Source(const std::string& relative) {
  std::ifstream in(std::string(MOLVAN_SOURCE_DIR) + "/" + relative);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The raw string starts with a newline, which counts as a line when an error names its line
// number.
constexpr char kDoor[] = R"(
[[door]]
name = "bulletin"
command = ["/usr/bin/bulletin", "-D", "{dropfile}"]
nodes = 4
directory = "/srv/doors/bulletin"
)";
constexpr char kListen[] = R"(
[[listen]]
kind = "rlogin"
port = 5513
)";

// An assertion that fails ends the whole test, so a fault in the first file leaves the second one
// unread; the trace tells which file it was.
TEST(ConfigTest, TheShippedConfigurationsRead) {
  for (const char* file : {"tools/doord/molvan-doord.toml", "tools/doord/default.toml"}) {
    SCOPED_TRACE(file);
    Config c;
    std::string error;
    ASSERT_TRUE(ParseConfig(Source(file), file, c, error)) << error;
    EXPECT_FALSE(c.doors.empty());
    EXPECT_FALSE(c.listeners.empty());
  }
}

TEST(ConfigTest, TheReadmeShowsTheWholeExample) {
  // The README's example is the shipped one, word for word.
  const std::string example = Source("tools/doord/molvan-doord.toml");
  // Searching for an empty string succeeds at position 0, so without this check an example that
  // could not be read would pass the test.
  ASSERT_FALSE(example.empty());
  EXPECT_NE(Source("README.md").find(example), std::string::npos);
}

// Pins the defaults: the values checked here that stand in neither fragment, such as the address,
// the minutes and the state directory, are filled in by the reader.
TEST(ConfigTest, WhatAMinimalFileMeans) {
  Config c;
  std::string error;
  ASSERT_TRUE(ParseConfig(std::string(kListen) + kDoor, "t.toml", c, error)) << error;
  ASSERT_EQ(c.listeners.size(), 1u);
  EXPECT_EQ(c.listeners[0].address, "127.0.0.1");  // loopback unless told
  EXPECT_EQ(c.listeners[0].kind, ListenKind::Rlogin);
  ASSERT_EQ(c.doors.size(), 1u);
  // Without a title of its own, a door takes its name as the title.
  EXPECT_EQ(c.doors[0].title, "bulletin");
  EXPECT_EQ(c.doors[0].firstNode, 1);
  EXPECT_EQ(c.doors[0].minutes, 60);
  EXPECT_EQ(c.state, "/var/lib/molvan-doord");
  EXPECT_EQ(c.limits.promptSeconds, 60);
  EXPECT_TRUE(c.boards.empty());
  // The lookup ignores case, and it returns a pointer to the entry in the Config itself, not to a
  // copy.
  EXPECT_EQ(c.FindDoor("BULLETIN"), &c.doors[0]);
}

TEST(ConfigTest, FaultsAreNamedWithTheirLine) {
  struct Case {
    const char* name;
    std::string text;
    const char* error;  // a part of the message
  } cases[] = {
      {"not TOML", "name = \n", "t.toml line 1:"},
      {"an unknown key", std::string(kListen) + kDoor + "colour = 3\n", "unknown key \"colour\""},
      {"a misspelt key in a door", std::string(kListen) + kDoor + "node = 4\n", "line 11: unknown key \"node\""},
      {"no listener", kDoor, "no [[listen]] section"},
      {"no door", kListen, "no [[door]] section"},
      {"a listener of no kind", std::string("[[listen]]\nkind = \"ssh\"\nport = 1\n") + kDoor, "\"rlogin\", \"telnet\" or \"web\""},
      {"a listener without a port", std::string("[[listen]]\nkind = \"telnet\"\n") + kDoor, "needs \"port\""},
      {"a port out of range", std::string("[[listen]]\nkind = \"telnet\"\nport = 70000\n") + kDoor, "0 to 65535"},
      {"a host name for an address", std::string("[[listen]]\nkind = \"telnet\"\naddress = \"localhost\"\nport = 1\n") + kDoor,
       "numeric address"},
      {"a listener for a door not there", std::string("[[listen]]\nkind = \"telnet\"\nport = 1\ndoor = \"lord\"\n") + kDoor,
       "no [[door]] section defines"},
      {"two listeners on one port", std::string(kListen) + kListen + kDoor, "two listeners"},
      {"a command as one string",
       std::string(kListen) + "[[door]]\nname = \"x\"\ncommand = \"/bin/x -D {dropfile}\"\nnodes = 1\ndirectory = \"/x\"\n",
       "as a list"},
      {"a relative program",
       std::string(kListen) + "[[door]]\nname = \"x\"\ncommand = [\"x\"]\nnodes = 1\ndirectory = \"/x\"\n",
       "absolute path"},
      {"an unknown placeholder",
       std::string(kListen) + "[[door]]\nname = \"x\"\ncommand = [\"/bin/x\", \"{user}\"]\nnodes = 1\ndirectory = \"/x\"\n",
       "no placeholder {user}"},
      {"nodes past 225",
       std::string(kListen) + "[[door]]\nname = \"x\"\ncommand = [\"/bin/x\"]\nnodes = 10\nfirst_node = 220\ndirectory = \"/x\"\n",
       "go past node 225"},
      {"no nodes", std::string(kListen) + "[[door]]\nname = \"x\"\ncommand = [\"/bin/x\"]\nnodes = 0\ndirectory = \"/x\"\n",
       "1 to 225"},
      {"a door name with a slash",
       std::string(kListen) + "[[door]]\nname = \"../x\"\ncommand = [\"/bin/x\"]\nnodes = 1\ndirectory = \"/x\"\n",
       "letters, digits"},
      {"two doors of one name", std::string(kListen) + kDoor + kDoor, "two doors are named bulletin"},
      {"two doors sharing a node of one directory",
       std::string(kListen) + kDoor + "[[door]]\nname = \"other\"\ncommand = [\"/bin/x\"]\nnodes = 2\nfirst_node = 4\n"
       "directory = \"/srv/doors/bulletin/\"\n",
       "share the directory /srv/doors/bulletin and node 4"},
      {"a board without addresses", std::string(kListen) + kDoor + "[[board]]\ntag = \"X\"\nallow = []\n",
       "lists no address"},
      {"a board with a bad network", std::string(kListen) + kDoor + "[[board]]\ntag = \"X\"\nallow = [\"10.0.0.0/33\"]\n",
       "prefix length"},
      {"a tag with a bracket", std::string(kListen) + kDoor + "[[board]]\ntag = \"[X]\"\nallow = [\"10.0.0.1\"]\n",
       "without spaces or brackets"},
      {"two boards of one tag",
       std::string(kListen) + kDoor + "[[board]]\ntag = \"X\"\nallow = [\"10.0.0.1\"]\n[[board]]\ntag = \"x\"\nallow = [\"10.0.0.2\"]\n",
       "two boards with the tag x"},
      {"a relative state directory", std::string("state = \"var\"\n") + kListen + kDoor, "absolute path"},
      {"limits out of range", std::string("[limits]\nper_second = 0\n") + kListen + kDoor, "1 to 100000"},
      {"a door as a table", std::string(kListen) + "[door]\nname = \"x\"\n", "[[door]]"},
  };
  // A fresh Config and error for each row keep one row's result from reaching the next, and the
  // checks do not stop the loop, so one run shows every row that fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Config out;
    std::string error;
    EXPECT_FALSE(ParseConfig(c.text, "t.toml", out, error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
    // The search may match at position 0 only, so this asks that the message begin with the file's
    // name.
    EXPECT_EQ(error.rfind("t.toml", 0), 0u) << error;
  }
}

TEST(ConfigTest, AFileWithPasswordsIsNotForEveryone) {
  testing_support::ScratchDir dir;
  const std::string path = dir.file("doord.toml");
  {
    // The inner block closes the stream, which writes its buffer out before the file is loaded.
    std::ofstream out(path);
    out << kListen << kDoor << "[[board]]\ntag = \"X\"\nallow = [\"10.0.0.1\"]\npassword = \"secret\"\n";
  }
  Config c;
  std::string error;
  // The mode is set outright, so the result does not depend on the umask of whoever runs the test.
  chmod(path.c_str(), 0644);
  EXPECT_FALSE(LoadConfig(path, c, error));
  EXPECT_NE(error.find("chmod o-r"), std::string::npos) << error;
  // The refusal must not repeat the password, as error messages tend to end up in logs and on
  // terminals.
  EXPECT_EQ(error.find("secret"), std::string::npos) << error;
  // Reading by the group is allowed; between 0644 and 0640 only the read bit for others differs.
  chmod(path.c_str(), 0640);
  EXPECT_TRUE(LoadConfig(path, c, error)) << error;
  EXPECT_TRUE(c.hasPasswords);
  EXPECT_FALSE(LoadConfig(dir.file("missing.toml"), c, error));
  EXPECT_NE(error.find("missing.toml"), std::string::npos);
}

}  // namespace
}  // namespace doord
