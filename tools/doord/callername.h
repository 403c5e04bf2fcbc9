// A caller's name as the doors get it: text that keeps its meaning.
//
// Boards send names in UTF-8 today and in code page 437 from older
// systems; the doors read their drop files as code page 437. A name that is
// well-formed UTF-8 with characters beyond ASCII is turned into code page
// 437 (a character it lacks becomes "?"); any other name is taken as code
// page 437 already. Control characters (below 32, 127, and the C1 range of
// UTF-8) are dropped, runs of blanks become one, blanks at either end go,
// and the name is cut to kMaxCallerName characters.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace doord {

constexpr size_t kMaxCallerName = 30;  // the kit's name fields

// The name in code page 437, or "" when nothing of it is left.
std::string CallerName(std::string_view raw);

// Any text of the configuration (UTF-8, or code page 437 already) in code
// page 437 for a caller's screen, control characters dropped, not cut.
std::string Cp437Text(std::string_view text);

// A name for the server's own log: code page 437 turned into UTF-8.
std::string LogName(std::string_view cp437);

}  // namespace doord
