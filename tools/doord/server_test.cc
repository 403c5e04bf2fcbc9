// molvan-doord as boards and guests meet it: the rlogin handshake in all
// its forms, telnet guests, the menu, nodes under many callers at once and
// after crashes (of a door, and of the server), and the limits.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <memory>
#include <set>

#include "tools/doord/doord_fixture.h"

namespace doord {
namespace {

using namespace std::string_literals;
using namespace testing;

// The four boards tell the cases apart: HARB needs a password, NOPW none, and the last has no tag,
// so it takes plain names. NOPW's /30 covers four loopback addresses, so a caller from the second
// one still belongs to it but not to the local board. AWAY allows an address that no test dials
// from.
constexpr char kBoards[] = R"(
[[board]]
tag = "HARB"
name = "Harbour Lights"
allow = ["127.0.0.1"]
password = "sesame"

[[board]]
tag = "NOPW"
allow = ["127.0.0.0/30"]

[[board]]
tag = "AWAY"
allow = ["192.0.2.1"]

[[board]]
name = "Local board"
allow = ["127.0.0.1"]
)";

class DoordTest : public ::testing::Test {
 protected:
  DoordTest() : server_(dir_) {}
  // Declared before server_, which is built from it, and so destroyed after it.
  testing_support::ScratchDir dir_;
  DoordProcess server_;
};

// node picks the course of a case: above 0 a door must start on that node, and 0 means that the
// caller is turned away and hung up on. reply and logged are looked for anywhere in the text.
struct HandshakeCase {
  const char* name;
  std::string bytes;
  const char* from;
  const char* reply;  // a part of what the caller gets; "" for nothing
  int node;           // the test door's node, 0 for none
  const char* logged; // a part of the log
};

// One server goes through all the cases in turn, so each has to end with its door or its
// connection finished before the next begins.
TEST_F(DoordTest, RloginHandshakeInAllItsForms) {
  // Nodes 1 to 20 belong to test and 21 and 22 to other, so the node number alone shows which door
  // was opened.
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", 20) +
                    server_.TestDoor("other", 2, 21));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  const std::string tooLong(200, 'x');
  const HandshakeCase cases[] = {
      {"tag and password", "\0sesame\0[HARB]Ann Lee\0xtrn=test/38400\0"s, "127.0.0.1",
       "name Ann Lee board Harbour Lights", 1, "[HARB] \"Ann Lee\""},
      {"wrong password", "\0sesam\0[HARB]Ann\0xtrn=test\0"s, "127.0.0.1", "\r\nWrong password for this door server.",
       0, "wrong password for board [HARB]"},
      {"empty password", "\0\0[HARB]Ann\0xtrn=test\0"s, "127.0.0.1", "Wrong password", 0, "wrong password"},
      {"a longer password", "\0sesame!\0[HARB]Ann\0xtrn=test\0"s, "127.0.0.1", "Wrong password", 0, "wrong password"},
      {"a board without a password", "\0root\0[NOPW]Bo\0xtrn=test\0"s, "127.0.0.1", "name Bo board NOPW", 1,
       "[NOPW] \"Bo\""},
      {"a tag in another case", "\0\0[nopw]Cy\0xtrn=test\0"s, "127.0.0.2", "name Cy", 1, "[nopw] \"Cy\""},
      {"a plain name from the local board", "\0\0Di\0xtrn=test\0"s, "127.0.0.1", "name Di board Local board", 1,
       "rlogin \"Di\""},
      {"a plain name from elsewhere", "\0\0Di\0xtrn=test\0"s, "127.0.0.2", "takes no callers from your board", 0,
       "no tag, and no board without a tag connects from 127.0.0.2"},
      {"an unknown tag", "\0\0[NONE]Ed\0xtrn=test\0"s, "127.0.0.1", "takes no callers from your board", 0,
       "tag [NONE] is no board's"},
      {"a board's tag from another address", "\0\0[AWAY]Ed\0xtrn=test\0"s, "127.0.0.1",
       "takes no callers from your board", 0, "tag [AWAY] is no board's that connects from 127.0.0.1"},
      {"an empty tag", "\0\0[]Ed\0xtrn=test\0"s, "127.0.0.1", "cannot read the name", 0, "the tag is empty"},
      {"a tag without its bracket", "\0\0[NOPWEd\0xtrn=test\0"s, "127.0.0.1", "cannot read the name", 0,
       "no closing"},
      {"a tag with a blank", "\0\0[NO PW]Ed\0xtrn=test\0"s, "127.0.0.1", "cannot read the name", 0, "a blank"},
      {"no name after the tag", "\0\0[NOPW]\0xtrn=test\0"s, "127.0.0.1", "Your board sent no name", 0, "no name"},
      {"a name of controls only", "\0\0[NOPW]\x01\x1b\x7f\0xtrn=test\0"s, "127.0.0.1", "sent no name", 0, "no name"},
      {"every string empty", "\0\0\0\0"s, "127.0.0.1", "sent no name", 0, "no name in the server user"},
      {"controls and UTF-8 in the name", "\0\0[NOPW]Jos\xC3\xA9\r\n\x1b[2J\0xtrn=test\0"s, "127.0.0.1",
       "name Jos\x82[2J board", 1, "\"Jos\xC3\xA9[2J\""},
      {"a client user too long", "\0"s + tooLong + "\0[NOPW]Ed\0xtrn=test\0"s, "127.0.0.1", "no rlogin handshake", 0,
       "the client user is longer than 128 bytes"},
      {"a server user too long", "\0\0[NOPW]"s + tooLong + "\0xtrn=test\0"s, "127.0.0.1", "no rlogin handshake", 0,
       "the server user is longer"},
      {"a terminal too long", "\0\0[NOPW]Ed\0"s + tooLong + "\0"s, "127.0.0.1", "no rlogin handshake", 0,
       "the terminal type is longer"},
      {"no first zero byte", "\xFF\xFB\x18\xFF\xFB\x1F"s, "127.0.0.1", "This is an rlogin port", 0,
       "does not begin with a zero byte"},
      {"the door by its name in any case", "\0\0[NOPW]Fi\0XTRN=TEST/115200\0"s, "127.0.0.1", "name Fi", 1,
       "start test node"},
      {"another door", "\0\0[NOPW]Gus\0xtrn=other\0"s, "127.0.0.1", "testdoor node 21 name Gus", 21,
       "start other node 21"},
      {"a door that is not here", "\0\0[NOPW]Hal\0xtrn=lord\0"s, "127.0.0.1", "There is no door \"lord\"", 0,
       "asked for the door \"lord\""},
  };
  for (const HandshakeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Marks where this case's log begins, so a line of an earlier case cannot satisfy it.
    const size_t logFrom = server_.Log().size();
    Dialer caller(server_.Port(), c.from);
    ASSERT_TRUE(caller.Connected());
    caller.Send(c.bytes);
    if (c.node) {
      ASSERT_TRUE(caller.WaitFor("\r\n")) << caller.Got();
      EXPECT_EQ(caller.Got()[0], '\0');  // the handshake's answer first
      EXPECT_NE(caller.Got().find(c.reply), std::string::npos) << caller.Got();
      EXPECT_EQ(NodeOf(caller.Got()), c.node) << caller.Got();
      caller.Send("q");
    } else {
      EXPECT_TRUE(caller.WaitForHangUp()) << caller.Got();
      EXPECT_NE(caller.Got().find(c.reply), std::string::npos) << caller.Got();
      EXPECT_EQ(caller.Got().find("testdoor"), std::string::npos);
    }
    // Waits for end or gone as well as the expected text. The server releases the node before it
    // logs the end, so the next case can count on node 1 again.
    EXPECT_TRUE(Eventually([&] {
      const std::string log = server_.Log().substr(logFrom);
      return log.find(c.logged) != std::string::npos &&
             (c.node ? log.find(" end ") != std::string::npos : log.find(" gone: ") != std::string::npos);
    })) << server_.Log().substr(logFrom);
  }
  // Nothing in the log ever shows a password.
  EXPECT_EQ(server_.Log().find("sesame"), std::string::npos);
}

