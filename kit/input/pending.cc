// Sysop actions not yet built in this kit: the chats, the local file view
// and the lock-out. Until they are, the keys do nothing.
#include "kit/input/sysop.h"

void LineChat(int) {}
void SplitChat() {}
void ViewLocalFile() {}
void LockOut() {}
