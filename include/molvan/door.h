// molvan/door.h: writing a door on the MOLVAN door kit.
//
// A door is a program that a bulletin board starts for a caller on one of
// its nodes. The kit carries the session: it finds the board and the
// caller, talks to the caller's line, mirrors everything on the sysop's
// screen, gives the sysop a status line and the function keys (chat, hang
// up, more time, ...), watches the caller's time, the carrier and
// inactivity, and ends the session with the board's exit codes. Your door
// says what it has to say and asks what it has to ask, with the calls of
// this header:
//
//   #include "molvan/door.h"
//
//   using namespace molvan;
//
//   int main(int argc, char** argv) {
//     DoorStart(argc, argv);
//     PrintLine("@X0EHello {}!@X07", GetCaller().alias);
//     if (AskYesNo("Shall we play?", true)) PrintLine("Off we go.");
//     DoorEnd();
//   }
//
// The calls, by group:
//
//   start and end  DoorStart(argc, argv)       first thing in main: the session starts
//                  DoorEnd()                   the normal end: the caller goes back to the board
//                  HangUp(reason)              ends the session and drops the caller's line
//                  OnEnd(hook)                 your function, run on every end with the reason
//                  Argument(i)                 your own command-line argument i (from 1)
//   output         Print(text)                 text with colour codes and @-macros
//                  PrintLine(text)             the same, then a line end
//                  Print(format, args...)      {fmt} formatting; the arguments show as text
//                  PrintLine(format, args...)  the same, then a line end
//                  Markup(text)                an argument that is markup after all
//                  ShowFile(name)              a display file (.PCB, .ANS or .ASC)
//   prompts        Pause()                     "press a key", in the board's words
//                  AskYesNo(question, yes)     Y or N; Enter gives the default
//                  AskKey(prompt, keys)        one of the keys listed: a hot-key menu
//                  AskLine(prompt, length)     a line of text; with LineOptions a default, a mask,
//                                              the characters allowed
//                  AskNumber(prompt, lo, hi)   a whole number from lo to hi
//   the caller     GetCaller()                 name, alias, location, node, time left, terminal
//   paging         Paging(on)                  stop at the end of each of the caller's pages
//                  StopRequested()             the caller said N at a page end: end your list
//                  MarkUserSession()           a caller's session: its end is logged, Alt-L works
//   data           DataDirectory()             where the door keeps its own files
//                  DataFile(name)              the path of one of them
//                  NamedLock lock(name)        one node at a time in a shared file
//   other nodes    NodesInDoor()               the other nodes in this door, and their callers
//                  SendToNode(node, text)      a line for another node, shown at its next prompt
//
// Text. Every text you pass is UTF-8: literals, std::string and
// std::string_view. The kit sends the board's code page 437 on (and the
// line turns it into UTF-8 again for a caller whose terminal speaks it), so
// box-drawing characters, accented letters and the PC's other characters
// show on every terminal; a character that code page 437 lacks shows as "?".
// What you get back (typed lines, the caller's name) is UTF-8 too.
//
// Markup. Print, PrintLine and the prompts' texts carry the board's markup:
// "@X" with a background and a foreground colour, each a PC colour 0 to F
// ("@X0E" yellow on black, "@X1F" white on blue, "@X07" the usual grey), a
// screen clear "@CLS@", and @-macros such as "@USERNAME@", "@TIMELEFT@"
// (minutes), "@BOARDNAME@", with a width ("@USERNAME:A20@"). A caller
// without ANSI gets the text without the colours. "\n" ends a line.
//
// Formatting. With arguments, the text is a {fmt} format string, checked
// when the door is compiled: PrintLine("{:<20} {:>5}", name, score). Each
// argument shows exactly as it is, never as markup, so a caller who calls
// himself "@HANGUP@" stays a name on every screen; its control characters
// show as "?". Markup(text) as an argument is markup.
//
// The session runs itself while the door waits for the caller: the
// sysop's keys act (F1 to F3 chat, Alt-H hangs up, Alt-X sends the caller
// back, PgUp and PgDn give and take time), and a lost carrier, the caller's
// time limit, five minutes without a key or the host's stop signal end it.
// Such an end runs your OnEnd hook and never comes back to your code.
//
// A door includes this header or molvan/kit.h (the kit's whole API), not
// both.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace molvan {

namespace door_detail {
template <class... T>
struct FormatStringOf;
}

// --- Start and end ---------------------------------------------------------