// The client user is empty and the server user has no closing zero when the stream ends: the parse
// stays incomplete, so there is no answer, not even the zero byte.
TEST_F(DoordTest, RloginStringMissingItsZeroByte) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", 2));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  Dialer caller(server_.Port());
  caller.Send("\0\0[NOPW]Ann"s);
  // Closes only the sending half; the caller could still receive, which gives the empty Got below
  // its meaning.
  caller.ShutWrite();
  EXPECT_TRUE(caller.WaitForHangUp());
  EXPECT_EQ(caller.Got(), "");
  EXPECT_TRUE(server_.LogHas("hung up in the rlogin handshake (a string without its zero byte)"));
}

TEST_F(DoordTest, DropFilesForTheCallerAloneAndGoneAfter) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards +
                    server_.TestDoor("test", 2, 1, "minutes = 25\nenv = { TESTDOOR_VAR = \"set\" }\n"));
  // A variable with the server's prefix, set here so that the check below can show it is kept from
  // the door.
  ASSERT_TRUE(server_.Start({{"MOLVAN_COM1", "listen:127.0.0.1:1"}})) << server_.Log();
  Dialer caller(server_.Port());
  caller.Send("\0\0[NOPW]Ann\0xtrn=test\0"s);
  ASSERT_TRUE(caller.WaitFor("args 1\r\n")) << caller.Got();
  EXPECT_NE(caller.Got().find("minutes 25"), std::string::npos);
  const std::string node = server_.State() + "/test/node1";
  const std::string door32 = ReadWhole(node + "/DOOR32.SYS");
  // The second line is the descriptor of the caller's line, 3. The terminal xtrn=test names no
  // speed, and 115200 is written then; NOPW has no name of its own, so its tag serves. 25 is the
  // door's minutes.
  EXPECT_EQ(door32, "2\r\n3\r\n115200\r\nNOPW\r\n1\r\nAnn\r\nAnn\r\n10\r\n25\r\n1\r\n1\r\n");
  struct stat st{};
  ASSERT_EQ(stat((node + "/DOOR.SYS").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  // The door's directory, its own environment (the server's MOLVAN_
  // variables are not the door's), and nothing of the server's but its
  // line and its lock.
  caller.Send("w");
  ASSERT_TRUE(caller.WaitFor(" fds ")) << caller.Got();
  ASSERT_TRUE(caller.WaitFor("\r\n", 2000));
  // The word set comes from the door's env table, and the dash says that MOLVAN_COM1 is missing.
  // Of the descriptors, 0 to 2 are the standard ones and 3 is the line, which leaves 4 for the
  // lock.
  EXPECT_NE(caller.Got().find("cwd " + server_.Data() + " var set molvan - fds 0 1 2 3 4\r\n"), std::string::npos)
      << caller.Got();
  caller.Send("q");
  ASSERT_TRUE(caller.WaitForHangUp());
  ASSERT_TRUE(server_.LogHas("#1 end test node 1 for \"Ann\": exit code 0"));
  // Polled, because the launcher empties the directory on its own thread and may do so after the
  // end is logged.
  EXPECT_TRUE(Eventually([&] { return std::filesystem::is_empty(node); }));
  // What the door said is kept for the sysop beside the node.
  EXPECT_NE(ReadWhole(server_.State() + "/test/node1.out").find("testdoor: started on node 1"), std::string::npos);
}

TEST_F(DoordTest, TelnetGuestNameMenuAndDoor) {
  // Two doors and no door set for the listener, so a guest has to pass the menu.
  server_.Configure("[[listen]]\nkind = \"telnet\"\nport = 0\n"s + server_.TestDoor("test", 2) +
                    server_.TestDoor("other", 2, 3) + "title = \"The other door\"\n");
  ASSERT_TRUE(server_.Start()) << server_.Log();
  {
    Dialer guest(server_.Port());
    ASSERT_TRUE(guest.WaitFor("Your name: "));
    // A client's early negotiation is passed over; a line comes whole.
    guest.Send("\xFF\xFB\x1F\xFF\xFB\x18"s + "Bob Smith\r\n");
    ASSERT_TRUE(guest.WaitFor("Your choice: ")) << guest.Got();
    EXPECT_NE(guest.Got().find("  1  test"), std::string::npos) << guest.Got();
    EXPECT_NE(guest.Got().find("  2  The other door"), std::string::npos) << guest.Got();
    EXPECT_NE(guest.Got().find("2 of 2 free"), std::string::npos);
    guest.Send("9\r\n");
    ASSERT_TRUE(guest.WaitFor("There is no such door. Your choice: "));
    guest.Send("2\r\n");
    // Choice 2 is the second door configured, whose nodes begin at 3.
    ASSERT_TRUE(guest.WaitFor("testdoor node 3 name Bob Smith board molvan-doord")) << guest.Got();
    // The door's line code is told at once that the caller speaks telnet.
    EXPECT_NE(guest.Got().find("\xFF\xFD\x06testdoor"), std::string::npos);
    guest.Send("q");
    EXPECT_TRUE(guest.WaitForHangUp());
  }
  {
    // A key at a time (no local echo): the prompt echoes.
    Dialer guest(server_.Port());
    ASSERT_TRUE(guest.WaitFor("Your name: "));
    // The DEL takes back the x, so the name is Cy; the pauses keep the keys from arriving as one
    // line.
    for (const char* key : {"C", "y", "x", "\x7f", "\r"}) {
      guest.Send(key);
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
    }
    ASSERT_TRUE(guest.WaitFor("Your choice: ")) << guest.Got();
    // Backspace, blank, backspace wipes the x from the guest's screen.
    EXPECT_NE(guest.Got().find("Your name: Cyx\b \b\r\n"), std::string::npos) << guest.Got();
    guest.Send("q");
    ASSERT_TRUE(guest.WaitFor("Goodbye."));
    EXPECT_TRUE(guest.WaitForHangUp());
  }
  EXPECT_TRUE(server_.LogHas("#1 guest \"Bob Smith\""));
  EXPECT_TRUE(server_.LogHas("#2 gone: left at the menu"));
}

// Three guests run against a limit of 2 s: one never types, one types for a while and stops, one
// falls silent at the menu.
TEST_F(DoordTest, SilenceAtTheNamePromptAndTheMenuDrops) {
  server_.Configure("[limits]\nprompt_seconds = 2\n[[listen]]\nkind = \"telnet\"\nport = 0\n"s +
                    server_.TestDoor("test", 2) + server_.TestDoor("other", 2, 3));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  Dialer silent(server_.Port()), typing(server_.Port()), menu(server_.Port());
  ASSERT_TRUE(silent.WaitFor("Your name: "));
  ASSERT_TRUE(typing.WaitFor("Your name: "));
  ASSERT_TRUE(menu.WaitFor("Your name: "));
  menu.Send("Dee\r\n");
  ASSERT_TRUE(menu.WaitFor("Your choice: "));
  // Typing keeps a caller in; silence after it does not.
  for (int i = 0; i < 3; ++i) {
    // Keys go out at about 0, 1 and 2 s, each within the limit of the one before, so this guest is
    // due to be dropped at about 4 s.
    typing.Send("a");
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  const auto start = Clock::now();
  EXPECT_TRUE(silent.WaitForHangUp(5000));
  EXPECT_NE(silent.Got().find("Nothing typed for 2 seconds; goodbye."), std::string::npos) << silent.Got();
  // About 3 s in: past the 2 s that dropped the silent guest, yet only 1 s after the last key.
  EXPECT_FALSE(typing.HungUp());
  EXPECT_TRUE(typing.WaitForHangUp(5000));
  EXPECT_TRUE(menu.WaitForHangUp(5000));
  EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
  // Ids follow the order of connecting: silent is 1, typing 2, menu 3.
  EXPECT_TRUE(server_.LogHas("#1 gone: silent at the name prompt for 2 s"));
  EXPECT_TRUE(server_.LogHas("#3 gone: silent at the menu for 2 s"));
}

TEST_F(DoordTest, ManyCallersAtOnceGetNodesOfTheirOwn) {
  // The 5 nodes are numbered 3 to 7. The dialers stay open while the answers are gathered, so no
  // node is freed in between and exactly 35 of the 40 must be turned away.
  constexpr int kNodes = 5, kCallers = 40;
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", kNodes, 3));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  std::vector<std::unique_ptr<Dialer>> callers;
  // All connect before any sends, so that the handshakes reach the server close together.
  for (int i = 0; i < kCallers; ++i) callers.push_back(std::make_unique<Dialer>(server_.Port()));
  for (int i = 0; i < kCallers; ++i)
    callers[size_t(i)]->Send("\0\0[NOPW]Caller "s + std::to_string(i) + "\0xtrn=test\0"s);
  std::set<int> nodes;
  int busy = 0;
  for (auto& c : callers) {
    ASSERT_TRUE(Eventually([&] {
      c->ReadSome(10);
      return NodeOf(c->Got()) != 0 || c->HungUp();
    })) << c->Got();
    if (const int n = NodeOf(c->Got())) {
      EXPECT_TRUE(nodes.insert(n).second) << "node " << n << " given twice";
      EXPECT_GE(n, 3);
      EXPECT_LE(n, 3 + kNodes - 1);
    } else {
      EXPECT_NE(c->Got().find("All 5 nodes of test are busy; please call again later."), std::string::npos)
          << c->Got();
      ++busy;
    }
  }
  EXPECT_EQ(int(nodes.size()), kNodes);
  EXPECT_EQ(busy, kCallers - kNodes);
  // Each caller is in a door of their own: the door answers that caller.
  for (auto& c : callers)
    if (NodeOf(c->Got())) c->Send("Z");
  for (auto& c : callers) {
    if (NodeOf(c->Got())) {
      EXPECT_TRUE(c->WaitFor("Z")) << c->Got();
    }
  }
  for (auto& c : callers) c->Close();
  EXPECT_TRUE(Eventually([&] {
    const std::string log = server_.Log();
    size_t ends = 0;
    // Counts the end lines by starting each search one past the last find; five have to appear
    // before nodes are asked for again.
    for (size_t at = log.find(" end test node"); at != std::string::npos; at = log.find(" end test node", at + 1))
      ++ends;
    return ends == size_t(kNodes);
  }));
  // All free again.
  std::vector<std::unique_ptr<Dialer>> again;
  std::set<int> second;
  for (int i = 0; i < kNodes; ++i) {
    again.push_back(std::make_unique<Dialer>(server_.Port()));
    again.back()->Send("\0\0[NOPW]Later\0xtrn=test\0"s);
  }
  for (auto& c : again) {
    ASSERT_TRUE(c->WaitFor("args")) << c->Got();
    second.insert(NodeOf(c->Got()));
  }
  // Five callers on five nodes must bring back the same set; one node lost would leave a caller
  // without a door.
  EXPECT_EQ(second, nodes);
}

// The door has a single node, so every later caller doubles as the check that the one before gave
// it back.
TEST_F(DoordTest, ADoorThatCrashesOrFailsFreesItsNode) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", 1));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Ann\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args"));
    c.Send("k");  // killed
    EXPECT_TRUE(c.WaitForHangUp());
  }
  // Waiting for this line also orders the test: the node is released before it is written.
  EXPECT_TRUE(server_.LogHas("#1 end test node 1 for \"Ann\": killed by signal 9"));
  {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Bea\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args")) << c.Got();
    EXPECT_EQ(NodeOf(c.Got()), 1);
    EXPECT_NE(c.Got().find("name Bea"), std::string::npos);
    c.Send("e");  // exit code 3
    EXPECT_TRUE(c.WaitForHangUp());
  }
  EXPECT_TRUE(server_.LogHas("#2 end test node 1 for \"Bea\": exit code 3"));
  // The door's own output, copied to the log because the exit code was not 0.
  EXPECT_TRUE(server_.LogHas("#2 test node 1 said: testdoor: asked to fail"));
  {
    // A door that leaves a process of its own behind: its process group
    // ends with it, and with it the caller's line.
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Cy\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args")) << c.Got();
    c.Send("f");
    EXPECT_TRUE(c.WaitForHangUp());
  }
  EXPECT_TRUE(server_.LogHas("#3 end test node 1 for \"Cy\": exit code 0"));
  Dialer d(server_.Port());
  d.Send("\0\0[NOPW]Di\0xtrn=test\0"s);
  ASSERT_TRUE(d.WaitFor("args")) << d.Got() << server_.Log();
  EXPECT_EQ(NodeOf(d.Got()), 1);
  d.Send("q");
  EXPECT_TRUE(d.WaitForHangUp());
}

