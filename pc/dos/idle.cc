// The idle wait: poll(2) on the registered descriptors and an eventfd that
// IdleWake writes. poll rather than a timed condition wait, which does not
// return under a scaled clock (faketime).

#include "pc/dos/idle.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <mutex>
#include <vector>

namespace pc {
namespace {

std::mutex lock;
std::vector<int> sources;
std::atomic<int> wakeFd{-1};

// Made on first use without a lock, so that IdleWake is safe from a signal
// handler even when it is the first to need it.
int WakeFd() {
  int fd = wakeFd.load();
  if (fd >= 0) return fd;
  const int made = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (wakeFd.compare_exchange_strong(fd, made)) return made;
  if (made >= 0) close(made);
  return fd;
}

}  // namespace

void IdleAddFd(int fd) {
  if (fd < 0) return;
  std::lock_guard<std::mutex> hold(lock);
  if (std::find(sources.begin(), sources.end(), fd) == sources.end()) sources.push_back(fd);
}

void IdleRemoveFd(int fd) {
  std::lock_guard<std::mutex> hold(lock);
  sources.erase(std::remove(sources.begin(), sources.end(), fd), sources.end());
}

namespace {

struct Watch {
  void* context;
  IdleArm arm;
  IdleDisarm disarm;
  uint64_t serial;  // tells a watch added again at the same context from the one armed
};

// Held while a watch is called, so that removing one waits for a call in
// progress; never held across the wait itself.
std::mutex watchLock;
std::vector<Watch> watches;
uint64_t watchSerial = 0;

struct Armed {
  void* context;
  IdleDisarm disarm;
  uint64_t serial;
  size_t slot;  // in the poll set
};

// REQUIRES: watchLock held.
bool StillWatched(const Armed& a) {
  return std::any_of(watches.begin(), watches.end(), [&](const Watch& w) { return w.serial == a.serial; });
}

std::atomic<IdleHook> idleHook{nullptr};

}  // namespace

void IdleAddWatch(void* context, IdleArm arm, IdleDisarm disarm) {
  std::lock_guard<std::mutex> hold(watchLock);
  watches.push_back(Watch{context, arm, disarm, ++watchSerial});
}

void IdleRemoveWatch(void* context) {
  std::lock_guard<std::mutex> hold(watchLock);
  watches.erase(std::remove_if(watches.begin(), watches.end(), [&](const Watch& w) { return w.context == context; }),
                watches.end());
}

void SetIdleHook(IdleHook hook) { idleHook.store(hook); }

void RunIdleHook() {
  if (IdleHook hook = idleHook.load()) hook();
}

void IdleWait(int sliceMs) {
  RunIdleHook();
  int wake = WakeFd();
  std::vector<pollfd> fds;
  {
    std::lock_guard<std::mutex> hold(lock);
    for (int fd : sources) fds.push_back(pollfd{fd, POLLIN, 0});
  }
  std::vector<Armed> armed;
  {
    std::lock_guard<std::mutex> hold(watchLock);
    for (const Watch& w : watches) {
      const int fd = w.arm(w.context);
      if (fd < 0) continue;
      armed.push_back(Armed{w.context, w.disarm, w.serial, fds.size()});
      fds.push_back(pollfd{fd, short(POLLIN | POLLRDHUP), 0});
    }
  }
  if (wake >= 0) fds.push_back(pollfd{wake, POLLIN, 0});
  int r = poll(fds.data(), fds.size(), std::max(sliceMs, 0));
  if (!armed.empty()) {
    std::lock_guard<std::mutex> hold(watchLock);
    for (const Armed& a : armed) {
      if (StillWatched(a)) a.disarm(a.context, r > 0 && fds[a.slot].revents != 0);
    }
  }
  if (r > 0 && wake >= 0 && (fds.back().revents & POLLIN)) {
    uint64_t count;
    while (read(wake, &count, sizeof count) < 0 && errno == EINTR) {
    }
  }
}

void IdleWake() {
  int wake = WakeFd();
  if (wake < 0) return;
  uint64_t one = 1;
  while (write(wake, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

}  // namespace pc
