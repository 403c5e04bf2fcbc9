// The caller's drop file MOLDOOR.<node> (or QVDOOR.<node>), loaded into
// DropInfo at start-up.
//
// The file is opened as a file of records for reading only, with the
// sharing of FileOpenMode (ReadOnlyOpenMode), and its records are read
// whole. A file that cannot be opened leaves its record as it was (all
// zero at start-up) and the session goes on; a file that opens but is
// shorter than what must be read from it holds no record and stops the
// program with the run-time read error (100) naming the file.
#pragma once

namespace molvan {

// Reads SystemPath + "\MOLDOOR." + NodeNumber into DropInfo; then, when
// UseQvDrop is set and SystemPath + "\QVDOOR." + NodeNumber is found with a
// time stamp other than DropStamp, that file replaces it.
void LoadDropFile();

}  // namespace molvan
