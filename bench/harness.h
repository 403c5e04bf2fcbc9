// The benchmarks' common ground: the built programs, boards written by the
// board tool, child processes with their resource use, CPU time read from
// /proc, a few statistics and the one result line each figure prints.
//
// Every benchmark prints exactly one line per figure on standard output,
//   name: figure unit (goal ...; reference ...)
// with the reference measured in the same run, and says what it did on
// standard error. Its exit code is 0 when every goal was met, 1 when one
// was missed, 2 when the benchmark itself could not run.
#pragma once

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace bench {

using Clock = std::chrono::steady_clock;

inline double Seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }
inline double Millis(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The built programs (topwriters, bulletin, mkboard), the benchmarks' own
// (echo_server) and the source tree.
std::string Program(const std::string& name);
std::string BenchProgram(const std::string& name);
std::string SourcePath(const std::string& relative);

// A fresh directory under the benchmark work directory (BENCH_WORK_DIR, or
// the system's temporary directory), removed when the object goes.
class WorkDir {
 public:
  explicit WorkDir(const std::string& name);
  ~WorkDir();
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;
  const std::string& path() const { return path_; }
  std::string file(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

// Writes the sample board (tools/sample/board.json) into dir with mkboard;
// false after a message on standard error when that fails.
bool WriteSampleBoard(const std::string& dir);
// mkboard --users count FILE.
bool WriteUsers(const std::string& file, long count);

// The environment of a door on a board in dir: MOLVAN, MOLVAN_DRIVE_C,
// headless, without the console socket.
std::map<std::string, std::optional<std::string>> DoorEnv(const std::string& dir);

// A child process: standard input from /dev/null, standard output and
// error to the given files ("" for /dev/null), in its own session.
struct Spawned {
  pid_t pid = -1;
  Clock::time_point started;  // just before fork
};
Spawned Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd,
              const std::string& outFile = "", const std::string& errFile = "");
// Waits for the child; its exit code (128 + signal) and resource use.
struct Ended {
  int exitCode = -1;
  Clock::time_point at;
  rusage usage{};
  double MaxRssMiB() const { return double(usage.ru_maxrss) / 1024.0; }
};
Ended WaitChild(pid_t pid);
// Sends SIGKILL and reaps.
void KillChild(pid_t pid);

// The CPU time a running process has used (user + system, all threads),
// from /proc/<pid>/stat; negative when it cannot be read.
double ProcessCpuSeconds(pid_t pid);
// The same to the nanosecond: the time its threads have run, summed from
// /proc/<pid>/task/*/schedstat; negative when that cannot be read.
double ProcessRunSeconds(pid_t pid);

// Statistics of a sample (q from 0 to 1; nearest rank).
double Percentile(std::vector<double> values, double q);
inline double Median(const std::vector<double>& values) { return Percentile(values, 0.5); }

// Formats a number with the given decimals.
std::string Fixed(double value, int decimals);

// Prints the result line on standard output and remembers whether its goal
// was met; Finish gives the exit code.
void Result(const std::string& name, const std::string& figure, const std::string& goal,
            const std::string& reference, bool met);
int Finish();
// Says something on standard error (what was measured, how).
void Note(const std::string& line);
// Ends the benchmark with exit code 2 after a message.
[[noreturn]] void Fail(const std::string& why);

// Reads a whole file ("" when missing).
std::string ReadFile(const std::string& path);
bool WriteFile(const std::string& path, const std::string& bytes);

}  // namespace bench
