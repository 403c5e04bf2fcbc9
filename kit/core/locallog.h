// The local messages of a door whose standard error may reach the caller
// (pc::StderrWithheld): kept in the door's own log instead, where the
// sysop reads them after the board has run the door.
#pragma once

#include "kit/util/text.h"

namespace molvan {

// From now on every local message line but the banner and the rule is
// appended to dir\LOG<node>.TXT (dir\LOG.TXT while node is 0, before the
// node is known) as an entry "hh:mm:ss  text", without its "■ ". They
// still stand on the local screen for the sysop's console. Failures are
// passed over, as the log's are.
void KeepLocalMessagesInLog(const Text& dir, int node);

}  // namespace molvan
