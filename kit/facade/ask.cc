/*
 * Asks the caller for a key, a line or a number and returns the answer as a plain value. The
 * door's text comes in as UTF-8 and goes to the kit as code page 437; a typed line is turned back
 * on return. Each question waits inside a PromptScope: a key that does not fit leaves the same
 * prompt waiting, a number that does not fit opens a new one.
 */
#include "kit/facade/ask.h"

#include <algorithm>
#include <charconv>
#include <string>

#include "kit/core/session.h"
#include "kit/facade/nodes.h"
#include "kit/facade/prompt.h"
#include "kit/facade/utf8.h"
#include "kit/input/prompts.h"
#include "kit/output/output.h"
#include "kit/output/pieces.h"

namespace molvan {

namespace {

char Upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

Text Markup437(std::string_view utf8) { return Text(Cp437(utf8)); }

// The line input of a prompt already shown, its line end shown after it.
Text ReadLine(int length, const InputLineOptions& options) {
  const Text typed = InputLine(std::clamp(length, 1, Text::capacity()), options);
  PrintLine(Text());
  return typed;
}

}  // namespace

// PagingOn is put back after the prompt, so a change made to it while the prompt waits does not
// outlast the call.
void Pause() {
  SessionState& s = *Root->Session;
  const bool paging = s.PagingOn;
  s.StopDisplay = false;
  ShowNodeLines();
  PausePrompt();
  s.PagingOn = paging;
}

bool AskYesNo(std::string_view question, bool yes) {
  PromptScope prompt(Markup437(question) + (yes ? " (Y/n) " : " (y/N) "));
  for (;;) {
    const char key = Upper(prompt.Key());
    if (key != 13 && key != 'Y' && key != 'N') continue;
    const bool answer = key == 13 ? yes : key == 'Y';
    PrintLine(Text(answer ? "Yes" : "No"));
    return answer;
  }
}

char AskKey(std::string_view prompt, std::string_view keys) {
  const std::string listed = Cp437(keys);
  PromptScope scope(Markup437(prompt));
  for (;;) {
    const char key = scope.Key();
    if (key == 0) continue;
    for (char k : listed) {
      // Case is ignored, but the listed spelling is returned: with "PSQ" listed, a typed s gives
      // S.
      if (Upper(k) != Upper(key)) continue;
      const char shown = k == '\r' ? ' ' : k;
      // A listed Enter becomes an empty piece, so only the line end shows.
      PrintLinePieces({LiteralPiece(std::string_view(&shown, k == '\r' ? 0 : 1))});
      return k;
    }
  }
}

std::string AskLine(std::string_view prompt, const LineOptions& options) {
  PromptScope scope(Markup437(prompt));
  InputLineOptions line;
  line.Initial = Text(Cp437(options.initial));
  line.Mask = options.mask;
  line.Allowed = Text(Cp437(options.allowed));
  line.Reshow = true;
  return Utf8(ReadLine(options.length, line).view());
}

std::string AskLine(std::string_view prompt, int length) { return AskLine(prompt, LineOptions().Length(length)); }

int AskNumber(std::string_view prompt, int low, int high, std::optional<int> initial) {
  if (low > high) std::swap(low, high);
  // The longer bound sets the length, sign included: -10 to 5 allows three characters.
  const int length = int(std::max(std::to_string(low).size(), std::to_string(high).size()));
  InputLineOptions line;
  line.Allowed = low < 0 ? "-0123456789" : "0123456789";
  line.Reshow = true;
  if (initial && *initial >= low && *initial <= high) line.Initial = Text(std::to_string(*initial));
  for (;;) {
    Text typed;
    {
      PromptScope scope(Markup437(prompt));
      typed = ReadLine(length, line);
    }
    int n = 0;
    const char* begin = typed.data();
    const char* end = begin + typed.size();
    // The whole text must be one int: an empty answer or "-" is an error, "4-2" stops before the
    // end, and a value too large for int is out of range. Each of these asks again.
    const auto [stop, error] = std::from_chars(begin, end, n);
    if (typed.size() > 0 && error == std::errc() && stop == end && n >= low && n <= high) return n;
    PrintLine(Text("Please give a number from " + std::to_string(low) + " to " + std::to_string(high) + "."));
  }
}

}  // namespace molvan