// The first thing in main. It takes the command line, starts the node's
// console (the sysop's screen and keys: the terminal, or headless with a
// socket that molvan-console attaches to) and the session. A MOLVAN board
// starts a door as `door NODE [your arguments]` with MOLVAN naming its home;
// any other board names its DOOR32.SYS, DOOR.SYS or DORINFO1.DEF with
// `-D PATH` before your arguments. When the board or the drop file cannot
// be used, it shows why on the sysop's screen and ends the program with
// exit code 1; your code does not run.
//   DoorStart(argc, argv);
void DoorStart(int argc, char** argv);

// The normal end: OnEnd's hook runs, the session is closed, and the
// program ends with exit code 0, which tells the board to take the caller
// on. It never returns.
//   DoorEnd();
[[noreturn]] void DoorEnd();

// Ends the session as the kit ends it when the caller's time is up: the
// hook runs, the end is logged with the reason, the board's goodbye text
// goes to the caller and the line is dropped; exit code 0. It never
// returns.
//   HangUp("Caught cheating");
[[noreturn]] void HangUp(std::string_view reason);

// How the session ended, for OnEnd's hook.
struct Ending {
  // Empty for DoorEnd. Otherwise why the session ended: "Lost carrier",
  // "User timeout", "Usertime expired", "Forced logoff", "Sysop hangup.",
  // "Sysop exit.", "User lockout.", "Stopped by the host", or HangUp's.
  std::string reason;
  int exitCode = 0;           // what the board gets: 0, or 100 after the sysop's Alt-X
  bool callerOnLine = false;  // the caller is still on the line: what you print reaches them
};

// Sets your function to run once on whichever end comes: DoorEnd, HangUp,
// and every end of the kit's (a lost carrier, time used up, inactivity, a
// forced logoff event, the sysop's Alt-H, Alt-X or Alt-L, the host's
// SIGTERM, SIGHUP or SIGINT). It runs before the caller's line is closed,
// with paging off, so a goodbye it prints reaches a caller who is still
// there. Save your data and say goodbye there; do not ask anything. A later
// call replaces the hook. (A second stop signal, and a file error of the
// kit's own, end the program at once, without it.)
//   OnEnd([](const Ending& end) { SaveGame(); if (end.callerOnLine) PrintLine("Saved."); });
void OnEnd(std::function<void(const Ending&)> hook);

// Your own command-line argument i, counting from 1 (after the node number
// on a MOLVAN board, after -D and -W elsewhere); "" when there is none.
//   const int rounds = std::atoi(Argument(1).c_str());
std::string Argument(int i);

// --- Output ----------------------------------------------------------------

// Shows markup to the caller, the sysop's screen and the capture file; no
// line end.
//   Print("@X0FYour move: @X07");
void Print(std::string_view text);
// The same, then a line end. The line counts for paging.
//   PrintLine("@X0AWelcome to the wall, @USERNAME@!@X07");
void PrintLine(std::string_view text = {});

// An argument of Print or PrintLine that is markup, not text.
//   PrintLine("{}Danger!", Markup(red ? "@X0C" : "@X07"));
struct Markup {
  explicit Markup(std::string_view markup) : text(markup) {}
  std::string_view text;
};

// Formatted: the format is markup, each argument shows as text.
//   PrintLine("@X0B{:<25}@X07 {:>6} points", name, points);
template <class A, class... T>
void Print(typename door_detail::FormatStringOf<A, T...>::type format, A&& arg, T&&... args);
template <class A, class... T>
void PrintLine(typename door_detail::FormatStringOf<A, T...>::type format, A&& arg, T&&... args);

// Shows a display file. name has no extension: the kit takes NAME.PCB
// (markup) when there is one, else NAME.ANS or NAME.ASC by the caller's
// terminal. A name without a directory is one of the board's display files
// for the caller's language (under another board, your door's directory);
// a path is taken as it stands (DataFile gives one in your data directory).
// The file is paged at the caller's page length whether or not your own
// lines are, and ends with the cursor at the start of a line. False when
// there is no such file (nothing is shown).
//   if (!ShowFile(DataFile("TITLE"))) PrintLine("@X0FThe Wall@X07");
bool ShowFile(std::string_view name);

// --- Prompts ---------------------------------------------------------------
//
// Every prompt first shows the lines other nodes sent (SendToNode), then
// its text. While it waits, the sysop's keys act: after a chat the prompt
// shows itself again on a fresh line and goes on waiting, and after the
// kit's low-time warning it shows itself again too; what the caller typed
// is kept. If the session ends while a prompt waits (no key for five
// minutes, the caller hangs up), the prompt never returns: OnEnd's hook
// runs and the program ends.

// The board's "press any key" prompt; any key ends it.
//   Pause();
void Pause();

