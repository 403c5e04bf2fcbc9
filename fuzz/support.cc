/*
 * Cuts fuzz bytes into values and sets up what a run needs around it: scratch files, an exit that
 * can be caught, scripted keys and a reset kit. The readers of the input all end in Byte or Bytes,
 * which stop at the end of the data. The key script sits in file-level variables that FeedKeys
 * sets and the Feed callback uses up, so a process has one script at a time. ResetKitForRun takes
 * the feed away, so FeedKeys has to come after it.
 */
#include "fuzz/support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "kit/core/session.h"
#include "kit/input/prompts.h"
#include "kit/output/ansi.h"
#include "kit/output/prompthook.h"
#include "pc/dos/system.h"
#include "pc/keyboard/keyboard.h"
#include "pc/video/console.h"

using namespace molvan;

namespace fuzz {

uint8_t Input::Byte() { return pos_ < size_ ? data_[pos_++] : 0; }

uint16_t Input::Word() {
  // The low byte is read in a statement of its own, since two Byte() calls in one expression could
  // run in either order. Bytes 34 12 give 0x1234.
  uint16_t lo = Byte();
  return uint16_t(lo | (uint16_t(Byte()) << 8));
}

std::string_view Input::Bytes(size_t n) {
  // pos_ never passes size_, so this subtraction cannot wrap, while pos_ + n could for a huge n.
  if (n > size_ - pos_) n = size_ - pos_;
  std::string_view s(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return s;
}

std::string_view Input::Piece() { return Bytes(Byte()); }

void Input::Fill(void* dst, size_t n) {
  std::string_view s = Bytes(n);
  std::memset(dst, 0, n);
  if (!s.empty()) std::memcpy(dst, s.data(), s.size());
}

std::string_view Input::Rest() { return Bytes(size_ - pos_); }

namespace {

std::string made;

void RemoveScratch() {
  // With ec a failed removal is not thrown, which would terminate the process inside an exit
  // handler.
  std::error_code ec;
  if (!made.empty()) std::filesystem::remove_all(made, ec);
}

}  // namespace

const std::string& ScratchDir() {
  if (made.empty()) {
    std::string tmpl = (std::filesystem::temp_directory_path() / "molvan-fuzz-XXXXXX").string();
    // mkdtemp writes the final name over the X's in tmpl, so made is set only afterwards.
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      std::abort();
    }
    made = tmpl;
    std::atexit(RemoveScratch);
  }
  return made;
}

std::string ScratchFile(const std::string& name) { return ScratchDir() + "/" + name; }

void WriteFile(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), std::streamsize(bytes.size()));
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    std::abort();
  }
}

bool EndsThroughExit(const std::function<void()>& fn, int* code) {
  // The seam stays set after the return. Other exceptions pass through, and *code is untouched
  // when fn simply returns.
  pc::SetExitThrows(true);
  try {
    fn();
  } catch (const pc::ProgramExit& e) {
    if (code) *code = e.code;
    return true;
  }
  return false;
}

void Check(bool ok, const char* what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

namespace {

std::string feedKeys;
size_t feedNext = 0;
uint8_t feedAfter = 13;
uint8_t feedZero = 13;

void Feed() {
  if (pc::KeyboardRoom() < 15) return;  // a key is still waiting
  uint8_t k = feedAfter;
  if (feedNext < feedKeys.size()) {
    k = uint8_t(feedKeys[feedNext++]);
    if (k == 0) k = feedZero;
  }
  pc::KeyboardPush(k);
}

}  // namespace

void FeedKeys(std::string_view keys, uint8_t after, uint8_t zero) {
  feedKeys.assign(keys);
  feedNext = 0;
  feedAfter = after;
  feedZero = zero;
  // Keys left from before would otherwise be read ahead of the script.
  pc::KeyboardClear();
  pc::SetKeyboardFeed(Feed);
}

// The closing key does not move feedNext, so after "AB" the count stays at 2 however long the kit
// reads on.
size_t KeysTaken() { return feedNext; }

bool Avoid(std::string_view fault) {
  static const std::string list = [] {
    const char* v = std::getenv("MOLVAN_FUZZ_AVOID");
    return "," + std::string(v ? v : "") + ",";
  }();
  // Commas around both sides match whole names only: in ",ab,c," the name "a" is not found.
  return list.find("," + std::string(fault) + ",") != std::string::npos;
}

void ResetKitForRun(int rows) {
  ResetSessionGlobals();
  CreateSessionObjects();
  pc::ConsoleReset(rows);
  pc::SetKeyboardFeed(nullptr);
  pc::KeyboardClear();
  AnsiReset();
  // Output's prompts, as KitInit sets them.
  SetOutputPrompts(MorePrompt, PausePrompt);
  pc::SetClock(pc::DateTime{2024, 5, 6, 1, 12, 0, 0, 0});
}

}  // namespace fuzz
