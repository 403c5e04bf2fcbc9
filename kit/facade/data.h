// The door's data of molvan/door.h: DataDirectory, DataFile and NamedLock,
// on the door's directory (DoorDirectory) and the PC's file locks
// (pc/dos/lock.h).
#pragma once

#include <string_view>

#include "molvan/door.h"

namespace molvan {

// A lock's name: 1 to 32 letters, digits, "-" or "_".
bool LockNameValid(std::string_view name);

}  // namespace molvan
