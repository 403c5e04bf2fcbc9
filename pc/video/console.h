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
#include <string>
#include <string_view>
#include <vector>

namespace pc {

constexpr int kScreenColumns = 80;
constexpr int kMaxScreenRows = 50;

// Text modes as the BIOS numbers them; kFont8x8 added to a mode selects the
// 8-by-8 font (50 rows on VGA).
enum : int { kModeBW80 = 2, kModeCO80 = 3, kModeMono = 7, kFont8x8 = 0x100 };

// Video memory: kVideoMemoryBytes, the adapter's 32 KB of text memory, of
// which the first kScreenColumns * ScreenRows() cells of two bytes show.
// The rest is there to be read and written (a screen copy sized for more
// rows than the mode has stays inside it) but is not shown.
constexpr int kVideoMemoryBytes = 0x8000;
uint8_t* VideoMemory();
// Rows of the current text mode.
int ScreenRows();
int CurrentMode();
// Rows that the 8-by-8 font gives: 50 (VGA, the default) or 43 (EGA).
void SetFont8x8Rows(int rows);

// Sets a text mode: clears the screen (grey on black, as the BIOS does),
// makes the window the whole screen, puts the cursor at the top left and
// shown, sets the attribute to NormalAttr, blinking on and the border
// black. Refresh stays as it was.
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
// its glyph. A character written in the window's last column sends the
// cursor to column 1 of the next row at once (scrolling the window at its
// last row), as the DOS console did. The scrolled-in row is blank in the
// current attribute. No allocation, no host I/O: this is the hot path.
void WriteChar(char c);
void WriteText(std::string_view s);
// WriteText of a text that holds no byte it acts on (7, 8, 10, 13): every
// byte drawn as its glyph, a row of cells at a time without a look at each.
// REQUIRES: no byte 7, 8, 10 or 13 in s.
void WriteGlyphs(std::string_view s);
// SetTextAttr(attr), then WriteGlyphs(s).
void WriteGlyphs(std::string_view s, uint8_t attr);
// WriteText, then CR LF.
void WriteLine(std::string_view s);

// A local message for the sysop (start-up errors, closing lines, run-time
// errors): written as a line with WriteLine, and kept for the front ends,
// which also show it where there is no screen to read afterwards.
void LocalMessageLine(std::string_view s);
// The local message lines so far (code page 437, newest last; the oldest
// are dropped beyond kMaxLocalMessages), and a front end's hook that is
// told each new line as it is written.
constexpr int kMaxLocalMessages = 200;
const std::vector<std::string>& LocalMessages();
using LocalMessageHook = void (*)(std::string_view line);
void SetLocalMessageHook(LocalMessageHook hook);

// Video BIOS (interrupt 10h).
void SetCursorShape(uint16_t cx);              // function 01h
uint16_t CursorShape();
// The cursor shows unless bit 5 of the start line (CH) is set.
bool CursorVisible();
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
// border, blink or refresh changed through these operations, for front
// ends that redraw lazily (writes straight into VideoMemory() are not
// counted: front ends compare the memory itself before they draw).
uint64_t ConsoleGeneration();
// Bells written so far (a front end rings the host's bell when it grows).
uint32_t BellCount();
// A front end's hook, run from the text output every kConsoleHookEvery
// characters so that heavy output can be shown while it goes on. It must
// not write to the console.
constexpr int kConsoleHookEvery = 1024;
using ConsoleHook = void (*)();
void SetConsoleHook(ConsoleHook hook);
// Cursor position on the screen (from 1).
void ScreenCursor(int& col, int& row);

// Sets the screen the board left (tests and start-up): a blank screen of
// `rows` rows (25, 43 or 50) in colour mode, the full window, the cursor at
// the top left and shown, normalAttr as the attribute found at start and
// the current one, blinking on, border 0, refresh on, the speaker silent,
// no local messages. Hooks stay as they are.
void ConsoleReset(int rows, uint8_t normalAttr = 0x07);

}  // namespace pc
