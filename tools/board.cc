/*
 * Turns readable values into the bytes of the board's files and writes them. SetFields looks each
 * JSON key up in a field table, whose offset, width, count and kind decide where and how the value
 * is stored; texts pass through Utf8ToCp437 on the way. The writers for users, statistics and
 * string tables build zero-filled records in memory, and they and WriteLines hand the finished
 * bytes to WriteBytes, which alone opens files. Failures come back as false; the conversions also
 * give a reason, to which SetField and SetFields add the entry and the field name.
 */
#include "tools/board.h"

#include <fcntl.h>
#include <iconv.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

using namespace molvan;

namespace board {

namespace {

bool Fail(std::string* error, std::string reason) {
  if (error) *error = std::move(reason);
  return false;
}

// The UTF-8 character that starts at p, for messages.
std::string CharacterAt(const char* p, const char* end) {
  // The lead byte tells the length, 0xC3 giving 2 for example; it is then cut at end, since the
  // text may break off inside a character.
  size_t n = 1;
  unsigned char c = static_cast<unsigned char>(*p);
  if (c >= 0xF0)
    n = 4;
  else if (c >= 0xE0)
    n = 3;
  else if (c >= 0xC0)
    n = 2;
  n = std::min<size_t>(n, end - p);
  return std::string(p, n);
}

// Rows whose element 0 is not an entry: the array fills elements 1 on.
bool RowStartsAtOne(const FieldInfo& f) { return std::strcmp(f.name, "ProtocolNames") == 0; }

// Byte order is fixed by the shifts, not by the host: 300 (0x012C) in 2 bytes gives 2C 01.
void PutLittleEndian(uint8_t* at, uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) at[i] = uint8_t(value >> (8 * i));
}

// An integer of the JSON value within [lo, hi].
bool IntegerIn(const nlohmann::json& v, int64_t lo, uint64_t hi, int64_t* out) {
  // Tested first because is_number_integer is also true for unsigned values, and one above
  // INT64_MAX would not survive get<int64_t>.
  if (v.is_number_unsigned()) {
    uint64_t u = v.get<uint64_t>();
    if (u > hi) return false;
    *out = static_cast<int64_t>(u);
    return true;
  }
  if (v.is_number_integer()) {
    int64_t s = v.get<int64_t>();
    // The s > 0 test comes before the cast: -1 as uint64_t would be larger than every hi used
    // here.
    if (s < lo || (s > 0 && uint64_t(s) > hi)) return false;
    *out = s;
    return true;
  }
  return false;
}

// Sets one field (one element of a row) at `at`.
bool SetOne(uint8_t* at, const FieldInfo& f, const nlohmann::json& v, std::string* why) {
  switch (f.kind) {
    case FieldKind::Text: {
      if (!v.is_string()) return Fail(why, "a text is written as a string");
      std::string text;
      if (!Utf8ToCp437(v.get<std::string>(), &text, why)) return false;
      // The first byte holds the length, so a field 31 bytes wide takes 30 characters.
      size_t capacity = f.width - 1u;
      if (text.size() > capacity)
        return Fail(why, "text of " + std::to_string(text.size()) + " characters is longer than " +
                             std::to_string(capacity));
      // Clears what a longer earlier text left behind the new one.
      std::memset(at, 0, f.width);
      at[0] = uint8_t(text.size());
      std::memcpy(at + 1, text.data(), text.size());
      return true;
    }
    case FieldKind::Char: {
      std::string text;
      if (!v.is_string()) return Fail(why, "a character is written as a one-character string");
      if (!Utf8ToCp437(v.get<std::string>(), &text, why)) return false;
      if (text.size() != 1) return Fail(why, "a character is written as a one-character string");
      at[0] = uint8_t(text[0]);
      return true;
    }
    case FieldKind::Byte: {
      int64_t n;
      if (v.is_boolean()) {
        at[0] = v.get<bool>() ? 1 : 0;
        return true;
      }
      if (!IntegerIn(v, 0, 255, &n)) return Fail(why, "takes a number from 0 to 255 or true/false");
      at[0] = uint8_t(n);
      return true;
    }
    case FieldKind::Int16:
    case FieldKind::Int32:
    case FieldKind::UInt32: {
      int64_t lo = 0;
      uint64_t hi = std::numeric_limits<uint32_t>::max();
      const char* range = "from 0 to 4294967295";
      if (f.kind == FieldKind::Int16) {
        lo = std::numeric_limits<int16_t>::min();
        hi = std::numeric_limits<int16_t>::max();
        range = "from -32768 to 32767";
      } else if (f.kind == FieldKind::Int32) {
        lo = std::numeric_limits<int32_t>::min();
        hi = std::numeric_limits<int32_t>::max();
        range = "from -2147483648 to 2147483647";
      }
      int64_t n;
      if (!IntegerIn(v, lo, hi, &n)) return Fail(why, std::string("takes a whole number ") + range);
      // The cast keeps the two's complement bits, so -2 in an Int16 is stored as FE FF.
      PutLittleEndian(at, static_cast<uint64_t>(n), f.width);
      return true;
    }
    case FieldKind::Real: {
      if (!v.is_number()) return Fail(why, "takes a number");
      double d = v.get<double>();
      uint64_t bits;
      std::memcpy(&bits, &d, 8);
      PutLittleEndian(at, bits, 8);
      return true;
    }
  }
  return Fail(why, "has a kind the board tool does not know");
}

bool SetField(uint8_t* record, const FieldInfo& f, const nlohmann::json& v, std::string* why) {
  if (f.count <= 1) return SetOne(record + f.offset, f, v, why);
  // With element 0 skipped, v[0] lands in element 1 and the room is one entry less than count;
  // messages still number the entries from 1, as the array has them.
  size_t first = RowStartsAtOne(f) ? 1 : 0;
  size_t entries = f.count - first;
  if (!v.is_array())
    return Fail(why, "a row of " + std::to_string(entries) + " entries is written as an array");
  if (v.size() > entries)
    return Fail(why, "has " + std::to_string(v.size()) + " entries, more than its " +
                         std::to_string(entries));
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i].is_null()) continue;
    std::string reason;
    if (!SetOne(record + f.offset + (first + i) * f.width, f, v[i], &reason))
      return Fail(why, "entry " + std::to_string(i + 1) + ": " + reason);
  }
  return true;
}

}  // namespace

