// What every prompt of molvan/door.h does around its wait for the caller.
//
// Before the prompt: the lines other nodes left (nodes.h) are shown, and
// a stop the caller asked for at a page end is forgotten (the output it
// belonged to is over). While the prompt waits: PromptText holds it, so
// that the kit's low-time warning shows it again; after a chat it is shown
// again on a fresh line. After it: the door's paging (which a chat turns
// on) and the old PromptText are back.
#pragma once

#include "kit/util/text.h"

namespace molvan {

class PromptScope {
 public:
  // Shows what waits, then the prompt (code page 437 markup).
  explicit PromptScope(const Text& prompt);
  ~PromptScope();
  PromptScope(const PromptScope&) = delete;
  PromptScope& operator=(const PromptScope&) = delete;

  // One key for the prompt, as GetInputKey gives it (0 for a key used up),
  // except that a chat's end shows the prompt again and waits on.
  char Key();

 private:
  Text prompt_;
  Text promptText_;
  bool paging_;
};

// The prompt without its trailing blanks, as the kit's PromptText holds it
// (the kit prints it with one blank after).
Text PromptTextOf(const Text& prompt);

}  // namespace molvan
