// A termination request from the host (SIGTERM, SIGHUP, SIGINT) that comes
// while the start-up has not yet read the node's files: no session exists
// to end in order (no node status, no log of the node's own), so the
// start-up ends as its errors do.
#pragma once

namespace molvan {

// When a request is pending: the local message "■ Stopped by the host
// during start-up (signal N)" (to the log where the local messages go
// there) and exit code 1. Returns when none is pending.
void EndStartUpOnRequest();

}  // namespace molvan
