/*
 * Checking and filling in share one parser, Walk, so both accept exactly the same syntax. Walk
 * hands literal characters to one callback and placeholder names to another; CheckPlaceholders
 * only tests the names, while ExpandPlaceholders appends the values. Lookup is the one table of
 * names behind both.
 */
#include "tools/doord/command.h"

namespace doord {

namespace {

// The result points into v and lives no longer than v does; nullptr means an unknown name, while a
// known name with an empty value still gives a pointer.
const std::string* Lookup(std::string_view name, const Placeholders& v) {
  if (name == "dropfile") return &v.dropfile;
  if (name == "doorsys") return &v.doorsys;
  if (name == "node") return &v.node;
  if (name == "handle") return &v.handle;
  if (name == "wiring") return &v.wiring;
  if (name == "nodedir") return &v.nodedir;
  if (name == "directory") return &v.directory;
  if (name == "minutes") return &v.minutes;
  return nullptr;
}

// Walks arg: literal text to `text`, each placeholder's name to `field`;
// false with the reason at the first fault.
template <typename Text, typename Field>
bool Walk(std::string_view arg, Text text, Field field, std::string& why) {
  for (size_t i = 0; i < arg.size(); ++i) {
    const char c = arg[i];
    // Doubled braces are tested first, so with node 7 "{{{node}}}" becomes "{7}" and "{{node}}"
    // stays the text "{node}".
    if ((c == '{' || c == '}') && i + 1 < arg.size() && arg[i + 1] == c) {
      text(c);
      ++i;
    } else if (c == '{') {
      const size_t close = arg.find('}', i);
      if (close == std::string_view::npos) {
        why = "\"" + std::string(arg) + "\": a \"{\" without its \"}\" (write {{ for a brace)";
        return false;
      }
      if (!field(arg.substr(i + 1, close - i - 1))) {
        why = "\"" + std::string(arg) + "\": no placeholder {" + std::string(arg.substr(i + 1, close - i - 1)) +
              "} (there are {dropfile} {doorsys} {node} {handle} {wiring} {nodedir} {directory} {minutes})";
        return false;
      }
      // Scanning goes on after the closing brace of arg, so braces inside a filled-in value are
      // never read as placeholders.
      i = close;
    } else if (c == '}') {
      why = "\"" + std::string(arg) + "\": a \"}\" without its \"{\" (write }} for a brace)";
      return false;
    } else {
      text(c);
    }
  }
  return true;
}

}  // namespace

bool CheckPlaceholders(std::string_view arg, std::string& why) {
  const Placeholders none;
  return Walk(arg, [](char) {}, [&](std::string_view name) { return Lookup(name, none) != nullptr; }, why);
}

std::string ExpandPlaceholders(std::string_view arg, const Placeholders& values) {
  std::string out, why;
  Walk(
      arg, [&](char c) { out += c; },
      [&](std::string_view name) {
        const std::string* v = Lookup(name, values);
        if (v) out += *v;
        return v != nullptr;
      },
      why);
  return out;
}

}  // namespace doord
