// The one place where output calls upward. A line that fills the caller's
// page ends in the page-end prompt (PrintLine, through CountLine), and a
// pause code in a text (byte 1, @PAUSE@) waits for a key: both prompts read
// their answer through the key input, which sits above output and itself
// prints. So output does not call them by name: the session sets them here
// at start-up (KitInit), and output runs whatever is set.
//
// Until they are set (a program that never started a session), a full page
// and a pause code go on without a prompt.
#pragma once

namespace molvan {

using OutputPrompt = void (*)();

// pageEnd runs at a full page (MorePrompt), pause at a pause code
// (PausePrompt); nullptr for none.
void SetOutputPrompts(OutputPrompt pageEnd, OutputPrompt pause);

void RunPageEndPrompt();
void RunPausePrompt();

}  // namespace molvan
