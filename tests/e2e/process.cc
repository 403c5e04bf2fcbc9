/*
 * Programs are started by fork and exec in two ways that share one plan of arguments and
 * environment and one exec step. Run stays with the child until both its outputs close or the time
 * is up, feeding input and draining output through pipes in one poll loop. Start returns at once
 * with a Child, which owns the process and two output files and later waits for it, signals it or
 * kills it. A Child's status stays negative until its process has been reaped, and that decides
 * whether the pid may still be used. CPU time is read separately from /proc.
 */
#include "tests/e2e/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace e2e {

namespace {

// What the child needs, made before the fork: between fork and exec the
// child of a threaded program may only make async-signal-safe calls (no
// allocation, no setenv), since another thread may have held a lock of
// the allocator or the environment at the moment of the fork.
struct ExecPlan {
  std::vector<std::string> argStrings, envStrings;
  // These point into the strings above. Moving the plan keeps them valid, because a moved vector
  // hands over its elements in place, but a copied plan would still point into the original.
  std::vector<char*> argv, envp;
  std::string program, cwd;
};

ExecPlan PlanExec(const std::string& program, const RunOptions& options) {
  ExecPlan p;
  p.program = program;
  p.cwd = options.cwd;
  p.argStrings.push_back(program);
  for (auto& a : options.args) p.argStrings.push_back(a);
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    // An inherited variable named in options.env is dropped here, so a new value does not leave
    // two entries of one name and std::nullopt leaves none.
    if (options.env.count(name) == 0) p.envStrings.push_back(entry);
  }
  for (auto& [name, value] : options.env) {
    if (value) p.envStrings.push_back(name + "=" + *value);
  }
  // Pointers are taken only once the string vectors are complete, since a later push_back could
  // move the strings.
  for (auto& a : p.argStrings) p.argv.push_back(a.data());
  p.argv.push_back(nullptr);
  for (auto& e : p.envStrings) p.envp.push_back(e.data());
  p.envp.push_back(nullptr);
  return p;
}

// In the forked child: a session of its own (no controlling terminal, so
// the programs run headless), the directory, then the program with its
// environment. Never returns.
[[noreturn]] void ExecChild(const ExecPlan& p) {
  setsid();
  if (!p.cwd.empty() && chdir(p.cwd.c_str()) != 0) _exit(126);
  execve(p.program.c_str(), p.argv.data(), p.envp.data());
  _exit(127);
}

}  // namespace

std::string ProgramPath(const std::string& name) { return std::string(MOLVAN_BIN_DIR) + "/" + name; }

