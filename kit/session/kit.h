// Start-up and shutdown of a door session, and what a door uses with
// them: the start (startup.h), the two ends (shutdown.h), the door's own
// arguments (shareddropstart.h), the file tests (fileexists.h,
// appendorcreate.h) and the local messages (messages.h), gathered for the
// door's sources. Each is declared in the header of its own source.
#pragma once

#include "kit/core/appendorcreate.h"
#include "kit/core/fileexists.h"
#include "kit/core/messages.h"
#include "kit/core/shareddropstart.h"
#include "kit/input/shutdown.h"
#include "kit/session/startup.h"
