// Conference lookups for the conference macros. Each opens its file, scans
// it from the start and closes it; nothing is cached. A conference file
// that is missing (file or path not found) gives no value; one that is
// there but cannot be opened or read stops the program with the run-time
// I/O error.
#pragma once

#include <cstdint>
#include <optional>

#include "kit/util/text.h"

namespace molvan {

// Position of the conference among the CONFERENCE lines of
// NfoPath\<ConfCode>.NFO (lines numbered 0 not counted; a later listing
// wins); 0 for conference 0, -1 when it is not listed; none without the
// file.
std::optional<int16_t> ConferencePosition(uint8_t conf);
// The name field (columns 20 to 39, up to the first blank, "_" as blank) of
// the conference in TextPath + "CONFCFG." + DropNode, or empty (also when
// the list is missing).
Text ConferenceName(uint8_t conf);
// Word 4 of the line of TextPath + "CONFCFG." + NodeNumber whose word 2 is
// the number in decimal; empty when none, or when the list is missing.
Text ConferenceDirectory(uint16_t conf);
// The highest CONF_FILEPATH number (8 bits) in the conference directory's
// CONFDATA.<NodeNumber>, 0 when there is none; none without the file.
std::optional<uint8_t> LastFileArea(uint8_t conf);

}  // namespace molvan
