// The page-end and pause prompts, the page-end prompt's line input and the
// eraser that leaves the prompt's row blank on every screen.
#include "kit/input/prompts.h"

#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/input/inputkey.h"
#include "kit/input/typedcharacter.h"
#include "kit/output/output.h"
#include "kit/util/util.h"
#include "pc/video/console.h"

namespace molvan {

namespace {

constexpr int kPausePromptEntry = 71;
constexpr int kMorePromptEntry = 72;
constexpr int kPromptColumns = 78;

}  // namespace

void MorePrompt() {
  Print(GetString(kMorePromptEntry) + " ");
  const Text answer = UpperCase(InputLine(2));
  ErasePrompt(kPromptColumns);
  if (answer == "NS") {
    Root->Session->PagingOn = false;
  } else if (answer == "N") {
    Root->Session->StopDisplay = true;
  }
}

void PausePrompt() {
  // A pause in the prompt's own text (a byte 1 or @PAUSE@ in entry 71) does
  // not give the prompt again, which would never end.
  static bool printingPrompt = false;
  if (printingPrompt) return;
  struct Printing {
    Printing() { printingPrompt = true; }
    ~Printing() { printingPrompt = false; }
  };
  {
    Printing printing;
    Print(GetString(kPausePromptEntry) + " ");
  }
  GetInputKey();
  ErasePrompt(kPromptColumns);
}

Text InputLine(int maxLength) { return InputLine(maxLength, InputLineOptions{}); }

namespace {

// The echo of one kept character.
void EchoTyped(char c, const InputLineOptions& options) {
  const char shown = options.Mask ? options.Mask : c;
  PrintRaw(Text(std::string_view(&shown, 1)));
}

void EchoAll(const Text& typed, const InputLineOptions& options) {
  for (int i = 0; i < typed.size(); ++i) EchoTyped(typed[i], options);
}

}  // namespace

Text InputLine(int maxLength, const InputLineOptions& options) {
  SessionState& s = *Root->Session;
  Text typed = options.Initial;
  typed.truncate(maxLength);
  EchoAll(typed, options);
  int position = typed.size() + 1;
  for (;;) {
    const bool warned = s.TimeWarned;
    const char key = TypedCharacter(GetInputKey());
    if (options.Reshow && !warned && s.TimeWarned) EchoAll(typed, options);
    if (key == 13 && options.Reshow && LastKeyEndedChat()) {
      if (pc::WhereX() != 1) PrintLine(Text());
      Print(s.PromptText + " ");
      EchoAll(typed, options);
      continue;
    }
    if (key == 13) break;
    if (key == 0) continue;
    if (key == 8) {
      --position;
      if (position >= 1) {
        PrintRaw(Text("\b \b"));
        typed.truncate(position - 1);
      } else {
        position = 1;
      }
      continue;
    }
    if (position > maxLength) continue;
    if (!options.Allowed.empty() && options.Allowed.view().find(key) == std::string_view::npos) continue;
    typed += key;
    EchoTyped(key, options);
    ++position;
  }
  return typed;
}

void ErasePrompt(int n) {
  CursorLeft(n);
  PrintRaw(FitText(Text(), n, true));
  CursorLeft(n);
}

}  // namespace molvan