bool Utf8ToCp437(std::string_view utf8, std::string* cp437, std::string* error) {
  bool ascii = true;
  for (char c : utf8)
    if (static_cast<unsigned char>(c) >= 0x80) ascii = false;
  // Plain ASCII needs no converter, so it works even where iconv lacks CP437.
  if (ascii) {
    cp437->assign(utf8);
    return true;
  }
  iconv_t cd = iconv_open("CP437", "UTF-8");
  if (cd == iconv_t(-1)) return Fail(error, "code page 437 conversion is not available");
  std::string out(utf8.size(), '\0');  // never more bytes than UTF-8 gave
  char* in = const_cast<char*>(utf8.data());
  size_t inLeft = utf8.size();
  char* to = out.data();
  size_t outLeft = out.size();
  size_t r = iconv(cd, &in, &inLeft, &to, &outLeft);
  // Saved at once, because iconv_close may change errno.
  int failure = errno;
  iconv_close(cd);
  if (r == size_t(-1)) {
    const char* end = utf8.data() + utf8.size();
    // iconv leaves in at the character it stopped on: EILSEQ for one that is invalid or has no
    // match, EINVAL for one cut off at the end of the text.
    if (failure == EILSEQ || failure == EINVAL)
      return Fail(error, "\"" + CharacterAt(in, end) + "\" has no code page 437 character");
    return Fail(error, "code page 437 conversion failed");
  }
  // Drops the unused tail: "é" is 2 bytes in and 1 out, so outLeft is 1 and the size becomes 1.
  out.resize(out.size() - outLeft);
  *cp437 = std::move(out);
  return true;
}

