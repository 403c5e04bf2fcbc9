// Inside pc/dos: opening host files for the DOS file services. Maps the DOS
// path, refuses what DOS refuses and the host might allow (a directory as a
// file; a read-only file opened for writing, even by root), and gives the
// DOS number for what failed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace pc {

// The descriptor (close-on-exec), or -1 with the DOS error in error.
// hostPath receives the mapped path.
int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error);

// The DOS read-only attribute of a host file: no one may write it, or this
// process may not.
bool HostReadOnly(const struct stat& st, const std::string& hostPath);

// The DOS number for a host call on hostPath that failed with err: a
// missing file is 2, a missing directory on the way to it 3.
int DosErrorFor(int err, const std::string& hostPath);

}  // namespace pc
