// The string table: 200 numbered prompt texts in the caller's language,
// read from STRS<lang>.<node> at start-up and fetched by number.
//
// The file is opened as a file of records for reading only, with the
// sharing of FileOpenMode (ReadOnlyOpenMode), and its records are read
// whole. A file that cannot be opened leaves its record as it was (all
// zero at start-up) and the session goes on; a file that opens but is
// shorter than what must be read from it holds no record and stops the
// program with the run-time read error (100) naming the file.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

// Reads TextPath + "\STRS" + Language + "." + NodeNumber into the string
// blocks. 0 when all 200 entries were read; 1 when the table ends after
// entry 150 (the rest keep their contents); the open's error when it cannot
// be opened (nothing read). Fewer than 150 entries stop the program.
// REQUIRES: the session objects exist.
uint8_t LoadStringTable();
// Entry k (1 to 200); "STRINGBASE ERROR! INDEX OUT OF RANGE!" for any other k.
Text GetString(int16_t k);
// Sets entry k (1 to 200; any other k is ignored). REQUIRES: the session objects exist.
void SetString(int16_t k, const Text& text);

}  // namespace molvan
