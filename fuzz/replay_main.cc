// Replays a fuzz target's corpus: every file named on the command line, and
// every file of every directory named there (in name order), goes through
// LLVMFuzzerTestOneInput, each in a child process of its own, so that a
// fault found by the sanitizers or by a target's checks is reported with
// the file's name and the rest of the corpus is still replayed. Exits 1
// when any input failed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) __attribute__((weak));

namespace {

// In the child: the input, then the normal exit (where the leak check runs).
[[noreturn]] void RunInput(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A copy of exactly the file's size, so that a read past its end is seen.
  std::vector<uint8_t> data(bytes.begin(), bytes.end());
  LLVMFuzzerTestOneInput(data.empty() ? nullptr : data.data(), data.size());
  std::exit(0);
}

bool Passes(const std::filesystem::path& path) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    std::perror("fork");
    return false;
  }
  if (child == 0) RunInput(path);
  int status = 0;
  if (waitpid(child, &status, 0) != child) return false;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
  if (WIFEXITED(status)) std::fprintf(stderr, "FAILED %s: exit code %d\n", path.c_str(), WEXITSTATUS(status));
  else std::fprintf(stderr, "FAILED %s: signal %d\n", path.c_str(), WTERMSIG(status));
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::vector<std::filesystem::path> files;
  for (int i = 1; i < argc; ++i) {
    std::filesystem::path arg(argv[i]);
    if (!std::filesystem::is_directory(arg)) {
      files.push_back(arg);
      continue;
    }
    std::vector<std::filesystem::path> inDir;
    for (const auto& e : std::filesystem::directory_iterator(arg))
      if (e.is_regular_file()) inDir.push_back(e.path());
    std::sort(inDir.begin(), inDir.end());
    files.insert(files.end(), inDir.begin(), inDir.end());
  }
  int passed = 0, failed = 0;
  for (const auto& f : files) (Passes(f) ? passed : failed)++;
  std::printf("replay: %d passed, %d failed\n", passed, failed);
  return failed == 0 && passed > 0 ? 0 : 1;
}
