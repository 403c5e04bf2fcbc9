/*
 * Range-checks the signed 16-bit value before narrowing it, so 257 cannot wrap to node 1.
 */
#include "kit/core/nodenumber.h"

#include "kit/util/util.h"

namespace molvan {

uint8_t NodeNumberFrom(const Text& arg) {
  const int16_t node = TextToInt(arg);
  return node >= 1 && node <= 225 ? uint8_t(node) : 0;
}

}  // namespace molvan
