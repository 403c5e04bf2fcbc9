/*
 * Names temporaries, remembers the one being written so that a fatal signal can remove it, and
 * clears away those that ended writers left. NoteTemporary and the signal procedure share a fixed
 * buffer and a flag, which is raised only once the buffer holds a whole path. LeftBehind takes
 * apart the names TemporaryName builds, so a change to one needs the other changed too.
 */
#include "pc/dos/temporaries.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>
#include <string_view>

#include "pc/dos/system.h"

namespace pc {
namespace {

constexpr size_t kTagDigits = 16;  // the random part of a name
constexpr std::string_view kEnd = ".new";

// The temporary being written, for a fatal signal to remove.
char inProgress[PATH_MAX];
std::atomic<bool> pending{false};

void RemoveFromSignal() {
  if (pending.exchange(false)) unlink(inProgress);
}

bool AllOf(std::string_view s, const char* set) {
  return !s.empty() && s.find_first_not_of(set) == std::string_view::npos;
}

// Whether a directory entry is a temporary of name that no running process
// writes.
bool LeftBehind(std::string_view entry, std::string_view name) {
  // The length test comes first and keeps the indexing below in range: for NODE.1 an entry needs
  // at least 6 + 2 + 4 = 12 characters.
  if (entry.size() < name.size() + 2 + kEnd.size() || entry[0] != '.' || entry.substr(1, name.size()) != name ||
      entry[name.size() + 1] != '.' || entry.substr(entry.size() - kEnd.size()) != kEnd)
    return false;
  const std::string_view middle = entry.substr(name.size() + 2, entry.size() - name.size() - 2 - kEnd.size());
  const size_t dot = middle.find('.');
  const std::string_view tag = dot == std::string_view::npos ? middle : middle.substr(dot + 1);
  if (tag.size() != kTagDigits || !AllOf(tag, "0123456789abcdef")) return false;
  if (dot == std::string_view::npos) return true;
  const std::string_view pid = middle.substr(0, dot);
  if (!AllOf(pid, "0123456789") || pid.size() > 9) return false;
  // At most nine digits get here, so stol cannot overflow and the value fits a pid_t.
  const pid_t owner = pid_t(std::stol(std::string(pid)));
  // Signal 0 sends nothing and only asks whether the process exists. EPERM means it runs under
  // another user, so only ESRCH counts as gone.
  return owner > 0 && owner != getpid() && kill(owner, 0) != 0 && errno == ESRCH;
}

}  // namespace

std::string TemporaryName(const std::string& name) {
  unsigned char bytes[kTagDigits / 2];
  if (getrandom(bytes, sizeof bytes, 0) != ssize_t(sizeof bytes)) return {};
  static const char kHex[] = "0123456789abcdef";
  std::string tag;
  for (unsigned char b : bytes) {
    tag += kHex[b >> 4];
    tag += kHex[b & 15];
  }
  return "." + name + "." + std::to_string(getpid()) + "." + tag + std::string(kEnd);
}

void NoteTemporary(const std::string& path) {
  static std::atomic<bool> registered{false};
  if (!registered.exchange(true)) AddSignalSafeExitProc(RemoveFromSignal);
  // Lowered before the copy, so a signal in the middle of it finds nothing to unlink instead of a
  // half-copied path.
  pending.store(false);
  if (path.size() >= sizeof inProgress) return;
  std::memcpy(inProgress, path.c_str(), path.size() + 1);
  pending.store(true);
}

void ForgetTemporary() { pending.store(false); }

void RemoveLeftTemporariesIn(const std::string& dir, const std::string& name) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    // Whatever stands at such a name goes, a link too, never what it points to.
    if (LeftBehind(e->d_name, name)) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
}

}  // namespace pc