TEST_F(DoordTest, ANodeHeldByWhatADoorLeftIsNotGivenAway) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", 2));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Ann\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args"));
    // The child is outside the door's process group, so the kill in Ended misses it; the line is
    // closed all the same, as the next check shows.
    c.Send("d");  // a child in a session of its own keeps the node's lock for 3 s
    EXPECT_TRUE(c.WaitForHangUp());
  }
  // Appears once Settle has tried for half a second: 25 waits of 20 ms.
  ASSERT_TRUE(server_.LogHas("test node 1 stays out of use"));
  {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Bea\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args")) << c.Got();
    EXPECT_EQ(NodeOf(c.Got()), 2);
    c.Send("q");
  }
  // The lock goes after about 3 s and Recheck looks every 2 s, starting half a second in, so the
  // line is due at about 4.5 s, well within the 10 s allowed.
  EXPECT_TRUE(server_.LogHas("test node 1 is free again", 10000));
  Dialer c(server_.Port());
  c.Send("\0\0[NOPW]Cy\0xtrn=test\0"s);
  ASSERT_TRUE(c.WaitFor("args")) << c.Got();
  EXPECT_EQ(NodeOf(c.Got()), 1);
}

// The node locks live on in the doors' own descriptors, so the restarted server learns from them
// which nodes are in use.
TEST_F(DoordTest, AfterTheServerCrashesItsDoorsKeepTheirNodes) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards + server_.TestDoor("test", 3));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  Dialer a(server_.Port()), b(server_.Port());
  a.Send("\0\0[NOPW]Ann\0xtrn=test\0"s);
  ASSERT_TRUE(a.WaitFor("args"));
  b.Send("\0\0[NOPW]Bea\0xtrn=test\0"s);
  ASSERT_TRUE(b.WaitFor("args"));
  const int nodeA = NodeOf(a.Got()), nodeB = NodeOf(b.Got());
  // SIGKILL leaves the server no chance to run Stop or to tidy up.
  server_.Kill(SIGKILL);
  // The doors go on without the server.
  a.Send("X");
  EXPECT_TRUE(a.WaitFor("X"));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  EXPECT_TRUE(server_.LogHas("test node " + std::to_string(nodeA) + " is still in use"));
  EXPECT_TRUE(server_.LogHas("test node " + std::to_string(nodeB) + " is still in use"));
  {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Cy\0xtrn=test\0"s);
    ASSERT_TRUE(c.WaitFor("args")) << c.Got();
    // The three numbers add up to 6, so taking off the two held ones leaves the third: with 1 and
    // 2 held it is 3.
    EXPECT_EQ(NodeOf(c.Got()), 6 - nodeA - nodeB);
    Dialer d(server_.Port());
    d.Send("\0\0[NOPW]Di\0xtrn=test\0"s);
    EXPECT_TRUE(d.WaitForHangUp());
    EXPECT_NE(d.Got().find("All 3 nodes of test are busy"), std::string::npos);
    c.Send("q");
  }
  a.Send("q");
  EXPECT_TRUE(a.WaitForHangUp());
  // This server never started that door and gets no end event for it; the periodic Recheck finds
  // the lock gone.
  EXPECT_TRUE(server_.LogHas("test node " + std::to_string(nodeA) + " is free again"));
  // Checked without waiting, so the directory has to be emptied before the line above is logged.
  EXPECT_TRUE(std::filesystem::is_empty(server_.State() + "/test/node" + std::to_string(nodeA)));
  Dialer e(server_.Port());
  e.Send("\0\0[NOPW]Eve\0xtrn=test\0"s);
  ASSERT_TRUE(e.WaitFor("args")) << e.Got();
  EXPECT_NE(NodeOf(e.Got()), nodeB);
}

