// The attached console's records, peer rule and socket place.
#include "pc/front/attach.h"

#include "pc/dos/path.h"
#include "pc/dos/system.h"

namespace pc {

namespace {

// Low byte first whatever the host's order: 0x0102 in 2 bytes is 02 01. bytes is at most 4, the
// width of v.
void PutLe(std::string& out, uint32_t v, int bytes) {
  for (int i = 0; i < bytes; ++i) out += char((v >> (8 * i)) & 0xFF);
}

// The caller makes sure that at + bytes lies inside s. The cast through uint8_t keeps a byte of
// 0x80 or more from being sign-extended over the higher ones.
uint32_t GetLe(std::string_view s, size_t at, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= uint32_t(uint8_t(s[at + size_t(i)])) << (8 * i);
  return v;
}

}  // namespace

void AppendRecord(std::string& out, char type, std::string_view payload) {
  out += type;
  PutLe(out, uint32_t(payload.size()), 4);
  out.append(payload);
}

// Takes one record off the front of buf; until it is whole, buf and the outputs stay as they are.
TakeResult TakeRecord(std::string& buf, size_t maxPayload, char& type, std::string& payload) {
  if (buf.size() < kRecordHeader) return TakeResult::kIncomplete;
  const size_t length = GetLe(buf, 1, 4);
  // Judged from the header alone, before waiting for a payload of that size.
  if (length > maxPayload) return TakeResult::kTooLong;
  if (buf.size() < kRecordHeader + length) return TakeResult::kIncomplete;
  type = buf[0];
  payload.assign(buf, kRecordHeader, length);
  buf.erase(0, kRecordHeader + length);
  return TakeResult::kTaken;
}

std::string SizePayload(int rows, int cols, std::string_view term) {
  std::string p;
  PutLe(p, uint32_t(rows) & 0xFFFF, 2);
  PutLe(p, uint32_t(cols) & 0xFFFF, 2);
  p.append(term);
  return p;
}

// rows and cols are set even when a zero makes the answer false; term may be null.
bool ParseSizePayload(std::string_view payload, int& rows, int& cols, std::string* term) {
  if (payload.size() < 4) return false;
  rows = int(GetLe(payload, 0, 2));
  cols = int(GetLe(payload, 2, 2));
  if (term) term->assign(payload.substr(4));
  return rows > 0 && cols > 0;
}

std::string CodePayload(int code) {
  std::string p;
  PutLe(p, uint32_t(code), 4);
  return p;
}

// The answer -1 stands for a payload of the wrong size as well as for a sent -1.
int ParseCodePayload(std::string_view payload) {
  return payload.size() == 4 ? int(int32_t(GetLe(payload, 0, 4))) : -1;
}

bool PeerAllowed(uid_t peer, uid_t ours) { return peer == ours || peer == 0; }

std::string NodeSocketPath(int node) {
  if (GetEnv("MOLVAN").empty()) return {};
  return NodeSocketPathIn(GetEnv("MOLVAN"), node);
}

// Empty for a node outside 1 to 225 or a path that HostPath refuses.
std::string NodeSocketPathIn(std::string_view homeDos, int node) {
  if (node < 1 || node > 225) return {};
  std::string home(homeDos);
  while (!home.empty() && (home.back() == '\\' || home.back() == '/')) home.pop_back();
  std::string host;
  if (!HostPath(home + "\\NODE" + std::to_string(node) + ".SCREEN", host)) return {};
  return host;
}

}  // namespace pc
