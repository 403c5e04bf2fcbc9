// The page-end and pause prompts, the page-end prompt's line input and the
// eraser that leaves the prompt's row blank on every screen.
#include "kit/input/prompts.h"

#include "kit/core/session.h"
#include "kit/core/strings.h"
#include "kit/input/inputkey.h"
#include "kit/input/typedcharacter.h"
#include "kit/output/output.h"
#include "kit/util/util.h"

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

Text InputLine(int maxLength) {
  Text typed;
  int position = 1;
  for (;;) {
    const char key = TypedCharacter(GetInputKey());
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
    typed += key;
    PrintRaw(Text(std::string_view(&key, 1)));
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
