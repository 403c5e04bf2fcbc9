// The short menu of doors for a caller who named none: one line a door,
// its key, its title and how many of its nodes are free, in the order of
// the configuration. Keys are 1 to 9, then the letters (Q excepted, which
// leaves); doors beyond the 34th are left off the menu (their own port or
// xtrn= still reach them). The texts are code page 437 with CR LF.
#pragma once

#include <string>
#include <vector>

#include "tools/doord/config.h"

namespace doord {

constexpr int kMenuSize = 34;
constexpr int kMenuQuit = -2;

// The menu's key for the door at index i (from 0), or 0 past the menu.
char MenuKey(int i);

// The whole menu with its question; freeNodes[i] is door i's free count.
std::string MenuText(const Config& config, const std::vector<int>& freeNodes);

// The door a key chooses (its index), kMenuQuit for Q, -1 for none.
int MenuChoice(const Config& config, char key);

}  // namespace doord
