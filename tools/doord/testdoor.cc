// A door for the server's tests: takes DOOR32.SYS as its first argument,
// says on the caller's socket who and where it is, then does what the
// caller's keys say:
//   q  ends with exit code 0          e  ends with exit code 3
//   k  kills itself (a crash)          f  leaves a child in its group behind
//   d  leaves a child outside its group, holding the node's lock for 3 s
//   w  tells its working directory, TESTDOOR_VAR and its open descriptors
// and echoes every other byte. A caller who hangs up ends it (exit 0).
#include <dirent.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

void Say(int fd, const std::string& text) { (void)!write(fd, text.data(), text.size()); }

std::string OpenDescriptors() {
  std::string out;
  DIR* d = opendir("/proc/self/fd");
  std::vector<int> fds;
  const int own = d ? dirfd(d) : -1;
  while (dirent* e = d ? readdir(d) : nullptr) {
    if (e->d_name[0] == '.') continue;
    const int fd = std::atoi(e->d_name);
    if (fd != own) fds.push_back(fd);
  }
  if (d) closedir(d);
  std::sort(fds.begin(), fds.end());
  for (int fd : fds) out += (out.empty() ? "" : " ") + std::to_string(fd);
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 1;
  std::vector<std::string> lines;
  {
    std::ifstream in(argv[1]);
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      lines.push_back(line);
    }
  }
  if (lines.size() < 11) {
    std::fprintf(stderr, "testdoor: %s has %zu lines\n", argv[1], lines.size());
    return 1;
  }
  const int fd = std::atoi(lines[1].c_str());
  std::string args;
  for (int i = 2; i < argc; ++i) args += std::string(" ") + argv[i];
  std::fprintf(stderr, "testdoor: started on node %s\n", lines[10].c_str());
  Say(fd, "testdoor node " + lines[10] + " name " + lines[6] + " board " + lines[3] + " minutes " + lines[8] +
              " args" + args + "\r\n");
  char c;
  for (;;) {
    const ssize_t n = read(fd, &c, 1);
    if (n <= 0) return 0;
    switch (c) {
      case 'q':
        Say(fd, "bye\r\n");
        return 0;
      case 'e':
        std::fprintf(stderr, "testdoor: asked to fail\n");
        return 3;
      case 'k':
        kill(getpid(), SIGKILL);
        break;
      case 'f':
        if (fork() == 0) {
          for (;;) pause();
        }
        return 0;
      case 'd': {
        // The door ends only once the child is out of its group.
        int ready[2];
        if (pipe(ready) != 0) return 1;
        if (fork() == 0) {
          setsid();
          close(fd);
          (void)!write(ready[1], "x", 1);
          sleep(3);
          _exit(0);
        }
        (void)!read(ready[0], &c, 1);
        return 0;
      }
      case 'w': {
        char cwd[4096] = {};
        (void)!getcwd(cwd, sizeof cwd);
        const char* var = std::getenv("TESTDOOR_VAR");
        const char* molvan = std::getenv("MOLVAN_COM1");
        Say(fd, std::string("cwd ") + cwd + " var " + (var ? var : "-") + " molvan " + (molvan ? molvan : "-") +
                    " fds " + OpenDescriptors() + "\r\n");
        break;
      }
      default:
        Say(fd, std::string(1, c));
    }
  }
}
