// The ends of molvan/door.h: HangUp and OnEnd, on Terminate and the
// session's end hook (kit/input/shutdown.h).
#pragma once

#include "molvan/door.h"
