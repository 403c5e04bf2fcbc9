// Source addresses of callers and the networks a board may connect from.
//
// An Address is an IPv4 or IPv6 address; an IPv4 address that arrives on an
// IPv6 socket as ::ffff:a.b.c.d is the IPv4 address, so a board allowed as
// 192.0.2.10 is recognised on either kind of listener. A Network is an
// address with a prefix length ("192.0.2.0/24", "2001:db8::/32"; a bare
// address is the whole length).
#pragma once

#include <sys/socket.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace doord {

struct Address {
  bool v4 = true;
  std::array<uint8_t, 16> bytes{};  // v4: the first four

  // The numeric form ("192.0.2.10", "2001:db8::1").
  std::string Text() const;
  bool operator==(const Address& o) const { return v4 == o.v4 && bytes == o.bytes; }
  bool operator<(const Address& o) const { return v4 != o.v4 ? v4 : bytes < o.bytes; }
};

// A numeric address; false when text is none.
bool ParseAddress(std::string_view text, Address& out);
// The address of a socket address (AF_INET or AF_INET6); false for others.
bool AddressOf(const sockaddr* sa, socklen_t length, Address& out);

struct Network {
  Address base;
  int prefix = 32;
  bool Contains(const Address& a) const;
  std::string Text() const;
};

// "ADDRESS" or "ADDRESS/PREFIX"; false with the reason when not one.
bool ParseNetwork(std::string_view text, Network& out, std::string& error);

}  // namespace doord
