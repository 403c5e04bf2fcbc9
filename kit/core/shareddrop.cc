/*
 * Turns the text drop files DOOR32.SYS, DOOR.SYS and DORINFOn.DEF into one SharedDrop. The content
 * is split into lines, a Reader hands out fields by line number counted from 1, and one function
 * per format assigns them. The Reader keeps the first fault while parsing runs on with substitute
 * values, so the result counts only when ParseSharedDrop returns true. The format can be told
 * beforehand from the file's name or its content. The lines are views into the caller's content,
 * which must stay alive until the parse ends.
 */
#include "kit/core/shareddrop.h"

#include <cctype>
#include <vector>

namespace molvan {

namespace {

// Counted in bytes without the line end. The fault text in SplitLines spells the number out, so
// the two must change together.
constexpr size_t kLongestLine = 255;

// The cast matters: toupper is undefined for the negative values that bytes above 0x7F have where
// char is signed.
std::string Upper(std::string_view s) {
  std::string u(s);
  for (char& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
  return u;
}

// Accepts DOS and Unix separators; a path that ends in one gives an empty name.
std::string_view BaseName(std::string_view path) {
  size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The file's lines, up to a Ctrl-Z, with their line ends removed.
struct Lines {
  std::vector<std::string_view> lines;
  SharedDropError fault;
  bool ok = true;
};

// Stops at the first bad line and returns the lines before it together with the fault.
Lines SplitLines(std::string_view content) {
  Lines r;
  // Cut before the line end is chosen, so that bytes behind the Ctrl-Z have no say in it.
  size_t end = content.find('\x1A');
  if (end != std::string_view::npos) content = content.substr(0, end);
  // A byte-order mark that an editor put in front of the first line.
  if (content.substr(0, 3) == "\xEF\xBB\xBF") content.remove_prefix(3);
  // Lines end in LF (CR LF or bare), or, in a file without any LF, in CR.
  const char eol = content.find('\n') == std::string_view::npos ? '\r' : '\n';
  size_t at = 0;
  // A final line end adds no empty line, but empty lines inside the file keep their numbers:
  // "A\r\n\r\nB\r\n" gives "A", "" and "B". The fixed line positions of the formats depend on
  // this.
  while (at < content.size()) {
    size_t lf = content.find(eol, at);
    std::string_view line = content.substr(at, lf == std::string_view::npos ? std::string_view::npos : lf - at);
    at = lf == std::string_view::npos ? content.size() : lf + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const int number = int(r.lines.size()) + 1;
    if (line.find('\0') != std::string_view::npos) {
      r.fault = {number, "the line holds a NUL byte: this is no text file"};
      r.ok = false;
      return r;
    }
    if (line.size() > kLongestLine) {
      r.fault = {number, "the line is longer than 255 characters"};
      r.ok = false;
      return r;
    }
    r.lines.push_back(line);
  }
  return r;
}

// Reads the fields of one file; the first fault is kept.
class Reader {
 public:
  // Holds a reference, so the vector must outlive the Reader.
  explicit Reader(const std::vector<std::string_view>& lines) : lines_(lines) {}

  bool ok() const { return ok_; }
  const SharedDropError& fault() const { return fault_; }
  int count() const { return int(lines_.size()); }

  // Line k as text: control characters dropped, blanks at both ends removed.
  std::string Text(int k) const {
    // A line past the end reads like an empty one, so short files need no special care; Required
    // and Number use count() to word the fault as missing or empty.
    if (k < 1 || k > count()) return {};
    std::string s;
    for (char c : lines_[size_t(k - 1)])
      if (static_cast<unsigned char>(c) >= 0x20 && c != 0x7F) s += c;
    size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    size_t last = s.find_last_not_of(' ');
    return s.substr(first, last - first + 1);
  }

  // A text that must be there.
  std::string Required(int k, const char* what) {
    std::string s = Text(k);
    if (s.empty()) Fail(k, std::string(what) + (k > count() ? " is missing" : " is empty"));
    return s;
  }

  // Line k as a whole number: value when empty or missing (or a fault when
  // required), a fault when it holds anything but an optional sign and
  // digits. Values beyond the range are brought into it.
  int64_t Number(int k, const char* what, int64_t value, int64_t lo, int64_t hi, bool required = false) {
    std::string s = Text(k);
    if (s.empty()) {
      if (required) Fail(k, std::string(what) + (k > count() ? " is missing" : " is empty"));
      return value;
    }
    int64_t n;
    if (!ParseNumber(s, n)) {
      Fail(k, std::string(what) + " is not a number (\"" + Shown(s) + "\")");
      return value;
    }
    // With the range 0 to 255, "300" gives 255 and "-5" gives 0. A caller that must refuse such
    // values asks for a wider range and tests the result itself.
    return n < lo ? lo : n > hi ? hi : n;
  }

  // The leading number of line k ("38400 BAUD,N,8,1"); value when empty.
  int64_t LeadingNumber(int k, const char* what, int64_t value) {
    std::string s = Text(k);
    if (s.empty()) return value;
    size_t digits = 0;
    while (digits < s.size() && std::isdigit(static_cast<unsigned char>(s[digits]))) ++digits;
    int64_t n;
    // "38400 BAUD,N,8,1" has five leading digits and gives 38400. A sign is no digit here, so "-1"
    // is a fault.
    if (digits == 0 || digits > 10 || !ParseNumber(s.substr(0, digits), n)) {
      Fail(k, std::string(what) + " is not a number (\"" + Shown(s) + "\")");
      return value;
    }
    return n;
  }

  // "COMn" or "COMn:" on line k: n, 0 for local; a fault otherwise.
  int ComPort(int k) {
    std::string s = Upper(Required(k, "the port"));
    // Required has recorded the fault by now; leaving here skips the second, less exact message.
    if (!ok_) return 0;
    if (!s.empty() && s.back() == ':') s.pop_back();
    // "com2:" arrives as "COM2" and gives 2.
    if (s.size() == 4 && s.compare(0, 3, "COM") == 0 && s[3] >= '0' && s[3] <= '8') return s[3] - '0';
    Fail(k, "the port is not COM0 to COM8 (\"" + Shown(Text(k)) + "\")");
    return 0;
  }

  // Later faults are dropped, so the order of the reads in a parse function decides which one the
  // user sees.
  void Fail(int k, std::string message) {
    if (!ok_) return;
    ok_ = false;
    fault_ = {k, std::move(message)};
  }

  // Takes an optional sign and then digits alone. On failure n may hold a partial value, so the
  // result must be tested before n is used.
  static bool ParseNumber(std::string_view s, int64_t& n) {
    size_t i = 0;
    bool negative = false;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
    // Refuses a lone sign, and more than 12 digits, which keeps the sum below far from the 64-bit
    // limit.
    if (i == s.size() || s.size() - i > 12) return false;
    n = 0;
    for (; i < s.size(); ++i) {
      if (!std::isdigit(static_cast<unsigned char>(s[i]))) return false;
      n = n * 10 + (s[i] - '0');
    }
    if (negative) n = -n;
    return true;
  }

 private:
  // Keeps a long line from flooding the fault message.
  static std::string Shown(const std::string& s) { return s.size() > 40 ? s.substr(0, 40) + "..." : s; }

  const std::vector<std::string_view>& lines_;
  bool ok_ = true;
  SharedDropError fault_;
};

constexpr int64_t kMaxMinutes = 1000000;   // beyond any board's limit; keeps seconds in 32 bits

// A name given as two parts, shown once when the board wrote the same
// word twice (a one-word name); two long parts are cut to one line's length.
std::string JoinName(const std::string& first, const std::string& last) {
  // The comparison ignores case: "SYSOP" and "Sysop" give "SYSOP". Two empty parts give an empty
  // name, which ParseDorInfo reports.
  if (last.empty() || Upper(last) == Upper(first)) return first;
  if (first.empty()) return last;
  return (first + " " + last).substr(0, kLongestLine);
}

// MM-DD-YY, MM-DD-YYYY, with "-" or "/", as the kit's mm-dd-yy; empty when
// it is no date.
std::string DropDate(const std::string& s) {
  // One pass over the text, with p as the part being filled: "6/1/2024" fills 6, 1 and 2024 and
  // comes out as "06-01-24".
  int part[3] = {0, 0, 0};
  int digits[3] = {0, 0, 0};
  int p = 0;
  for (char c : s) {
    if (std::isdigit(static_cast<unsigned char>(c))) {
      // A fifth digit ends the scan, which also keeps the part from overflowing on a long run of
      // digits.
      if (digits[p] == 4) return {};
      part[p] = part[p] * 10 + (c - '0');
      ++digits[p];
    } else if ((c == '-' || c == '/') && p < 2 && digits[p] > 0) {
      ++p;
    } else {
      return {};
    }
  }
  // Both separators must have been seen, and the year needs exactly two or four digits, so "6/1/"
  // and "6/1/024" are refused.
  if (p != 2 || digits[0] > 2 || digits[1] > 2 || (digits[2] != 2 && digits[2] != 4)) return {};
  if (part[0] < 1 || part[0] > 12 || part[1] < 1 || part[1] > 31) return {};
  auto two = [](int v) { return std::string{char('0' + v / 10 % 10), char('0' + v % 10)}; };
  return two(part[0]) + "-" + two(part[1]) + "-" + two(part[2] % 100);
}

void ParseDoor32(Reader& r, SharedDrop& d) {
  // The range is wider than the valid types on purpose of the next test: "7" stays 7 and "-5"
  // becomes -1, and both are refused. Limits of 0 to 2 would turn them into valid types.
  int type = int(r.Number(1, "the comm type", 0, -1, 99, true));
  if (r.ok() && (type < 0 || type > 2)) r.Fail(1, "the comm type is not 0, 1 or 2");
  // The handle may be left out for a local session, where it stays -1; the other types need it.
  d.handle = int(r.Number(2, "the comm handle", -1, -1, 1 << 20, type != 0));
  d.baud = int32_t(r.Number(3, "the baud rate", 0, 0, 100000000));
  d.boardName = r.Text(4);
  d.realName = r.Text(6);
  d.alias = r.Text(7);
  // The real name stands in for an empty alias, so the fault below needs both lines to be empty.
  d.userName = d.alias.empty() ? d.realName : d.alias;
  if (d.userName.empty()) r.Fail(7, r.count() < 7 ? "the caller's handle is missing" : "the caller's handle is empty");
  d.security = int(r.Number(8, "the security level", 0, 0, 255));
  // Minutes become seconds in 64 bits before the cast: "30" gives 1800, and the upper limit gives
  // 60000000, which fits.
  d.secondsLeft = int32_t(r.Number(9, "the time left", 0, 0, kMaxMinutes, true) * 60);
  d.ansi = r.Number(10, "the emulation", 0, 0, 99) != 0;
  // An empty line means node 1. The wide range lets 300 reach the test below instead of becoming
  // 225, another node's number.
  d.node = int(r.Number(11, "the node number", 1, -99999, 99999));
  if (r.ok() && (d.node < 1 || d.node > 225)) r.Fail(11, "the node number is not 1 to 225");
  d.line = type == 0 ? DropLine::Local : type == 1 ? DropLine::Serial : DropLine::Telnet;
  // The format gives a handle but no port number; port 0 would mean local in the other two
  // formats.
  if (d.line == DropLine::Serial) d.comPort = 1;
}

void ParseDoorSys(Reader& r, SharedDrop& d) {
  d.comPort = r.ComPort(1);
  d.line = d.comPort == 0 ? DropLine::Local : DropLine::Serial;
  d.baud = int32_t(r.Number(2, "the baud rate", 0, 0, 100000000));
  d.node = int(r.Number(4, "the node number", 1, -99999, 99999));
  if (r.ok() && (d.node < 1 || d.node > 225)) r.Fail(4, "the node number is not 1 to 225");
  // The user's full name, as doors have always shown it: some boards write
  // a short chat handle on line 36.
  d.realName = r.Text(10);
  d.userName = d.realName;
  d.alias = r.Text(36);
  if (d.userName.empty()) r.Fail(10, r.count() < 10 ? "the caller's name is missing" : "the caller's name is empty");
  d.location = r.Text(11);
  d.phone = r.Text(12);
  d.security = int(r.Number(15, "the security level", 0, 0, 255));
  d.calls = int32_t(r.Number(16, "the number of calls", 0, 0, 2000000000));
  // An unreadable date becomes an empty one and does not fail the parse.
  d.lastDateOn = DropDate(r.Text(17));
  // Seconds on line 18; boards that leave it empty give the minutes on 19.
  if (!r.Text(18).empty()) {
    d.secondsLeft = int32_t(r.Number(18, "the seconds left", 0, 0, kMaxMinutes * 60));
  } else {
    d.secondsLeft = int32_t(r.Number(19, "the minutes left", 0, 0, kMaxMinutes, true) * 60);
  }
  std::string graphics = Upper(r.Text(20));
  d.ansi = graphics == "GR" || graphics == "RIP";
  d.pageLength = int(r.Number(21, "the page length", 0, 0, 255));
  // Taken before the default is filled in, so that 24 from the file can be told from 24 assumed
  // for an empty or zero line.
  d.pageLengthGiven = d.pageLength != 0;
  if (!d.pageLengthGiven) d.pageLength = 24;
  d.conference = int32_t(r.Number(24, "the conference", 0, 0, 2000000000));
  d.sysopName = r.Text(35);
}

void ParseDorInfo(Reader& r, SharedDrop& d, int node) {
  d.boardName = r.Text(1);
  d.sysopName = JoinName(r.Text(2), r.Text(3));
  d.comPort = r.ComPort(4);
  d.line = d.comPort == 0 ? DropLine::Local : DropLine::Serial;
  d.baud = int32_t(r.LeadingNumber(5, "the baud rate", 0));
  d.userName = JoinName(r.Text(7), r.Text(8));
  if (d.userName.empty()) r.Fail(7, r.count() < 7 ? "the caller's name is missing" : "the caller's name is empty");
  d.realName = d.userName;
  d.location = r.Text(9);
  // 1 and 2 both mean ANSI: boards differ in which they write.
  d.ansi = r.Number(10, "the graphics mode", 0, 0, 99) != 0;
  d.security = int(r.Number(11, "the security level", 0, 0, 255));
  d.secondsLeft = int32_t(r.Number(12, "the minutes left", 0, 0, kMaxMinutes, true) * 60);
  // The lines read here carry no node, so it comes from the caller; a number outside 1 to 225
  // gives node 1 and no fault.
  d.node = node >= 1 && node <= 225 ? node : 1;
}

}  // namespace

const char* SharedDropName(SharedDropFormat format) {
  switch (format) {
    case SharedDropFormat::Door32: return "DOOR32.SYS";
    case SharedDropFormat::DoorSys: return "DOOR.SYS";
    case SharedDropFormat::DorInfo: return "DORINFO1.DEF";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

// Returns 0 for a name of another kind. "DORINFO.DEF" gives 1 and "DORINFO3.DEF" gives 3, while
// tags such as "0", "A" or "12" give the ambiguous value. The length test comes first because the
// subtractions that follow would wrap on a shorter name.
int DorInfoNodeFromName(std::string_view path) {
  std::string name = Upper(BaseName(path));
  if (name.size() < 11 || name.compare(0, 7, "DORINFO") != 0 || name.compare(name.size() - 4, 4, ".DEF") != 0)
    return 0;
  std::string tag = name.substr(7, name.size() - 11);
  if (tag.empty()) return 1;
  if (tag.size() > 3) return 0;
  for (char c : tag)
    if (!std::isalnum(static_cast<unsigned char>(c))) return 0;
  if (tag.size() == 1 && tag[0] >= '1' && tag[0] <= '9') return tag[0] - '0';
  return kDorInfoNodeAmbiguous;
}

bool SharedDropFormatFromName(std::string_view path, SharedDropFormat& format) {
  std::string name = Upper(BaseName(path));
  if (name == "DOOR32.SYS") {
    format = SharedDropFormat::Door32;
    return true;
  }
  if (name == "DOOR.SYS") {
    format = SharedDropFormat::DoorSys;
    return true;
  }
  // Ambiguous tags count too, so their constant must differ from 0.
  if (DorInfoNodeFromName(name) != 0) {
    format = SharedDropFormat::DorInfo;
    return true;
  }
  return false;
}

bool SharedDropFormatFromContent(std::string_view content, SharedDropFormat& format) {
  // A split fault is not looked at here: the lines before it still decide the format, and
  // ParseSharedDrop reports it.
  Lines split = SplitLines(content);
  Reader r(split.lines);
  auto isCom = [](std::string s, bool colon) {
    s = Upper(s);
    if (colon && (s.empty() || s.back() != ':')) return false;
    if (!s.empty() && s.back() == ':') s.pop_back();
    return s.size() == 4 && s.compare(0, 3, "COM") == 0 && std::isdigit(static_cast<unsigned char>(s[3]));
  };
  if (isCom(r.Text(1), true)) {
    format = SharedDropFormat::DoorSys;
    return true;
  }
  if (isCom(r.Text(4), false)) {
    format = SharedDropFormat::DorInfo;
    return true;
  }
  std::string type = r.Text(1);
  int64_t handle;
  // Tried last, as two plain numbers are weaker evidence than a port name.
  if ((type == "0" || type == "1" || type == "2") && Reader::ParseNumber(r.Text(2), handle)) {
    format = SharedDropFormat::Door32;
    return true;
  }
  return false;
}

bool ParseSharedDrop(SharedDropFormat format, std::string_view content, SharedDrop& drop, SharedDropError& error,
                     int dorInfoNode) {
  // Clears what an earlier parse left. After a failure the record may be partly filled and must
  // not be used.
  drop = SharedDrop{};
  drop.format = format;
  Lines split = SplitLines(content);
  if (!split.ok) {
    error = split.fault;
    return false;
  }
  if (split.lines.empty()) {
    error = {0, "is empty"};
    return false;
  }
  Reader r(split.lines);
  switch (format) {
    case SharedDropFormat::Door32: ParseDoor32(r, drop); break;
    case SharedDropFormat::DoorSys: ParseDoorSys(r, drop); break;
    case SharedDropFormat::DorInfo: ParseDorInfo(r, drop, dorInfoNode); break;
  }
  if (!r.ok()) {
    error = r.fault();
    return false;
  }
  return true;
}

}  // namespace molvan
