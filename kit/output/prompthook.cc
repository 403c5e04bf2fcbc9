// The prompts that output runs at a full page and at a pause code, set from
// above at start-up.
#include "kit/output/prompthook.h"

namespace molvan {

namespace {

OutputPrompt gPageEnd = nullptr;
OutputPrompt gPause = nullptr;

}  // namespace

void SetOutputPrompts(OutputPrompt pageEnd, OutputPrompt pause) {
  gPageEnd = pageEnd;
  gPause = pause;
}

void RunPageEndPrompt() {
  if (gPageEnd) gPageEnd();
}

void RunPausePrompt() {
  if (gPause) gPause();
}

}  // namespace molvan
