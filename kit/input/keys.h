// Key input, gathered: the waiting loop and the supervision pass
// (getkey.h), the scheduled event's action (eventaction.h), the two key
// handlers with the sysop's keys (inputkey.h, chatkey.h) and what a typed
// key is (typedcharacter.h). Each is declared in the header of its own
// source.
#pragma once

#include "kit/input/chatkey.h"
#include "kit/input/eventaction.h"
#include "kit/input/getkey.h"
#include "kit/input/inputkey.h"
#include "kit/input/typedcharacter.h"
