/*
 * Maps host errno values to DOS error numbers, and ends the program with a line that names such a
 * number.
 */
#include "pc/dos/errors.h"

#include <cerrno>
#include <string>

#include "pc/dos/exitprocs.h"
#include "pc/dos/system.h"
#include "pc/video/console.h"

namespace pc {
namespace {

// Codes without a text of their own, such as 18 and 31, come out as "other error".
const char* Meaning(int code) {
  switch (code) {
    case kErrFileNotFound: return "file not found";
    case kErrPathNotFound: return "path not found";
    case kErrTooManyFiles: return "too many open files";
    case kErrAccessDenied: return "access denied";
    case kErrInvalidAccess: return "invalid file access code";
    case kErrLockViolation: return "lock violation";
    case kErrReadPastEnd: return "read past end of file";
    case kErrDiskFull: return "disk write failed";
    case kErrFileNotOpen: return "file not open";
    case kErrNotOpenForInput: return "file not open for input";
    case kErrNotOpenForOutput: return "file not open for output";
    case kErrHeapOverflow: return "heap overflow";
    default: return "other error";
  }
}

}  // namespace

int DosErrorFromErrno(int err) {
  switch (err) {
    case 0: return kErrNone;
    case ENOENT: return kErrFileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return kErrPathNotFound;
    case EMFILE:
    case ENFILE: return kErrTooManyFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case EISDIR:
    case ETXTBSY:
    // A lock refused without waiting counts as access denied here, not as kErrLockViolation.
    case EWOULDBLOCK: return kErrAccessDenied;
    case ENOSPC:
    case EDQUOT:
    case EFBIG: return kErrDiskFull;
    case EBADF: return kErrFileNotOpen;
    default: return kErrGeneralFailure;
  }
}

// BeginOrderlyEnd comes first so that NoteTerminationRequest absorbs a SIGTERM, SIGHUP or SIGINT
// from then on, and the exit procedures are not cut short.
void RunError(int code, std::string_view name) {
  // The port and its interrupt handler go first, as the DOS run time called
  // the exit chain before it printed anything.
  BeginOrderlyEnd();
  // A procedure that calls Exit itself does not come back here: no line is written, and its code
  // replaces this one.
  RunExitProcs();
  std::string line = "Runtime error " + std::to_string(code) + ": " + Meaning(code);
  if (!name.empty()) {
    line += " (";
    line += name;
    line += ")";
  }
  LocalMessageLine(line);
  // Exit walks the chain again, but entries were taken off before they ran, so none runs twice.
  Exit(code);
}

}  // namespace pc
