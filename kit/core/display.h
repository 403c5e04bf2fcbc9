// Display files: .PCB (kit markup), .ANS and .ASC variants, the "ALL"
// conference rule.
#pragma once

#include "kit/util/text.h"

bool ShowFile(const Text& name);
bool ShowFilePlain(const Text& name);
