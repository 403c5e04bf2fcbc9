// The wall's secret: a random token that every request must show, kept in
// a file beside the board's files that only its owner may read.
#pragma once

#include <string>
#include <string_view>

namespace wall {

// The token file's name in the board's home.
constexpr char kTokenFileName[] = "MOLWALL.KEY";
constexpr size_t kTokenLength = 43;  // 32 random bytes in URL-safe base64, unpadded

// Reads the token in path, or makes a new one there when there is no file
// (created with mode 0600, never through a symbolic link). A file that is
// not a regular file of this user readable by its owner only, or that holds
// no well-formed token, is not used: false with the reason.
bool LoadOrMakeToken(const std::string& path, std::string& token, std::string& error);

// Whether a token looks like one of ours (length and alphabet).
bool WellFormedToken(std::string_view token);

// Compares in time that does not depend on where they differ.
bool SameToken(std::string_view given, std::string_view token);

}  // namespace wall
