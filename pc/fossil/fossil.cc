#include "pc/fossil/fossil.h"

#include "pc/line/line.h"

namespace pc {
namespace {

constexpr int kPorts = 8;

// The speeds of the parameter byte's bits 7-5.
constexpr long kSpeeds[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};

LineFormat FormatFromParameter(uint8_t p) {
  LineFormat f;
  f.speed = kSpeeds[p >> 5];
  f.dataBits = 5 + (p & 0x03);
  f.stopBits = (p & 0x04) ? 2 : 1;
  switch (p & 0x18) {
    case 0x08: f.parity = 'O'; break;
    case 0x18: f.parity = 'E'; break;
    default: f.parity = 'N'; break;
  }
  return f;
}

uint16_t StatusWord(const LineState& s) {
  const ModemLines& m = s.modem;
  // Room to send only while the line takes output without waiting.
  uint8_t lineStatus = s.outputFull ? 0x00 : 0x20;
  if (s.available > 0) lineStatus |= 0x01;
  if (s.pendingOutput == 0) lineStatus |= 0x40;
  uint8_t modem = 0x08;
  if (m.carrier) modem |= 0x80;
  if (m.ring) modem |= 0x40;
  if (m.dsr) modem |= 0x20;
  if (m.cts) modem |= 0x10;
  return uint16_t((lineStatus << 8) | modem);
}

uint16_t Status(Line* line) { return StatusWord(LineStatus(line)); }

void Unwired(Registers& r) {
  switch (r.AH()) {
    case 0x02: r.AX = 0x8000; break;
    case 0x03: r.AX = 0x0000; break;
    case 0x0C: r.AX = 0xFFFF; break;
    default: break;
  }
}

}  // namespace

void Int14(Registers& r) { Int14Block(r, nullptr); }

void Int14Block(Registers& r, const char* buffer) {
  Line* line = r.DX < kPorts ? WiredLine(r.DX + 1) : nullptr;
  if (!line) {
    Unwired(r);
    return;
  }
  // The kit calls once per character it sends: after the one connection
  // attempt, no lock is taken to learn that it was made.
  if (!LineConnectTried(line)) LineConnect(line);
  switch (r.AH()) {
    case 0x00:
      LineSetFormat(line, FormatFromParameter(r.AL()));
      r.AX = Status(line);
      break;
    case 0x01:
      r.AX = StatusWord(LineWriteStatus(line, r.AL()));
      break;
    case 0x02:
      if (LineWaitInput(line)) {
        r.AX = uint16_t(LineTake(line) & 0xFF);
      } else {
        r.AX = 0x8000;
      }
      break;
    case 0x03:
      LinePoll(line);  // what waits goes out as the host takes it, without waiting
      r.AX = Status(line);
      break;
    case 0x04:
      LineSetDtr(line, true);
      r.AX = 0x1954;
      r.SetBH(5);
      r.SetBL(0x1B);
      break;
    case 0x05:
      break;  // the line stays as it is, to be initialised again
    case 0x06:
      LineSetDtr(line, r.AL() & 0x01);
      break;
    case 0x08:
      LineFlush(line);
      break;
    case 0x09:
      LinePurgeOutput(line);
      break;
    case 0x0A:
      LinePurgeInput(line);
      break;
    case 0x0B:
      LineWrite(line, r.AL());
      r.AX = 1;
      break;
    case 0x0C: {
      int b = LinePeek(line);
      r.AX = b < 0 ? 0xFFFF : uint16_t(b);
      break;
    }
    case 0x0F:
    case 0x1A:
      break;
    case 0x19:
      // As much of the block as the line takes without waiting.
      r.AX = buffer && r.CX > 0 ? uint16_t(LineWriteUpTo(line, std::string_view(buffer, r.CX))) : 0;
      break;
    default:
      break;
  }
}

}  // namespace pc