// The question with "(Y/n)" or "(y/N)" after it; Y or N answers, Enter
// gives the default (`yes`). Shows the answer ("Yes" or "No") and ends the
// line.
//   if (AskYesNo("Add a one-liner?", false)) ...
bool AskYesNo(std::string_view question, bool yes);

// The prompt, then one of the keys listed (letters in either case; "\r" in
// the list for Enter). Returns the key as listed; shows it and ends the line.
//   switch (AskKey("@X0F(P)lay, (S)cores or (Q)uit? @X07", "PSQ")) { ... }
char AskKey(std::string_view prompt, std::string_view keys);

// What AskLine takes, set one by one:
//   AskLine("Password: ", LineOptions().Length(15).Mask('*'))
//   AskLine("Your town: ", LineOptions().Initial(GetCaller().location))
//   AskLine("Hex colour: ", LineOptions().Length(2).Allowed("0123456789ABCDEFabcdef"))
struct LineOptions {
  int length = 60;            // at most this many characters (1 to 255)
  std::string_view initial;   // the default: shown, kept with Enter, erased with Backspace
  char mask = 0;              // shown for each character instead of it ('*' for a password)
  std::string_view allowed;   // the only characters taken ("" for every printable one)

  LineOptions& Length(int n) { length = n; return *this; }
  LineOptions& Initial(std::string_view text) { initial = text; return *this; }
  LineOptions& Mask(char shown) { mask = shown; return *this; }
  LineOptions& Allowed(std::string_view characters) { allowed = characters; return *this; }
};
// The prompt, then a line the caller types and ends with Enter (Backspace
// erases); the line end is shown. Returns what was typed.
//   const std::string line = AskLine("@X0ESay something: @X07", 60);
std::string AskLine(std::string_view prompt, const LineOptions& options = LineOptions());
std::string AskLine(std::string_view prompt, int length);

// The prompt, then a whole number from low to high, asked again until it
// is one; `initial`, when given, is the default shown.
//   const int bet = AskNumber("Your bet (1-100): ", 1, 100, 10);
int AskNumber(std::string_view prompt, int low, int high, std::optional<int> initial = std::nullopt);

// --- The caller ------------------------------------------------------------

struct Caller {
  std::string name;       // the caller's real name (the alias when the board gives none)
  std::string alias;      // the name the caller goes by on the board, the one to show (@USERNAME@)
  std::string location;   // where the caller calls from ("" when the board does not say)
  int node = 0;           // the node the caller is on
  int secondsLeft = 0;    // time left in this call, as the kit counts it (the status line shows minutes)
  bool ansi = false;      // the terminal takes colours and cursor moves; else plain text
  bool utf8 = false;      // the terminal speaks UTF-8 (the line converts; nothing for you to do)
  int columns = 80;       // the caller's window, as the terminal reported it; else 80
  int rows = 25;          //   by the page length and one
};
// The caller as the kit knows them now.
//   const Caller me = GetCaller();
Caller GetCaller();

// --- Paging and the session ------------------------------------------------

// With paging on, PrintLine stops at the end of each of the caller's pages
// with the board's "More?" prompt: Enter goes on, N asks your list to stop
// (StopRequested), NS goes on without stopping. It starts off.
//   Paging(true);
void Paging(bool on);
// True once after the caller answered N at a page end: end your list. The
// answer belongs to the output it came in: a display file stops by itself,
// and the next prompt or display file forgets it.
//   for (const auto& row : rows) { PrintLine("{}", row); if (StopRequested()) break; }
bool StopRequested();
// Marks a caller's session (a door that serves a caller, which is most):
// its end is logged ("BBS Closed (...)") and the sysop may lock the caller
// out with Alt-L.
//   MarkUserSession();
void MarkUserSession(bool on = true);

// --- Data ------------------------------------------------------------------

// The door's own directory, where it keeps its files, as a path of this
// machine: MOLVAN_DOORDIR when the board sets it, else the directory the
// board started the door in; under a board that names its drop file (-D),
// the kit keeps its log and node status there too. Every node of the door
// uses the same one.
//   std::ifstream scores(DataDirectory() + "/SCORES.DAT");
std::string DataDirectory();
// The path of a file in the data directory, its name matched without
// regard to case (as on the DOS board), so ONELINER.DAT finds oneliner.dat.
//   std::ofstream out(DataFile("ONELINER.DAT"), std::ios::app);
std::string DataFile(std::string_view name);

