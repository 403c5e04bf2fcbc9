// The kit's own English string table: the sample board's texts of every
// entry the kit shows, for a board that has no table of its own.
#include "kit/core/builtinstrings.h"

#include "kit/core/strings.h"

namespace molvan {

namespace {

struct BuiltIn {
  int16_t entry;
  const char* text;
};

constexpr BuiltIn kEntries[] = {
    {10, "@X0E"},   // the sysop's colour in the chats
    {11, "@X0B"},   // the caller's
    {71, "@X0EPress any key to continue..."},
    {72, "@X0BMore? (Y)es, (N)o, (NS) Non-stop:"},
    {73, "@X0DThe sysop is picking a file to show you, one moment..."},
    {74, "@X0AHere it comes:@X07"},
    {200, "@X0C** Only @TIMELEFT@ minute(s) left in this call - please finish up! **@X07"},
};

}  // namespace

Text TimeIsUpText() { return Text("@X0CYour time is up.@X07"); }

void LoadBuiltInStrings() {
  for (const BuiltIn& e : kEntries) SetString(e.entry, Text(e.text));
}

}  // namespace molvan
