// The node status file NODE.<node>: one 106-byte record, replaced on each
// write; failures are ignored.
#pragma once

#include <cstdint>

#include "kit/util/text.h"

namespace molvan {

void WriteNodeStatus(uint8_t status, const Text& activity);
// At start-up: takes away what a write of a door that was killed on this
// node left beside NODE.<node> (pc::RemoveLeftTemporaries).
void RemoveLeftNodeStatusFiles();

}  // namespace molvan
