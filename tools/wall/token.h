// The wall's secrets: random tokens, made fresh in memory for each link
// and each session it hands out, and never written to any file or log.
#pragma once

#include <string>
#include <string_view>

namespace wall {

constexpr size_t kTokenLength = 43;  // 32 random bytes in URL-safe base64, unpadded

// A new token; false when the host gives no random bytes.
bool MakeToken(std::string& token);

// Whether a token looks like one of ours (length and alphabet).
bool WellFormedToken(std::string_view token);

// Compares in time that does not depend on where they differ.
bool SameToken(std::string_view given, std::string_view token);

}  // namespace wall
