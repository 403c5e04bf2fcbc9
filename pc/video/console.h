// The PC text console: video memory, text modes, the output window, the
// cursor, the text attribute and the console's text output, as the kit's
// DOS run time and the video BIOS gave them.
//
// Video memory holds 80 columns by 25, 43 or 50 rows, two bytes a cell
// (character, attribute), row by row from the top left; it is the same
// memory for the colour (0xB800) and monochrome (0xB000) segments. Screen
// coordinates count from 1. The window is a rectangle of the screen; the
// cursor operations and the text output work inside it, in coordinates
// relative to its top left. Front ends (pc/front) observe video memory and
// draw it; nothing here touches the host.
#pragma once

#include <cstdint>
#include <string_view>

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kMaxScreenRows = 50;

// Text modes as the BIOS numbers them; kFont8x8 added to a mode selects the
// 8-by-8 font (50 rows on VGA).
enum : int { kModeBW80 = 2, kModeCO80 = 3, kModeMono = 7, kFont8x8 = 0x100 };

// Video memory, kScreenColumns * kMaxScreenRows cells of two bytes.
uint8_t* VideoMemory();
// Rows of the current text mode.
int ScreenRows();
int CurrentMode();

// Sets a text mode: clears the screen, makes the window the whole screen,
// puts the cursor at the top left and sets the attribute to NormalAttr.
void TextMode(int mode);
// The attribute found when the program started.
uint8_t NormalAttr();

// Sets the window in screen coordinates; one that does not fit the screen
// (or is empty) is not applied. The cursor goes to the window's top left.
void Window(int x1, int y1, int x2, int y2);
void WindowRect(int& x1, int& y1, int& x2, int& y2);

// Cursor column and row relative to the window.
int WhereX();
int WhereY();
// Moves the cursor; a position outside the window is ignored.
void GotoXY(int x, int y);

uint8_t TextAttr();
void SetTextAttr(uint8_t attr);
// Foreground v: 16 or more sets the blink bit and takes v's low four bits;
// below 16 clears blink. Background bits stay.
void TextColor(int v);
// Background v: bits 4 to 6 become v's low three bits.
void TextBackground(int v);

// Clears the window with the current attribute; cursor to its top left.
void ClrScr();
// Clears from the cursor to the window's right edge.
void ClrEol();

// The console's text output at the cursor in the current attribute: bell
// (7) beeps, backspace (8) moves one column left (not past column 1),
// line feed (10) moves down (scrolling the window at its last row),
// carriage return (13) moves to column 1; every other byte is written as
// its glyph. Writing past the window's right edge wraps to the next row.
void WriteChar(char c);
void WriteText(std::string_view s);
// WriteText, then CR LF.
void WriteLine(std::string_view s);

// A local message for the sysop (start-up errors, closing lines, run-time
// errors): written as a line with WriteLine, and kept for the front ends,
// which also show it where there is no screen to read afterwards.
void LocalMessageLine(std::string_view s);

// Video BIOS (interrupt 10h).
void SetCursorShape(uint16_t cx);              // function 01h
uint16_t CursorShape();
void BiosWriteCharAttr(char c, uint8_t attr);  // function 09h, count 1, no cursor move
void SetBlinking(bool blink);                  // AX=1003h: bit 7 blinks (or bright background)
bool Blinking();
void SetBorderColour(int colour);
int BorderColour();
void SetRefresh(bool on);                      // screen refresh on and off
bool RefreshOn();

// The speaker: a tone at hz, and off.
void Sound(int hz);
void NoSound();
int SoundHz();  // 0 when silent

// Observers: a counter that changes whenever video memory, the cursor, the
// border, blink or refresh changed, for front ends that redraw lazily.
uint64_t ConsoleGeneration();
// Cursor position on the screen (from 1).
void ScreenCursor(int& col, int& row);

// Sets the screen the board left (tests and start-up): rows of the mode,
// the cursor position and the attribute found at start.
void ConsoleReset(int rows, uint8_t normalAttr = 0x07);

}  // namespace pc
