// Paging and the session's mark of molvan/door.h: Paging, StopRequested
// and MarkUserSession, on the session record.
#pragma once

#include "molvan/door.h"
