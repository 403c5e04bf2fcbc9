// Which boards may send callers over rlogin: a board is its tag, the
// networks it connects from and, where it sends one, its password.
//
// A caller's tag must be a board's (tags match without regard to case; no
// tag is the board configured without one), its address inside that
// board's networks, and the client user field the board's password when
// it has one. A stranger learns nothing of which tags exist: an unknown tag
// and an address the board does not connect from get the same answer.
#pragma once

#include <string>
#include <string_view>

#include "tools/doord/address.h"
#include "tools/doord/config.h"

namespace doord {

enum class BoardCheck { kAllowed, kNotAllowed, kWrongPassword };

// The board that sent the caller, when allowed (nullptr otherwise).
BoardCheck CheckBoard(const Config& config, std::string_view tag, const Address& from, std::string_view password,
                      const BoardConfig*& board);

// Whether some board connects from this address (its callers are not held
// to the limits for strangers).
bool IsBoardAddress(const Config& config, const Address& from);

// Compares a secret in time that does not depend on where they differ.
bool SameSecret(std::string_view given, std::string_view secret);

}  // namespace doord
