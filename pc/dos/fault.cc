/*
 * Numbers file operations as they come and decides for each whether it fails with the error its
 * caller passed in. The fault is read from the environment at the first operation, unless
 * SetFileFault came earlier; a later SetFileFault replaces it. The state is process-wide and
 * atomic, so threads share one count.
 */
#include "pc/dos/fault.h"

#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <string>

#include "pc/dos/system.h"

namespace pc {
namespace {

std::once_flag fromEnvironment;
// Set once the environment was read: the check on every operation is then
// one load, not a call_once.
std::atomic<bool> environmentRead{false};
std::atomic<long> failAt{0};
std::atomic<bool> failPersists{false};
std::atomic<long> count{0};
std::atomic<long> injected{0};

void ReadEnvironment() {
  long n;
  bool persist;
  if (ParseFileFault(GetEnv("MOLVAN_FAIL_FILE_OP"), n, persist)) {
    failAt = n;
    failPersists = persist;
  }
}

void Tell(long n, const char* what, std::string_view name, int error) {
  std::string line = "molvan: injected failure of file operation " + std::to_string(n) + " (" + what + " " +
                     std::string(name) + "): error " + std::to_string(error) + "\n";
  (void)!write(STDERR_FILENO, line.data(), line.size());
}

void ReadEnvironmentOnce() {
  if (environmentRead.load(std::memory_order_acquire)) return;
  std::call_once(fromEnvironment, ReadEnvironment);
  environmentRead.store(true, std::memory_order_release);
}

}  // namespace

// n and persist may be changed even when the result is false: "5x" leaves 5 in n, so use them only
// after a true result.
bool ParseFileFault(std::string_view value, long& n, bool& persist) {
  persist = false;
  const size_t comma = value.find(',');
  if (comma != std::string_view::npos) {
    if (value.substr(comma + 1) != "persist") return false;
    persist = true;
    value = value.substr(0, comma);
  }
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
  return ec == std::errc() && end == value.data() + value.size() && n > 0;
}

int FileOpFault(const char* what, std::string_view name, int error) {
  ReadEnvironmentOnce();
  const long n = count.fetch_add(1, std::memory_order_relaxed) + 1;
  const long at = failAt.load(std::memory_order_relaxed);
  // With at = 3, operation 3 fails, and 4 onward only if the fault persists.
  if (at == 0 || n < at || (n > at && !failPersists.load())) return 0;
  // Only the first failure is told, so a persisting fault writes one line.
  if (injected++ == 0) Tell(n, what, name, error);
  return error;
}

void SetFileFault(long n, bool persist) {
  // Uses up the once flag, so that a later first operation cannot put the environment's fault over
  // this one.
  std::call_once(fromEnvironment, [] {});
  environmentRead.store(true, std::memory_order_release);
  failAt = n < 0 ? 0 : n;
  failPersists = persist;
  count = 0;
  injected = 0;
}

long FileOpCount() { return count.load(); }
long FileFaultsInjected() { return injected.load(); }

}  // namespace pc
