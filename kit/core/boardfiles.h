// The board's files that the kit loads at start-up, gathered: the node's
// configuration (config.h), the caller's drop file (dropfile.h) and the
// string table (strings.h, builtinstrings.h). Each is declared in the
// header of its own source.
#pragma once

#include "kit/core/builtinstrings.h"
#include "kit/core/config.h"
#include "kit/core/dropfile.h"
#include "kit/core/strings.h"
