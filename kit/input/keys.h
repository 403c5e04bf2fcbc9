// Key input and supervision: the kit's one waiting loop and the key reader
// behind every prompt.
#pragma once

char GetKey();
bool PollSession();
void CheckTimeLeft();
void RunEventAction();
// The key read behind the kit's prompts: performs sysop keys met on the
// way, decodes the caller's cursor keys, sets LineCount to 1.
char GetInputKey();