// The configuration is shared, and with it the state directory that the first server has in use.
TEST_F(DoordTest, ASecondServerOnTheSameStateIsRefused) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + server_.TestDoor("test", 1));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  const std::string program = Bin("molvan-doord");
  const std::string cmd = program + " --config " + server_.ConfigPath() + " 2>&1";
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char buf[512] = {};
  // Reads until the program's output ends or 511 bytes are in, and the last byte of buf stays
  // zero.
  const size_t n = fread(buf, 1, sizeof buf - 1, p);
  EXPECT_NE(pclose(p), 0);
  EXPECT_NE(std::string(buf, n).find("another molvan-doord runs on the state directory"), std::string::npos)
      << std::string(buf, n);
}

TEST_F(DoordTest, LimitsHoldForStrangersAndBoards) {
  // Port(0) is the telnet listener and Port(1) the rlogin one, in the order given here. per_second
  // is set high so that only the other two limits come into play.
  server_.Configure(
      "[limits]\nconnections = 6\nper_address = 2\nper_second = 100\n"
      "[[listen]]\nkind = \"telnet\"\nport = 0\n[[listen]]\nkind = \"rlogin\"\nport = 0\n"s +
      kBoards + server_.TestDoor("test", 10));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  // Strangers: two at once from one address.
  Dialer s1(server_.Port(0), "127.0.0.9"), s2(server_.Port(0), "127.0.0.9"), s3(server_.Port(0), "127.0.0.9");
  EXPECT_TRUE(s1.WaitFor("Your name: "));
  EXPECT_TRUE(s2.WaitFor("Your name: "));
  EXPECT_TRUE(s3.WaitForHangUp());
  EXPECT_NE(s3.Got().find("Too many connections from your address"), std::string::npos) << s3.Got();
  // A board's address is held to the total only: 4 more fill it, in doors
  // or not.
  std::vector<std::unique_ptr<Dialer>> board;
  // Four from one address, twice per_address, and together with the two strangers exactly the
  // total of 6.
  for (int i = 0; i < 4; ++i) {
    board.push_back(std::make_unique<Dialer>(server_.Port(1)));
    board.back()->Send("\0\0[NOPW]B"s + std::to_string(i) + "\0xtrn=test\0"s);
    ASSERT_TRUE(board.back()->WaitFor("args")) << board.back()->Got();
  }
  Dialer full(server_.Port(1));
  full.Send("\0\0[NOPW]Late\0xtrn=test\0"s);
  EXPECT_TRUE(full.WaitForHangUp());
  EXPECT_NE(full.Got().find("The door server is full"), std::string::npos) << full.Got();
  // Even a refused rlogin caller gets the zero byte ahead of the text.
  EXPECT_EQ(full.Got()[0], '\0');
  // One leaves its door: room for one more.
  board[0]->Send("q");
  EXPECT_TRUE(board[0]->WaitForHangUp());
  EXPECT_TRUE(server_.LogHas("end test node"));
  EXPECT_TRUE(Eventually([&] {
    Dialer again(server_.Port(1));
    again.Send("\0\0[NOPW]Again\0xtrn=test\0"s);
    return again.WaitFor("args", 2000);
  }));
  EXPECT_TRUE(server_.LogHas("refused telnet from 127.0.0.9 port"));
}

