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
// hostPath receives the mapped path. An open that writes or creates follows
// a symlink at the file's name only when the link belongs to this process's
// user or to root (as Linux's protected symlinks do in sticky directories):
// a link planted by anyone else is access denied (5), so that it cannot
// redirect the kit's writes outside the board. A file created here gets
// kCreateMode less the umask.
int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error);

// Readable by all, writable by the owner and the group (the board and the
// door may run as different users of one group), never by the world.
constexpr mode_t kCreateMode = 0664;

// A symlink that the kit may follow when it writes: its owner is this
// process's user or root.
bool TrustedLink(const struct stat& link);

// open(2) of hostPath for writing under the symlink rule above; -1 with
// errno set (EACCES for a planted link).
int OpenForWriting(const std::string& hostPath, int flags);

// The DOS read-only attribute of a host file: no one may write it, or this
// process may not.
bool HostReadOnly(const struct stat& st, const std::string& hostPath);

// The DOS number for a host call on hostPath that failed with err: a
// missing file is 2, a missing directory on the way to it 3.
int DosErrorFor(int err, const std::string& hostPath);

}  // namespace pc
