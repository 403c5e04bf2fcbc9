// Inside pc/dos: opening host files for the DOS file services. Maps the DOS
// path, refuses what DOS refuses and the host might allow (a directory as a
// file; a read-only file opened for writing, even by root), and gives the
// DOS number for what failed.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

namespace pc {

// The descriptor (close-on-exec, blocking), or -1 with the DOS error in
// error. hostPath receives the mapped path.
//
// Only a regular file is opened: anything else at the name (a directory, a
// FIFO, a device, a socket) is access denied (5). The open itself never
// waits (it is made with O_NONBLOCK, so a FIFO planted at a board file
// cannot hold the kit in open, nor a full one in a write).
//
// An open that writes or creates resolves the path one name at a time
// (ResolveForWriting): a symbolic link anywhere on the way is followed only
// when it belongs to this process's user or to root, so that a link
// planted by anyone else, at the file's name or further along a chain of
// links, cannot redirect the kit's writes outside the board; such a link
// is access denied (5). A file created here gets kCreateMode less the
// umask.
int OpenHostFile(std::string_view dosPath, int flags, std::string& hostPath, int& error);

// Readable by all, writable by the owner and the group (the board and the
// door may run as different users of one group), never by the world.
constexpr mode_t kCreateMode = 0664;

// A symlink that the kit may follow when it writes: its owner is this
// process's user or root.
bool TrustedLink(const struct stat& link);

// A directory held open (O_PATH) for as long as a file in it is written,
// so that the directory reached by checking every link on the way is the
// one used, whatever is renamed or replaced on the way meanwhile.
class HeldDirectory {
 public:
  HeldDirectory() = default;
  ~HeldDirectory();
  HeldDirectory(const HeldDirectory&) = delete;
  HeldDirectory& operator=(const HeldDirectory&) = delete;
  int fd() const { return fd_; }
  // Its host path, with no link in it, as it was found (for what must name
  // it by path: a signal handler's unlink, a directory search).
  const std::string& path() const { return path_; }
  void Reset(int fd, std::string path);

 private:
  int fd_ = -1;
  std::string path_;
};

// Resolves hostPath for writing, one name at a time, each looked at with
// O_NOFOLLOW: a symbolic link met (in a directory on the way or at the last
// name, and again in whatever it points to) is followed only when
// TrustedLink holds for it. On success, 0: dir holds the directory of the
// last name and name is that name (which need not exist yet, and is no
// symbolic link when it does). Else the errno: EACCES for a link of
// another user, ELOOP for a chain of more than 40 links, ENOENT or ENOTDIR
// for a missing directory on the way, EISDIR for a path that names a
// directory.
int ResolveForWriting(const std::string& hostPath, HeldDirectory& dir, std::string& name);

// open(2) of hostPath for writing under the rules above; -1 with errno
// set (EACCES for a planted link, a read-only file or anything but a
// regular file).
int OpenForWriting(const std::string& hostPath, int flags);

// The DOS read-only attribute of a host file: no one may write it, or this
// process may not. The second form looks at name in the directory dirFd.
bool HostReadOnly(const struct stat& st, const std::string& hostPath);
bool HostReadOnlyAt(const struct stat& st, int dirFd, const std::string& name);

// The DOS number for a host call on hostPath that failed with err: a
// missing file is 2, a missing directory on the way to it 3.
int DosErrorFor(int err, const std::string& hostPath);

}  // namespace pc
