/*
 * Starts the measured programs as child processes, reads what they cost from wait4 and /proc, and
 * turns the figures into result lines and an exit code. A pid from Spawn belongs to the caller,
 * who ends it with WaitChild or KillChild; both reap the child. Results go to standard output and
 * notes to standard error. One missed goal makes Finish return 1, while Fail leaves at once with
 * 2.
 */
#include "bench/harness.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>

namespace bench {

namespace {

bool allMet = true;

}  // namespace

std::string Program(const std::string& name) { return std::string(MOLVAN_BIN_DIR) + "/" + name; }

std::string BenchProgram(const std::string& name) { return std::string(BENCH_BIN_DIR) + "/" + name; }

std::string SourcePath(const std::string& relative) { return std::string(MOLVAN_SOURCE_DIR) + "/" + relative; }

// An unset or empty BENCH_WORK_DIR falls back to the system's temporary directory. mkdtemp
// overwrites the six X in place, so it gets a writable copy ended by a zero byte.
WorkDir::WorkDir(const std::string& name) {
  const char* base = std::getenv("BENCH_WORK_DIR");
  std::string root = base && *base ? base : std::filesystem::temp_directory_path().string();
  std::filesystem::create_directories(root);
  std::string tmpl = root + "/" + name + "-XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) Fail("cannot make a work directory under " + root);
  path_ = buf.data();
}

WorkDir::~WorkDir() {
  // With an error code a failed removal does not throw out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

namespace {

// Drops the program's standard output but lets its errors through to the benchmark's own. A
// program that cannot be executed also gives false, since its child exits with 127.
bool RunQuietly(const std::string& program, const std::vector<std::string>& args) {
  Spawned s = Spawn(program, args, {}, "", "", "/dev/stderr");
  if (s.pid < 0) return false;
  return WaitChild(s.pid).exitCode == 0;
}

}  // namespace

bool WriteSampleBoard(const std::string& dir) {
  if (RunQuietly(Program("mkboard"), {SourcePath("tools/sample/board.json"), dir})) return true;
  Note("mkboard could not write the sample board into " + dir);
  return false;
}

bool WriteUsers(const std::string& file, long count) {
  if (RunQuietly(Program("mkboard"), {"--users", std::to_string(count), file})) return true;
  Note("mkboard could not write " + std::to_string(count) + " users to " + file);
  return false;
}

std::map<std::string, std::optional<std::string>> DoorEnv(const std::string& dir) {
  return {{"MOLVAN", "C:\\BBS"},
          {"MOLVAN_DRIVE_C", dir},
          {"MOLVAN_CONSOLE", "none"},
          {"MOLVAN_CONSOLE_SOCKET", "off"}};
}

// An entry of env with a value replaces the inherited variable, one without a value removes it.
// The program must be a path, as execve does not search PATH. A failed chdir or exec still returns
// a valid pid and shows only as exit code 126 or 127 in WaitChild.
Spawned Spawn(const std::string& program, const std::vector<std::string>& args,
              const std::map<std::string, std::optional<std::string>>& env, const std::string& cwd,
              const std::string& outFile, const std::string& errFile) {
  // Everything the child needs is made before the fork, so that the time
  // from fork to exec is as short as it can be.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::map<std::string, std::string> vars;
  for (char** e = environ; *e; ++e) {
    std::string_view kv(*e);
    // Splits at the first equals sign, so A=b=c gives the name A and the value b=c.
    size_t eq = kv.find('=');
    if (eq != std::string_view::npos) vars[std::string(kv.substr(0, eq))] = std::string(kv.substr(eq + 1));
  }
  for (auto& [name, value] : env) {
    if (value) vars[name] = *value;
    else vars.erase(name);
  }
  std::vector<std::string> envStrings;
  for (auto& [name, value] : vars) envStrings.push_back(name + "=" + value);
  std::vector<char*> envp;
  // The pointers lead into envStrings, which must not grow after this: growing could move the
  // strings.
  for (auto& s : envStrings) envp.push_back(s.data());
  envp.push_back(nullptr);
  int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
  int out = open(outFile.empty() ? "/dev/null" : outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  int err = errFile == "/dev/stderr" ? dup(STDERR_FILENO)
                                     : open(errFile.empty() ? "/dev/null" : errFile.c_str(),
                                            O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  Spawned s;
  s.started = Clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    // A session of its own keeps the terminal's signals, such as Ctrl-C, from the child.
    setsid();
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
    execve(program.c_str(), argv.data(), envp.data());
    // _exit skips the exit handlers and the output buffers copied from the parent, which would
    // otherwise be written twice.
    _exit(127);
  }
  close(in);
  close(out);
  close(err);
  s.pid = pid;
  return s;
}

Ended WaitChild(pid_t pid) {
  Ended e;
  int status = 0;
  pid_t r;
  do {
    r = wait4(pid, &status, 0, &e.usage);
  } while (r < 0 && errno == EINTR);
  e.at = Clock::now();
  // A child ended by a signal gives 128 plus its number: SIGKILL, 9, gives 137.
  if (r == pid) e.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return e;
}

void KillChild(pid_t pid) {
  // kill would take 0 or a negative pid as a whole group of processes.
  if (pid <= 0) return;
  kill(pid, SIGKILL);
  WaitChild(pid);
}

double ProcessCpuSeconds(pid_t pid) {
  std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name stands in parentheses and may hold blanks: count the
  // fields after its closing parenthesis (state is field 3, utime 14,
  // stime 15).
  size_t close = stat.rfind(')');
  // A process that is gone reads as an empty string and ends here.
  if (close == std::string::npos) return -1;
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n == 14) utime = std::stoull(field);
    if (n == 15) stime = std::stoull(field);
  }
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// Sums the nanoseconds each listed thread has run, finer than the clock ticks of
// ProcessCpuSeconds. Gives -1 when no thread could be read, so that 0 remains a real figure.
double ProcessRunSeconds(pid_t pid) {
  std::error_code ec;
  unsigned long long ns = 0;
  bool any = false;
  for (auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
    std::istringstream fields(ReadFile(task.path().string() + "/schedstat"));
    unsigned long long run = 0;
    if (fields >> run) {
      ns += run;
      any = true;
    }
  }
  return any ? double(ns) / 1e9 : -1;
}

// Takes the nearest rank, without interpolation: for 50 values and q 0.99, 49.5 rounds up to rank
// 50, the largest. No values give NAN, which fails any goal compared with < or <=.
double Percentile(std::vector<double> values, double q) {
  if (values.empty()) return NAN;
  std::sort(values.begin(), values.end());
  size_t rank = size_t(std::ceil(q * double(values.size())));
  if (rank < 1) rank = 1;
  return values[rank - 1];
}

std::string Fixed(double value, int decimals) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.*f", decimals, value);
  return buf;
}

void Result(const std::string& name, const std::string& figure, const std::string& goal,
            const std::string& reference, bool met) {
  std::cout << name << ": " << figure << " (goal " << goal << "; reference " << reference << ")" << std::endl;
  if (!met) {
    allMet = false;
    Note(name + ": goal missed");
  }
}

int Finish() { return allMet ? 0 : 1; }

void Note(const std::string& line) { std::cerr << line << std::endl; }

// std::exit does not unwind the stack, so a caller's WorkDir stays on disk and running children
// must be killed before the call.
void Fail(const std::string& why) {
  Note("benchmark failed: " + why);
  std::exit(2);
}

// A file that cannot be opened gives an empty string, the same as an empty file. Reading to the
// end, not by size, suits /proc, whose files report size 0.
std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

}  // namespace bench
