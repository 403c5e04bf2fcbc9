// What the fuzz targets share: the fuzz input taken apart piece by piece,
// a scratch board directory for the files a target writes, the exit seam,
// and the check that stops a run with a message.
//
// Every target defines LLVMFuzzerTestOneInput; it is linked either with
// libFuzzer (clang, MOLVAN_FUZZ) or with replay_main.cc, which runs the
// files of the target's corpus through it in the normal test run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace fuzz {

// The fuzz bytes, read front to back. Past the end every read gives zeros
// (or nothing), so a short input still makes a whole set of values.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  uint8_t Byte();
  uint16_t Word();  // little-endian
  // The next n bytes, fewer at the end of the input.
  std::string_view Bytes(size_t n);
  // A length byte, then that many bytes.
  std::string_view Piece();
  // Copies the next n bytes to dst and zero-fills what the input lacks.
  void Fill(void* dst, size_t n);
  std::string_view Rest();
  size_t Left() const { return size_ - pos_; }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// A directory made for the process on first use and removed at its end.
const std::string& ScratchDir();
// ScratchDir() + "/" + name
std::string ScratchFile(const std::string& name);
// Writes the file whole (creating or replacing it).
void WriteFile(const std::string& path, std::string_view bytes);

// Runs fn with the exit seam set: true when it ended through pc::Exit
// (the run-time error path included), with its code in *code.
bool EndsThroughExit(const std::function<void()>& fn, int* code = nullptr);

// A property every input must keep: when it does not hold, the message goes
// to standard error and the run aborts (a crash for libFuzzer and replay).
void Check(bool ok, const char* what);

// The keyboard for a run: the keys one at a time as the kit reads them
// (a 0 becomes `zero`, so no extended key is typed), then `after` for ever.
// Every key the kit waits for is there at once.
void FeedKeys(std::string_view keys, uint8_t after = 13, uint8_t zero = 13);
// How many of the keys were taken so far.
size_t KeysTaken();

// True when MOLVAN_FUZZ_AVOID (a comma-separated list) names this known
// fault: a long fuzzing run can then step around a fault that is reported
// and not fixed yet, while its reproducer in the corpus keeps failing the
// replay until it is.
bool Avoid(std::string_view fault);

// A fresh kit for each run: session records and globals zeroed, the
// session objects created, a console of `rows` rows with the cursor at the
// top left, an empty keyboard without feed, the ANSI interpreter reset and
// the clock standing at 2024-05-06 12:00:00.
void ResetKitForRun(int rows = 25);

}  // namespace fuzz
