// Inside pc/dos: the hidden temporaries that FileReplace writes beside a
// file, ".NAME.<pid>.<random>.new", and what killed writers leave of them.
#pragma once

#include <string>

namespace pc {

// A fresh name for a temporary of the file called name: hidden to
// directory searches, one that no one can guess and plant a link at
// beforehand, and one that says which process writes it. Empty when no
// random bytes could be had.
std::string TemporaryName(const std::string& name);
// The temporary at host path `path` is being written: a fatal signal
// removes it, until ForgetTemporary. One at a time.
void NoteTemporary(const std::string& path);
void ForgetTemporary();
// Removes from the directory dir the temporaries of name that no running
// process writes: those of a process that is gone, and those named without
// a process, as the kit named them before. Failures are ignored.
void RemoveLeftTemporariesIn(const std::string& dir, const std::string& name);

}  // namespace pc
