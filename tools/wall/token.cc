// Making, keeping and checking the wall's token.
#include "tools/wall/token.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace wall {

namespace {

// Loads a secret from a file, or makes one there when the file does not exist. LoadOrMakeToken
// opens the path and hands an existing file to ReadToken, which checks owner, mode and content;
// for a missing one it takes bytes from RandomBytes, has Encode turn them into text and writes
// that out. WellFormedToken and Encode share one alphabet, so what is made here is also accepted
// when read back.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// getrandom may return fewer bytes than asked or be interrupted by a signal, so this loops until p
// is full; on false errno holds the reason.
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
    acc = acc << 8 | p[i];
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(acc >> bits) & 0x3F];
    }
  }
  // 32 bytes are 256 bits: 42 characters take 252, and the last 4 bits, shifted left by 2, give
  // the 43rd.
  if (bits > 0) out += kAlphabet[(acc << (6 - bits)) & 0x3F];
  return out;
}

bool ReadToken(int fd, const std::string& path, std::string& token, std::string& error) {
  struct stat st{};
  // Asks the open descriptor, not the path, so the file checked is the file read even if the path
  // is replaced meanwhile.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  if (st.st_uid != geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  if ((st.st_mode & 0077) != 0) {
    error = path + " may be read by others (chmod 600 it, or remove it for a new token)";
    return false;
  }
  char buf[128];
  ssize_t n;
  do n = read(fd, buf, sizeof buf);
  while (n < 0 && errno == EINTR);
  if (n < 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  std::string_view s(buf, size_t(n));
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.remove_suffix(1);
  if (!WellFormedToken(s)) {
    error = path + " holds no token of the wall (remove it for a new one)";
    return false;
  }
  token.assign(s);
  return true;
}

}  // namespace

bool WellFormedToken(std::string_view token) {
  if (token.size() != kTokenLength) return false;
  // strchr also finds the string's closing zero, hence the separate test for a NUL character.
  for (char c : token)
    if (!std::strchr(kAlphabet, c) || c == '\0') return false;
  return true;
}

bool SameToken(std::string_view given, std::string_view token) {
  if (given.size() != token.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences of all characters instead of returning at the first.
  for (size_t i = 0; i < token.size(); ++i) diff |= uint8_t(given[i]) ^ uint8_t(token[i]);
  return diff == 0;
}

bool LoadOrMakeToken(const std::string& path, std::string& token, std::string& error) {
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    const bool ok = ReadToken(fd, path, token, error);
    close(fd);
    return ok;
  }
  if (errno != ENOENT) {
    error = path + ": " + (errno == ELOOP ? std::string("a symbolic link (not followed)") : std::strerror(errno));
    return false;
  }
  unsigned char raw[32];
  if (!RandomBytes(raw, sizeof raw)) {
    error = std::string("no random bytes for the token: ") + std::strerror(errno);
    return false;
  }
  const std::string made = Encode(raw, sizeof raw);
  // O_EXCL makes this fail if the file has appeared since the first open, so another process's
  // token is not overwritten.
  fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  const std::string line = made + "\n";
  const bool written = fchmod(fd, 0600) == 0 && write(fd, line.data(), line.size()) == ssize_t(line.size()) &&
                       fsync(fd) == 0;
  const int saved = errno;
  if (close(fd) != 0 || !written) {
    // A partly written file would be refused by ReadToken on later calls; without it the next call
    // can start afresh.
    unlink(path.c_str());
    error = "cannot write " + path + ": " + std::strerror(saved);
    return false;
  }
  token = made;
  return true;
}

}  // namespace wall