// A lock that one node at a time holds, for a change to a file that all
// nodes share (read it, change it, write it back). The name (1 to 32
// letters, digits, "-" or "_") is a file NAME.LCK in the data directory.
// It is given back when the object goes, and when the program ends in any
// way. Hold it briefly, never across a prompt.
//   {
//     NamedLock lock("SCORES");
//     if (!lock) { PrintLine("The score board is busy; try again."); return; }
//     ... read SCORES.DAT, change it, write it back ...
//   }
class NamedLock {
 public:
  // Waits up to waitSeconds for the lock. While it waits the session goes
  // on: the sysop's Alt-H and Alt-X, the carrier and the caller's time.
  explicit NamedLock(std::string_view name, int waitSeconds = 30);
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  // True while this node holds the lock; false when it could not be had
  // (another node kept it all the time, a bad name, a data directory that
  // cannot be written).
  explicit operator bool() const { return fd_ >= 0; }
  // Gives the lock back before the object goes.
  void Release();

 private:
  int fd_ = -1;
};

// --- Other nodes -----------------------------------------------------------

struct NodeInDoor {
  int node = 0;
  std::string alias;  // the caller on that node
};
// The other nodes running this door (with the same data directory) now. A
// node is in the door from its first prompt (or its first call of these
// two) to its end.
//   for (const NodeInDoor& n : NodesInDoor()) PrintLine("Node {}: {}", n.node, n.alias);
std::vector<NodeInDoor> NodesInDoor();
// Leaves a line for another node in this door; that node shows it, as
// text, with this node's number and caller, at its next prompt. False when
// that node is not in the door (or is this one).
//   SendToNode(3, "Your turn!");
bool SendToNode(int node, std::string_view text);

// --- How the templates above work (nothing to call here) -------------------

namespace door_detail {

// A formatted text and where each argument's text lies in it.
struct Formatted {
  fmt::memory_buffer text;
  std::vector<std::pair<size_t, size_t>> plain;  // [begin, end) of each argument shown as text
};
// The text being formatted on this thread.
inline thread_local Formatted* formatting = nullptr;

// An argument shown as text. Numbers never hold markup and go as they are,
// so that a width or precision may come from an argument ("{:{}}").
template <class T>
struct Plain {
  const T& value;
};
template <class T>
inline constexpr bool kAsIs = (std::is_arithmetic_v<T> && !std::is_same_v<T, char>) || std::is_same_v<T, Markup>;
template <class T>
using Arg = std::conditional_t<kAsIs<std::remove_cvref_t<T>>, std::remove_cvref_t<T>, Plain<std::remove_cvref_t<T>>>;
template <class... T>
struct FormatStringOf {
  using type = fmt::format_string<Arg<T>...>;
};
template <class T>
decltype(auto) Wrap(const T& value) {
  if constexpr (kAsIs<T>) return (value);
  else return Plain<T>{value};
}

// Shows a formatted text: the markup around the arguments, the arguments
// as text; with `line`, a line end after it.
void PrintFormatted(const Formatted& text, bool line);

// The arguments are Wrap's: temporaries that live until the call returns.
template <class... T>
void Print(bool line, fmt::string_view format, T&&... args) {
  Formatted text;
  {
    struct Formatting {
      Formatted* before = formatting;
      explicit Formatting(Formatted* now) { formatting = now; }
      ~Formatting() { formatting = before; }
    } during(&text);
    fmt::vformat_to(fmt::appender(text.text), format, fmt::make_format_args(args...));
  }
  PrintFormatted(text, line);
}

}  // namespace door_detail

template <class A, class... T>
void Print(typename door_detail::FormatStringOf<A, T...>::type format, A&& arg, T&&... args) {
  door_detail::Print(false, fmt::string_view(format), door_detail::Wrap(arg), door_detail::Wrap(args)...);
}
template <class A, class... T>
void PrintLine(typename door_detail::FormatStringOf<A, T...>::type format, A&& arg, T&&... args) {
  door_detail::Print(true, fmt::string_view(format), door_detail::Wrap(arg), door_detail::Wrap(args)...);
}

}  // namespace molvan

template <class T>
struct fmt::formatter<molvan::door_detail::Plain<T>> : fmt::formatter<T> {
  auto format(const molvan::door_detail::Plain<T>& arg, fmt::format_context& ctx) -> decltype(ctx.out()) {
    molvan::door_detail::Formatted* text = molvan::door_detail::formatting;
    const size_t begin = text ? text->text.size() : 0;
    auto out = fmt::formatter<T>::format(arg.value, ctx);
    if (text) text->plain.emplace_back(begin, text->text.size());
    return out;
  }
};

template <>
struct fmt::formatter<molvan::Markup> : fmt::formatter<fmt::string_view> {
  auto format(const molvan::Markup& markup, fmt::format_context& ctx) const -> decltype(ctx.out()) {
    return fmt::formatter<fmt::string_view>::format(fmt::string_view(markup.text.data(), markup.text.size()), ctx);
  }
};
