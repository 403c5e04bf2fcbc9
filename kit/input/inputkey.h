// GetInputKey, the key handler behind every prompt of the kit. Its sysop
// keys are one table in inputkey.cc, of the rows of sysopkeys.h.
#pragma once

namespace molvan {

// The key read behind every prompt of the kit: sets LineCount to 1, performs
// every sysop key met on the way, reads the caller's cursor and function
// keys whole (callerkeys.h), the arrows into ArrowFlags. 0 for a key
// consumed (a sysop action, a cursor or function key, ESC, bell); 13
// after a chat.
char GetInputKey();
// True when the last GetInputKey returned 13 because a chat (F1, F2, F3)
// ended, not because Enter was typed: a prompt that must tell the two apart
// shows itself again instead of taking the 13 as the answer.
bool LastKeyEndedChat();

}  // namespace molvan
