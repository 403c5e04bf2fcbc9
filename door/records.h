// The door's own board files: the user base USERS.DAT (1,000-byte records)
// and the statistics files BBS<n>.DAT (the first 350-byte record is read).
// Only the fields the door reads are named; the rest are the board's.
#pragma once

#include <cstddef>
#include <cstdint>

#include "kit/util/le.h"
#include "kit/util/text.h"

struct UserRecord {
  molvan::Str<30> Name;          // 0
  molvan::Str<30> Location;      // 31
  uint8_t Board62[153];
  molvan::Le32 Calls;            // 215
  uint8_t Board219[40];
  molvan::Le32 Messages;         // 259
  uint8_t Board263[140];
  uint8_t Excluded;      // 403
  uint8_t Board404[596];
};

struct StatsRecord {
  uint8_t Board0[156];
  molvan::Le32 TotalCalls;       // 156
  uint8_t Board160[4];
  molvan::Le32 TotalMessages;    // 164
  uint8_t Board168[182];
};

static_assert(sizeof(UserRecord) == 1000);
static_assert(offsetof(UserRecord, Calls) == 215);
static_assert(offsetof(UserRecord, Messages) == 259);
static_assert(offsetof(UserRecord, Excluded) == 403);
static_assert(sizeof(StatsRecord) == 350);
static_assert(offsetof(StatsRecord, TotalCalls) == 156);
static_assert(offsetof(StatsRecord, TotalMessages) == 164);
