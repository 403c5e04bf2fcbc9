// Test support for the pc/dos tests: a fresh host directory and plain file
// helpers. Kept here, below the kit, so these tests need nothing above pc/.
#pragma once

#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace pc_test {

class TestDir {
 public:
  TestDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "molvan-dos-XXXXXX").string();
    path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
  }
  ~TestDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestDir(const TestDir&) = delete;
  TestDir& operator=(const TestDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

  // Writes a file under the directory, making the directories on the way.
  void write(const std::string& name, const std::string& content) const {
    std::filesystem::create_directories(std::filesystem::path(file(name)).parent_path());
    std::ofstream(file(name), std::ios::binary) << content;
  }
  void mkdir(const std::string& name) const { std::filesystem::create_directories(file(name)); }
  std::string read(const std::string& name) const {
    std::ifstream in(file(name), std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
  }
  void readOnly(const std::string& name) const { chmod(file(name).c_str(), 0444); }

 private:
  std::string path_;
};

// Maps a drive letter for the lifetime of the object.
class DriveMapping {
 public:
  DriveMapping(char letter, const std::string& dir) : name_(std::string("MOLVAN_DRIVE_") + letter) {
    setenv(name_.c_str(), dir.c_str(), 1);
  }
  ~DriveMapping() { unsetenv(name_.c_str()); }

 private:
  std::string name_;
};

// A full disk for the lifetime of the object: the file-size limit at
// `bytes`, SIGXFSZ ignored (as a board does for its doors), so that a write
// past it fails as one on a full disk does.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &oldAction_);
    getrlimit(RLIMIT_FSIZE, &saved_);
    rlimit small = saved_;
    small.rlim_cur = bytes;
    set_ = setrlimit(RLIMIT_FSIZE, &small) == 0;
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    sigaction(SIGXFSZ, &oldAction_, nullptr);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool set() const { return set_; }

 private:
  struct sigaction oldAction_ = {};
  rlimit saved_{};
  bool set_ = false;
};

}  // namespace pc_test
