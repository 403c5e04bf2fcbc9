// The caller and the door's arguments of molvan/door.h: GetCaller and
// Argument, from the session's records and the caller's line.
#pragma once

#include "molvan/door.h"
