// What the line input and the chats make of a typed key.
#include "kit/input/typedcharacter.h"

#include <cstdint>

namespace molvan {

char TypedCharacter(char key) {
  const uint8_t k = uint8_t(key);
  if (k == 13 || k == 8) return key;
  if (k == 127) return 8;
  if (k < 32) return 0;
  return key;
}

}  // namespace molvan
