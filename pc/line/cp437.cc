#include "pc/line/cp437.h"

#include <iconv.h>

#include <array>
#include <mutex>
#include <string>

namespace pc::codec {
namespace {

struct Tables {
  std::array<uint32_t, 128> unicode{};   // code point of 0x80 + i
  std::array<std::string, 128> utf8;     // its UTF-8 bytes
};

uint32_t DecodeOne(const std::string& s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s.data());
  if (s.size() == 2) return (uint32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F);
  if (s.size() == 3) return (uint32_t(b[0] & 0x0F) << 12) | (uint32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
  if (s.size() == 1) return b[0];
  return '?';
}

const Tables& GetTables() {
  static const Tables* tables = [] {
    auto* t = new Tables;
    iconv_t cd = iconv_open("UTF-8", "CP437");
    for (int i = 0; i < 128; ++i) {
      char in = char(0x80 + i);
      char buf[8];
      char* ip = &in;
      char* op = buf;
      size_t il = 1, ol = sizeof buf;
      if (cd != iconv_t(-1) && iconv(cd, &ip, &il, &op, &ol) != size_t(-1)) {
        t->utf8[i].assign(buf, op);
      } else {
        t->utf8[i] = "?";
      }
      t->unicode[i] = DecodeOne(t->utf8[i]);
    }
    if (cd != iconv_t(-1)) iconv_close(cd);
    return t;
  }();
  return *tables;
}

}  // namespace

void AppendCp437AsUtf8(uint8_t c, std::string& out) {
  if (c < 0x80) {
    out += char(c);
  } else {
    out += GetTables().utf8[c - 0x80];
  }
}

uint8_t Cp437FromUnicode(uint32_t code) {
  if (code < 0x80) return uint8_t(code);
  const Tables& t = GetTables();
  for (int i = 0; i < 128; ++i) {
    if (t.unicode[i] == code) return uint8_t(0x80 + i);
  }
  return '?';
}

void Utf8Feed(Utf8Decoder& d, uint8_t b, std::string& out) {
  if (d.pending > 0) {
    if ((b & 0xC0) == 0x80) {
      d.code = (d.code << 6) | (b & 0x3F);
      if (--d.pending > 0) return;
      bool valid = d.code >= d.min && d.code <= 0x10FFFF;
      out += char(valid ? Cp437FromUnicode(d.code) : '?');
      return;
    }
    d.pending = 0;
    out += '?';
  }
  if (b < 0x80) {
    out += char(b);
    return;
  }
  if ((b & 0xE0) == 0xC0) {
    d.code = b & 0x1F;
    d.pending = 1;
    d.min = 0x80;
  } else if ((b & 0xF0) == 0xE0) {
    d.code = b & 0x0F;
    d.pending = 2;
    d.min = 0x800;
  } else if ((b & 0xF8) == 0xF0) {
    d.code = b & 0x07;
    d.pending = 3;
    d.min = 0x10000;
  } else {
    out += '?';
  }
}

}  // namespace pc::codec
