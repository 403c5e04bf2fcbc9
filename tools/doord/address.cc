/*
 * Turns text and socket addresses into one normal form and tests them against prefix networks.
 * Both ways in send IPv6 bytes through FromV6, so an IPv4-mapped address ends up as plain IPv4
 * before anything compares it. ParseNetwork builds on ParseAddress, and Contains relies on both
 * sides having that form. The parsers write their result only on success.
 */
#include "tools/doord/address.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cstring>

namespace doord {

namespace {

constexpr uint8_t kMapped[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};

Address FromV6(const uint8_t b[16]) {
  Address a;
  // Bytes past the fourth stay zero for IPv4, which operator== needs because it compares all
  // sixteen.
  if (std::memcmp(b, kMapped, sizeof kMapped) == 0) {
    a.v4 = true;
    std::memcpy(a.bytes.data(), b + 12, 4);
  } else {
    a.v4 = false;
    std::memcpy(a.bytes.data(), b, 16);
  }
  return a;
}

}  // namespace

std::string Address::Text() const {
  char buf[INET6_ADDRSTRLEN] = {};
  inet_ntop(v4 ? AF_INET : AF_INET6, bytes.data(), buf, sizeof buf);
  return buf;
}

bool ParseAddress(std::string_view text, Address& out) {
  // inet_pton needs a terminated string, which a string_view does not promise.
  const std::string s(text);
  uint8_t b[16] = {};
  if (inet_pton(AF_INET, s.c_str(), b) == 1) {
    out = Address{};
    std::memcpy(out.bytes.data(), b, 4);
    return true;
  }
  if (inet_pton(AF_INET6, s.c_str(), b) == 1) {
    out = FromV6(b);
    return true;
  }
  return false;
}

bool AddressOf(const sockaddr* sa, socklen_t length, Address& out) {
  if (sa->sa_family == AF_INET && length >= socklen_t(sizeof(sockaddr_in))) {
    out = Address{};
    std::memcpy(out.bytes.data(), &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr, 4);
    return true;
  }
  if (sa->sa_family == AF_INET6 && length >= socklen_t(sizeof(sockaddr_in6))) {
    out = FromV6(reinterpret_cast<const sockaddr_in6*>(sa)->sin6_addr.s6_addr);
    return true;
  }
  return false;
}

bool Network::Contains(const Address& a) const {
  if (a.v4 != base.v4) return false;
  int bits = prefix;
  // Goes byte by byte: a /20 compares two whole bytes, then the third under mask 0xF0. Prefix 0
  // skips the loop and matches every address of the same family.
  for (size_t i = 0; bits > 0; ++i, bits -= 8) {
    const uint8_t mask = bits >= 8 ? 0xFF : uint8_t(0xFF << (8 - bits));
    if ((a.bytes[i] & mask) != (base.bytes[i] & mask)) return false;
  }
  return true;
}

std::string Network::Text() const {
  const int full = base.v4 ? 32 : 128;
  return prefix == full ? base.Text() : base.Text() + "/" + std::to_string(prefix);
}

bool ParseNetwork(std::string_view text, Network& out, std::string& error) {
  const size_t slash = text.find('/');
  Network n;
  if (!ParseAddress(text.substr(0, slash), n.base)) {
    error = "\"" + std::string(text) + "\" is not a numeric address (or address/prefix)";
    return false;
  }
  const int full = n.base.v4 ? 32 : 128;
  n.prefix = full;
  if (slash != std::string_view::npos) {
    const std::string_view digits = text.substr(slash + 1);
    int value = 0;
    // Three digits at most keep value under 1000, so it cannot overflow.
    bool ok = !digits.empty() && digits.size() <= 3;
    for (char c : digits) {
      if (c < '0' || c > '9') ok = false;
      else value = value * 10 + (c - '0');
    }
    if (!ok || value > full) {
      error = "\"" + std::string(text) + "\": the prefix length must be 0 to " + std::to_string(full);
      return false;
    }
    n.prefix = value;
  }
  out = n;
  return true;
}

}  // namespace doord
