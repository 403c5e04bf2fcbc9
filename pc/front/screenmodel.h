// The PC screen as the attached console sends it: a model of cells, not
// terminal bytes. The node sends what changed since the last picture; the
// client applies it to its own copy and draws that copy with its own
// renderer (render.h), so nothing a server sends reaches the client's
// terminal as it is: a character cell is always drawn as its glyph.
//
// A screen payload ('S' record, attach.h): rows (1 byte, 1 to 50), the
// cursor's column and row (from 1, 1 byte each), flags (1 byte: 1 cursor
// visible, 2 blinking, 4 refresh on), the bell count (4 bytes little-
// endian), then runs of changed cells, each: row (from 0, 1 byte), first
// column (from 0, 1 byte), count (1 byte, at least 1, within the row) and
// count cells of character and attribute. A payload whose rows differ from
// the model's holds every cell of the screen.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "pc/front/render.h"
#include "pc/video/console.h"

namespace pc {

struct ScreenModel {
  int rows = 0;  // 0: nothing received yet
  uint8_t cells[kScreenColumns * kMaxScreenRows * 2] = {};
  int cursorCol = 1, cursorRow = 1;
  bool cursorVisible = true, blinking = true, refreshOn = true;
  uint32_t bells = 0;
};

constexpr size_t kScreenHeader = 8;

// Appends to out the payload that brings `shown` to `now` (every cell when
// shown holds nothing yet or another number of rows). Empty when nothing
// differs. Does not change `shown`.
void AppendScreenPayload(std::string& out, const ScreenView& now, uint32_t bells, const ScreenModel& shown);

// Applies a payload to the model; false, with the model as it was, when the
// payload is not a screen payload (a run out of the screen, a short cell,
// a row count out of range, a first picture without every row).
bool ApplyScreenPayload(std::string_view payload, ScreenModel& model);

// The model as a picture for the renderer.
ScreenView ViewOf(const ScreenModel& model);

}  // namespace pc
