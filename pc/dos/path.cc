#include "pc/dos/path.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <vector>

#include "pc/dos/errors.h"
#include "pc/dos/system.h"

namespace pc {
namespace {

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

// The name in dir that stands for the DOS name: the name itself when it
// exists, else the first (in byte order) that equals it without regard to
// case, else nothing. Sorting makes the choice the same on every run when a
// directory holds two names that differ only in case.
bool MatchName(const std::string& dir, const std::string& name, std::string& found) {
  struct stat st;
  std::string exact = dir.empty() ? name : dir + "/" + name;
  if (lstat(exact.c_str(), &st) == 0) {
    found = name;
    return true;
  }
  DIR* d = opendir(dir.empty() ? "." : dir.c_str());
  if (!d) return false;
  std::vector<std::string> candidates;
  while (dirent* e = readdir(d)) {
    if (SameIgnoringCase(e->d_name, name)) candidates.emplace_back(e->d_name);
  }
  closedir(d);
  if (candidates.empty()) return false;
  found = *std::min_element(candidates.begin(), candidates.end());
  return true;
}

// The host directory a drive letter stands for; empty when unmapped.
std::string DriveRoot(char letter) {
  char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
  char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  std::string root = GetEnv(std::string("MOLVAN_DRIVE_") + upper);
  if (root.empty()) root = GetEnv(std::string("MOLVAN_DRIVE_") + lower);
  return root;
}

// Walks down from base, matching each existing name without regard to
// case; once a name is missing the rest cannot exist and keeps its given
// case.
std::string Walk(const std::string& base, const std::vector<std::string>& names) {
  std::string host = base;
  bool exists = true;
  for (const std::string& name : names) {
    std::string use = name;
    if (exists && name != "..") {
      std::string found;
      if (MatchName(host, name, found)) {
        use = found;
      } else {
        exists = false;
      }
    }
    if (!host.empty() && host.back() != '/') host += '/';
    host += use;
  }
  return host;
}

}  // namespace

bool HostPath(std::string_view dosPath, std::string& hostPath, int* error) {
  if (error) *error = kErrNone;
  if (dosPath.empty()) {  // names nothing: an open finds no file
    hostPath.clear();
    return true;
  }
  std::string path(dosPath);
  std::replace(path.begin(), path.end(), '\\', '/');

  // The base the names are found under, and whether ".." may climb above it.
  std::string base;
  bool clamp = false;  // a drive root or "/": ".." stays there, as on DOS
  size_t start = 0;
  if (path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
    base = DriveRoot(path[0]);
    if (base.empty()) {
      if (error) *error = kErrPathNotFound;
      hostPath.clear();
      return false;
    }
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    clamp = true;
    start = 2;  // "C:NAME" is read as relative to the drive's root
  } else if (!path.empty() && path[0] == '/') {
    base = "/";
    clamp = true;
  }

  std::vector<std::string> names;
  bool trailingSlash = !path.empty() && path.back() == '/' && path.size() > start;
  size_t i = start;
  while (i < path.size()) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    std::string name = path.substr(i, j - i);
    i = j + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") {
      if (!names.empty() && names.back() != "..") {
        names.pop_back();
      } else if (!clamp) {
        names.push_back(name);
      }
      continue;
    }
    names.push_back(name);
  }

  // Most paths are given in the case they have on the disk: when the whole
  // path exists as given, every name on the way does too and the walk below
  // would keep each one as it is, so one look-up stands for one per name.
  std::string host = base;
  for (const std::string& name : names) {
    if (!host.empty() && host.back() != '/') host += '/';
    host += name;
  }
  struct stat st;
  if (names.empty() || lstat(host.c_str(), &st) != 0) host = Walk(base, names);
  if (host.empty()) host.push_back('.');  // (assigning "." trips a false -Wrestrict of GCC 12)
  if (trailingSlash && host.back() != '/') host += '/';
  hostPath = host;
  return true;
}

std::string HostPath(std::string_view dosPath) {
  std::string host;
  if (!HostPath(dosPath, host)) return std::string();
  return host;
}

std::string AbsoluteHostPath(std::string_view dosPath) {
  std::string host = HostPath(dosPath);
  if (host.empty() || host[0] == '/') return host;
  char cwd[4096];
  if (getcwd(cwd, sizeof cwd) == nullptr) return host;
  std::string base = cwd;
  if (host == ".") return base;
  if (host.rfind("./", 0) == 0) host.erase(0, 2);
  return base == "/" ? "/" + host : base + "/" + host;
}

}  // namespace pc