TEST_F(DoordTest, AFloodIsRefusedWhileCallersInDoorsGoOn) {
  // The flood's address is no board's, so both limits of 5 apply to it, while a board's caller
  // sits in a door throughout.
  server_.Configure("[limits]\nconnections = 50\nper_address = 5\nper_second = 5\n"
                    "[[listen]]\nkind = \"telnet\"\nport = 0\n[[listen]]\nkind = \"rlogin\"\nport = 0\n"s +
                    kBoards + server_.TestDoor("test", 2));
  ASSERT_TRUE(server_.Start()) << server_.Log();
  Dialer inDoor(server_.Port(1));
  inDoor.Send("\0\0[NOPW]Ann\0xtrn=test\0"s);
  ASSERT_TRUE(inDoor.WaitFor("args"));
  std::atomic<bool> flooding{true};
  std::atomic<int> refused{0}, dialled{0};
  std::vector<std::thread> flood;
  for (int t = 0; t < 4; ++t) {
    flood.emplace_back([&] {
      while (flooding) {
        Dialer d(server_.Port(0), "127.0.0.7");
        ++dialled;
        // Counted as refused only when the server hung up within 200 ms and said to call again; a
        // connection let in is dropped at the end of the round.
        if (d.WaitForHangUp(200) && d.Got().find("please call again") != std::string::npos) ++refused;
      }
    });
  }
  // The caller in a door is answered as ever while it lasts.
  bool answered = true;
  // No ASSERT in here: leaving the test with threads not yet joined would terminate the program,
  // so answered carries the result past the join.
  for (int i = 0; i < 26 && answered; ++i) {
    const auto sent = Clock::now();
    inDoor.Send(std::string(1, char('A' + i)));
    // Waits for the whole run of letters so far, as ABC on the third round, so a lost or swapped
    // byte shows.
    answered = inDoor.WaitFor("args 1\r\n" + std::string("ABCDEFGHIJKLMNOPQRSTUVWXYZ").substr(0, size_t(i + 1)), 2000);
    EXPECT_LT(Clock::now() - sent, std::chrono::seconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  flooding = false;
  for (std::thread& t : flood) t.join();
  EXPECT_TRUE(answered) << inDoor.Got();
  EXPECT_GT(refused.load(), dialled.load() / 2) << refused << " of " << dialled;
  // Needs refusals for longer than the one second that LogRefusal keeps quiet; the 26 pauses of 50
  // ms alone make 1.3 s.
  EXPECT_TRUE(server_.LogHas("more refused before it"));
  inDoor.Send("q");
  EXPECT_TRUE(inDoor.WaitForHangUp());
}

// With one node the second round is the real check: had the first failure kept it, the caller
// would hear that all nodes are busy.
TEST_F(DoordTest, ADoorThatCannotStartIsLoggedAndItsNodeFreed) {
  server_.Configure("[[listen]]\nkind = \"rlogin\"\nport = 0\n"s + kBoards +
                    "[[door]]\nname = \"gone\"\ncommand = [\"/nonexistent/door\", \"{dropfile}\"]\nnodes = 1\n"
                    "directory = \"" + server_.Data() + "\"\n");
  ASSERT_TRUE(server_.Start()) << server_.Log();
  for (int i = 0; i < 2; ++i) {
    Dialer c(server_.Port());
    c.Send("\0\0[NOPW]Ann\0xtrn=gone\0"s);
    EXPECT_TRUE(c.WaitForHangUp());
    EXPECT_NE(c.Got().find("The door could not start; the sysop has been told."), std::string::npos) << c.Got();
  }
  // Here gone is the door's name, not the word logged for a caller who leaves.
  EXPECT_TRUE(server_.LogHas("#2 gone node 1 could not start: /nonexistent/door: No such file or directory"));
}

}  // namespace
}  // namespace doord