bool SetFields(void* record, std::span<const FieldInfo> table, const nlohmann::json& fields,
               std::string* error) {
  if (!fields.is_object()) return Fail(error, "the fields are written as a JSON object");
  uint8_t* bytes = static_cast<uint8_t*>(record);
  for (const auto& [name, value] : fields.items()) {
    const FieldInfo* f = FindField(table, name.c_str());
    if (!f) return Fail(error, "unknown field \"" + name + "\"");
    std::string why;
    if (!SetField(bytes, *f, value, &why)) return Fail(error, name + ": " + why);
  }
  return true;
}

bool WriteBytes(const std::string& hostPath, const void* data, size_t size, bool secret) {
  std::error_code ec;
  std::filesystem::path parent = std::filesystem::path(hostPath).parent_path();
  if (!parent.empty()) std::filesystem::create_directories(parent, ec);
  const int fd = open(hostPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, secret ? 0600 : 0666);
  if (fd < 0) return false;
  bool ok = true;
  if (secret) {
    struct stat dir{};
    const bool sharedGroup = stat(parent.empty() ? "." : parent.c_str(), &dir) == 0 && (dir.st_mode & S_ISGID);
    // open applies its mode only to a file it creates, and less the umask, so the mode is set
    // again here, before the first byte is written; if that fails, no data is written.
    ok = fchmod(fd, sharedGroup ? 0640 : 0600) == 0;
  }
  const char* p = static_cast<const char*>(data);
  // A write may take fewer bytes than asked or be interrupted by a signal, so the loop goes on
  // from p until left is 0; a return of 0 ends it as a failure.
  for (size_t left = size; ok && left > 0;) {
    const ssize_t n = write(fd, p, left);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) p += n, left -= size_t(n);
  }
  // Some write errors show only at close, so it counts towards the result.
  if (close(fd) != 0) ok = false;
  return ok;
}

bool WriteLines(const std::string& hostPath, const std::vector<std::string>& lines) {
  std::string all;
  for (const std::string& line : lines) {
    all += line;
    all += "\r\n";
  }
  return WriteBytes(hostPath, all.data(), all.size());
}

UserRecord MakeUser(const User& u) {
  UserRecord r;
  std::memset(static_cast<void*>(&r), 0, sizeof r);
  r.Name.assign(u.name);
  r.Location.assign(u.location);
  r.Messages = u.messages;
  r.Calls = u.calls;
  r.Excluded = u.excluded ? 1 : 0;
  return r;
}

bool WriteUsers(const std::string& hostPath, const std::vector<User>& users) {
  std::vector<UserRecord> records;
  records.reserve(users.size());
  for (const User& u : users) records.push_back(MakeUser(u));
  return WriteBytes(hostPath, records.data(), records.size() * sizeof(UserRecord));
}

bool WriteStats(const std::string& hostPath, int32_t totalCalls, int32_t totalMessages) {
  StatsRecord s;
  std::memset(static_cast<void*>(&s), 0, sizeof s);
  s.TotalCalls = totalCalls;
  s.TotalMessages = totalMessages;
  return WriteBytes(hostPath, &s, sizeof s);
}

bool WriteStringTable(const std::string& hostPath, const std::vector<std::string>& entries) {
  std::vector<uint8_t> bytes(entries.size() * 256, 0);
  for (size_t k = 0; k < entries.size(); ++k) {
    size_t n = std::min<size_t>(entries[k].size(), 255);
    // Entry 2 has its length at byte 256 and its text from byte 257; the cut to 255 above is what
    // lets the length fit one byte.
    bytes[k * 256] = uint8_t(n);
    std::memcpy(&bytes[k * 256 + 1], entries[k].data(), n);
  }
  return WriteBytes(hostPath, bytes.data(), bytes.size());
}

}  // namespace board
