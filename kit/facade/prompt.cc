/*
 * Wraps a prompt's wait: the constructor saves the session's prompt text and paging and prints the
 * prompt, Key reads, and the destructor puts both back.
 */
#include "kit/facade/prompt.h"

#include "kit/core/session.h"
#include "kit/facade/nodes.h"
#include "kit/input/inputkey.h"
#include "kit/output/output.h"
#include "pc/video/console.h"

namespace molvan {

Text PromptTextOf(const Text& prompt) {
  Text t = prompt;
  while (!t.empty() && t[t.size() - 1] == ' ') t.drop_back(1);
  return t;
}

PromptScope::PromptScope(const Text& prompt) : prompt_(prompt) {
  SessionState& s = *Root->Session;
  promptText_ = s.PromptText;
  paging_ = s.PagingOn;
  s.StopDisplay = false;
  ShowNodeLines();
  s.PromptText = PromptTextOf(prompt);
  Print(prompt_);
}

PromptScope::~PromptScope() {
  if (!Root) return;
  Root->Session->PromptText = promptText_;
  Root->Session->PagingOn = paging_;
}

char PromptScope::Key() {
  for (;;) {
    const char key = GetInputKey();
    // A chat's end also arrives as Enter (13), so LastKeyEndedChat tells it from an Enter meant as
    // the answer.
    if (key != 13 || !LastKeyEndedChat()) return key;
    if (pc::WhereX() != 1) PrintLine(Text());
    Print(prompt_);
  }
}

}  // namespace molvan
