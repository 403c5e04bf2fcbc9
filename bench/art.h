// The ANSI art in bench/data (real BBS display files, MIT licence): each
// file as the kit reads a display file, up to its Ctrl-Z (where the SAUCE
// record begins), ended by a line end when its last line has none.
#pragma once

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"

namespace bench {

inline std::vector<std::string> ArtFiles() {
  std::vector<std::string> names;
  for (auto& e : std::filesystem::directory_iterator(SourcePath("bench/data")))
    if (e.path().extension() == ".ans") names.push_back(e.path().string());
  std::sort(names.begin(), names.end());
  if (names.empty()) Fail("no ANSI art in bench/data");
  return names;
}

// Every art file in turn, as one display file.
inline std::string ArtText() {
  std::string all;
  for (const std::string& name : ArtFiles()) {
    std::string bytes = ReadFile(name);
    bytes = bytes.substr(0, bytes.find('\x1a'));
    if (!bytes.empty() && bytes.back() != '\n') bytes += "\r\n";
    all += bytes;
  }
  return all;
}

}  // namespace bench
