// Making and checking the wall's tokens.
#include "tools/wall/token.h"

#include <sys/random.h>

#include <cerrno>
#include <cstring>

namespace wall {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// getrandom may return fewer bytes than asked or be interrupted by a signal, so this loops until
// all n are in. On false, p may be partly filled.
bool RandomBytes(unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(p, n, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += got;
    n -= size_t(got);
  }
  return true;
}

std::string Encode(const unsigned char* p, size_t n) {
  std::string out;
  uint32_t acc = 0;
  int bits = 0;
  for (size_t i = 0; i < n; ++i) {
    // Older bits shift off the top harmlessly: at most the low 12 are still unread.
    acc = acc << 8 | p[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  // For 32 bytes, 42 characters take 252 of the 256 bits; the last 4, padded with two zero bits,
  // make the 43rd.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

}  // namespace

bool WellFormedToken(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  // strchr also matches the terminating NUL, so '\0' needs its own test.
  for (char c : token)
    if (!std::strchr(kAlphabet, c) || c == '\0') return false;
  return true;
}

bool SameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  for (size_t i = 0; i < token.size(); ++i) diff |= uint8_t(given[i]) ^ uint8_t(token[i]);
  return diff == 0;
}

bool MakeToken(std::string& token) {
  unsigned char raw[32];
  if (!RandomBytes(raw, sizeof raw)) return false;
  token = Encode(raw, sizeof raw);
  return true;
}

}  // namespace wall