RunResult Run(const std::string& program, const RunOptions& options) {
  int in[2], out[2], err[2];
  if (pipe(in) || pipe(out) || pipe(err)) return {};
  const ExecPlan plan = PlanExec(program, options);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err[1], 2);
    // The child must not keep in[1], or it would never see the end of its own standard input.
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) close(fd);
    ExecChild(plan);
  }
  // With a write end still open here, the reads below would never report end of file and the loop
  // would run to the deadline.
  close(in[0]);
  close(out[1]);
  close(err[1]);
  RunResult r;
  size_t written = 0;
  if (options.input.empty()) {
    close(in[1]);
    in[1] = -1;
  }
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.timeoutSeconds);
  bool outOpen = true, errOpen = true;
  while (outOpen || errOpen) {
    pollfd fds[3];
    int n = 0;
    if (outOpen) fds[n++] = {out[0], POLLIN, 0};
    if (errOpen) fds[n++] = {err[0], POLLIN, 0};
    if (in[1] >= 0) fds[n++] = {in[1], POLLOUT, 0};
    // The time left is computed anew on each pass, so steady output cannot extend the limit.
    int ms = int(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (ms <= 0) {
      // The waitpid below then normally reports signal 9, giving exit code 137.
      kill(pid, SIGKILL);
      break;
    }
    if (poll(fds, n, ms) < 0) break;
    for (int i = 0; i < n; ++i) {
      if (!fds[i].revents) continue;
      if (fds[i].fd == in[1]) {
        ssize_t w = write(in[1], options.input.data() + written, options.input.size() - written);
        if (w > 0) written += size_t(w);
        // A partial write leaves the rest for the next pass; closing after the last byte gives the
        // program its end of input.
        if (w <= 0 || written == options.input.size()) {
          close(in[1]);
          in[1] = -1;
        }
        continue;
      }
      char buf[65536];
      ssize_t got = read(fds[i].fd, buf, sizeof buf);
      bool isOut = fds[i].fd == out[0];
      if (got <= 0) {
        (isOut ? outOpen : errOpen) = false;
      } else {
        (isOut ? r.out : r.err).append(buf, size_t(got));
      }
    }
  }
  if (in[1] >= 0) close(in[1]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return r;
}

namespace {

std::string ReadFile(const std::string& path) {
  std::string s;
  FILE* f = fopen(path.c_str(), "rb");
  // A file that does not exist yet reads as empty, so output may be asked for before the child has
  // opened its files.
  if (!f) return s;
  char buf[65536];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

}  // namespace

Child Start(const std::string& program, const RunOptions& options) {
  Child c;
  char tmpl[] = "/tmp/molvan-child-XXXXXX";
  int fd = mkstemp(tmpl);
  if (fd < 0) return c;
  close(fd);
  c.outFile_ = std::string(tmpl) + ".out";
  c.errFile_ = std::string(tmpl) + ".err";
  unlink(tmpl);
  const ExecPlan plan = PlanExec(program, options);
  pid_t pid = fork();
  if (pid == 0) {
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    int out = open(c.outFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(c.errFile_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(out, 1);
    dup2(err, 2);
    ExecChild(plan);
  }
  c.pid_ = pid;
  return c;
}

Child::Child(Child&& other) noexcept
    : pid_(other.pid_), status_(other.status_), outFile_(std::move(other.outFile_)),
      errFile_(std::move(other.errFile_)) {
  // The source must neither kill the process nor delete the files when it is destroyed, as happens
  // when a vector of children grows.
  other.pid_ = -1;
  other.outFile_.clear();
  other.errFile_.clear();
}

Child::~Child() {
  if (pid_ > 0 && status_ < 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  if (!outFile_.empty()) unlink(outFile_.c_str());
  if (!errFile_.empty()) unlink(errFile_.c_str());
}

int Child::Wait(int timeoutSeconds) {
  if (pid_ <= 0) return -1;
  // A reaped process cannot be waited for again, so its result is kept.
  if (status_ >= 0) return status_;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
  for (;;) {
    int st;
    pid_t r = waitpid(pid_, &st, WNOHANG);
    if (r == pid_) {
      status_ = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
      return status_;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      // This call returns -1 for the timeout, but later calls return the stored 137.
      status_ = 128 + SIGKILL;
      return -1;
    }
    usleep(2000);
  }
}

void Child::Signal(int sig) {
  if (pid_ > 0 && status_ < 0) kill(pid_, sig);
}

std::string Child::Out() const { return ReadFile(outFile_); }
std::string Child::Err() const { return ReadFile(errFile_); }

long CpuTicks(int pid) {
  std::ifstream f("/proc/" + std::to_string(pid) + "/stat");
  std::string stat((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // The program name in parentheses may itself hold spaces or parentheses, so fields are counted
  // from the last one: in "42 (a b) S 1" the rest starts at "S".
  const size_t close = stat.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream rest(stat.substr(close + 2));
  // From field 3 (state) on; utime and stime are fields 14 and 15.
  std::string field;
  long utime = -1, stime = -1;
  for (int i = 3; i <= 15 && rest >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) stime = std::stol(field);
  }
  return utime < 0 || stime < 0 ? -1 : utime + stime;
}

}  // namespace e2e
