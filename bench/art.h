// The ANSI art in bench/data (real BBS display files, MIT licence): each
// file as the kit reads a display file, up to its Ctrl-Z (where the SAUCE
// record begins), ended by a line end when its last line has none; the
// same art as a .PCB file of the kit's markup; a display file of either
// repeated to a given size; and libvterm parsing bytes, the references'
// terminal.
#pragma once

#include <vterm.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/harness.h"
#include "pc/video/cp437.h"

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

// The art as a board writes a .PCB file: each colour sequence (ESC [ ... m)
// becomes the "@X" code of the same colours, cursor sequences stay, and
// every 20th line is a greeting with data macros.
inline std::string PcbArtText() {
  static constexpr char kHex[] = "0123456789ABCDEF";
  static constexpr int kAnsiToPc[8] = {0, 4, 2, 6, 1, 5, 3, 7};
  const std::string art = ArtText();
  std::string out;
  int fore = 7, back = 0, lines = 0;
  bool bold = false, blink = false;
  for (size_t i = 0; i < art.size(); ++i) {
    char c = art[i];
    if (c == '\n' && ++lines % 20 == 0)
      out += "\n@X0FWelcome @USERNAME@ of @LOCATION@, node @NODE@, @TIMELEFT@ minutes left.@X07\r";
    if (c != 27 || i + 1 >= art.size() || art[i + 1] != '[') {
      out += c;
      continue;
    }
    size_t end = i + 2;
    while (end < art.size() && ((art[end] >= '0' && art[end] <= '9') || art[end] == ';')) ++end;
    if (end >= art.size() || art[end] != 'm') {
      out += c;
      continue;
    }
    std::string params = art.substr(i + 2, end - i - 2);
    if (params.empty()) params = "0";
    size_t p = 0;
    while (p <= params.size()) {
      size_t semi = params.find(';', p);
      if (semi == std::string::npos) semi = params.size();
      int n = semi > p ? std::stoi(params.substr(p, semi - p)) : 0;
      if (n == 0) fore = 7, back = 0, bold = blink = false;
      else if (n == 1) bold = true;
      else if (n == 5) blink = true;
      else if (n >= 30 && n <= 37) fore = kAnsiToPc[n - 30];
      else if (n >= 40 && n <= 47) back = kAnsiToPc[n - 40];
      p = semi + 1;
    }
    out += "@X";
    out += kHex[back + (blink ? 8 : 0)];
    out += kHex[fore + (bold ? 8 : 0)];
    i = end;
  }
  return out;
}

// Whole lines of `text` repeated until at least `size` bytes.
inline std::string Repeated(const std::string& text, size_t size) {
  std::string body;
  while (body.size() < size) body += text;
  size_t lineEnd = body.find('\n', size);
  if (lineEnd != std::string::npos) body.resize(lineEnd + 1);
  return body;
}

// A libvterm terminal of 80 x 25 with a screen, fed code page 437 bytes as
// UTF-8 (converted before the clock starts: libvterm does not know the PC
// code page). Parse gives the seconds it took.
class VtermReference {
 public:
  explicit VtermReference(const std::string& cp437) {
    for (unsigned char b : cp437) {
      if (b < 0x80) utf8_ += char(b);
      else utf8_ += pc::Cp437Glyph(b);
    }
  }
  double Parse() const {
    VTerm* vt = vterm_new(25, 80);
    vterm_set_utf8(vt, 1);
    VTermScreen* screen = vterm_obtain_screen(vt);
    vterm_screen_reset(screen, 1);
    Clock::time_point t0 = Clock::now();
    for (size_t at = 0; at < utf8_.size(); at += 4096)
      vterm_input_write(vt, utf8_.data() + at, std::min<size_t>(4096, utf8_.size() - at));
    double s = Seconds(Clock::now() - t0);
    vterm_free(vt);
    return s;
  }

 private:
  std::string utf8_;
};

}  // namespace bench
