// Date, time and delay. The clock is kept as milliseconds of naive local
// time (no time zone, no daylight saving step), so a clock that a test sets
// moves exactly as far as it is advanced.

#include <time.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <mutex>

#include "pc/dos/idle.h"
#include "pc/dos/system.h"

namespace pc {
namespace {

constexpr int64_t kMsPerDay = 86400000;

std::mutex lock;
bool fixed = false;        // SetClock was called
bool running = false;      // a fixed clock goes on from where it was set
int64_t fixedMs = 0;       // the moment it was set to
std::chrono::steady_clock::time_point fixedAt;
int64_t offsetMs = 0;      // AdvanceClock and standing Delay steps

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's
// days_from_civil), good for any month number by carrying whole years.
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y += (m - 1) >= 0 ? (m - 1) / 12 : -((12 - m) / 12);
  m = ((m - 1) % 12 + 12) % 12 + 1;
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

int64_t ToMs(const DateTime& t) {
  return DaysFromCivil(t.year, t.month, t.day) * kMsPerDay +
         ((int64_t{t.hour} * 60 + t.minute) * 60 + t.second) * 1000 + int64_t{t.hundredths} * 10;
}

DateTime FromMs(int64_t ms) {
  int64_t days = ms >= 0 ? ms / kMsPerDay : -((-ms + kMsPerDay - 1) / kMsPerDay);
  int64_t rest = ms - days * kMsPerDay;
  DateTime t{};
  CivilFromDays(days, t.year, t.month, t.day);
  t.dayOfWeek = static_cast<int>(((days + 4) % 7 + 7) % 7);  // 1970-01-01 was a Thursday
  t.hour = static_cast<int>(rest / 3600000);
  t.minute = static_cast<int>(rest / 60000 % 60);
  t.second = static_cast<int>(rest / 1000 % 60);
  t.hundredths = static_cast<int>(rest / 10 % 100);
  return t;
}

// REQUIRES: lock held. The local time of a second is worked out once: the
// kit asks for the time many times a second.
int64_t HostLocalMs() {
  static time_t lastSecond = -1;
  static int64_t lastSecondMs = 0;
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  if (now.tv_sec != lastSecond) {
    tm local;
    localtime_r(&now.tv_sec, &local);
    DateTime t{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, 0,
               local.tm_hour, local.tm_min, local.tm_sec, 0};
    lastSecond = now.tv_sec;
    lastSecondMs = ToMs(t);
  }
  return lastSecondMs + now.tv_nsec / 1000000;
}

// REQUIRES: lock held.
int64_t NowMs() {
  int64_t ms;
  if (fixed) {
    ms = fixedMs;
    if (running) {
      ms += std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fixedAt)
                .count();
    }
  } else {
    ms = HostLocalMs();
  }
  return ms + offsetMs;
}

}  // namespace

DateTime Now() {
  // The date and time of a second are worked out once: the kit's waiting
  // loop asks for them several times a pass.
  static int64_t cachedSecond = -1;
  static DateTime cached{};
  std::lock_guard<std::mutex> hold(lock);
  const int64_t ms = NowMs();
  if (ms < 0) return FromMs(ms);
  if (ms / 1000 != cachedSecond) {
    cachedSecond = ms / 1000;
    cached = FromMs(cachedSecond * 1000);
  }
  DateTime t = cached;
  t.hundredths = static_cast<int>(ms % 1000 / 10);
  return t;
}

int MsToNextSecond() {
  std::lock_guard<std::mutex> hold(lock);
  if (fixed && !running) return 1000;
  const int64_t ms = NowMs();
  return int(1000 - ((ms % 1000) + 1000) % 1000);
}

void SetClock(const DateTime& t, bool run) {
  std::lock_guard<std::mutex> hold(lock);
  fixed = true;
  running = run;
  fixedMs = ToMs(t);
  fixedAt = std::chrono::steady_clock::now();
  offsetMs = 0;
}

void AdvanceClock(int seconds) {
  std::lock_guard<std::mutex> hold(lock);
  offsetMs += int64_t{seconds} * 1000;
}

int64_t SteadyMs() {
  std::lock_guard<std::mutex> hold(lock);
  if (fixed) return NowMs();
  const auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration_cast<std::chrono::milliseconds>(now).count() + offsetMs;
}

void ResetClock() {
  std::lock_guard<std::mutex> hold(lock);
  fixed = false;
  running = false;
  offsetMs = 0;
}

void Delay(int ms) {
  if (ms <= 0) return;
  RunIdleHook();
  {
    std::lock_guard<std::mutex> hold(lock);
    if (fixed && !running) {
      offsetMs += ms;
      return;
    }
  }
  timespec left{ms / 1000, static_cast<long>(ms % 1000) * 1000000};
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

}  // namespace pc
