// output: expansion plus local ANSI rendering of a large ANSI display file
// at 100 MB/s or more. The real art of bench/data goes, line by line, as
// ShowFile hands a display file on (pieces that begin at each ESC and hold
// at most 255 characters, the line end through PrintLine), through Print
// and PrintLine of a headless local session (the sample board's node 1)
// into video memory. The reference is a memcpy of the same bytes.
//
// Google Benchmark prints its table on standard error; standard output
// gets the one-line summary.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <map>

#include "bench/art.h"
#include "bench/harness.h"
#include "kit/core/kit.h"
#include "kit/core/session.h"
#include "kit/output/output.h"
#include "pc/front/front.h"

namespace {

using namespace bench;

constexpr double kGoalMBps = 100.0;

// One line of the display file: its pieces, printed without line end.
struct Line {
  std::vector<Text> pieces;
  bool last = false;  // the file's last line: no line end after it
};

std::vector<Line> lines;
std::string bytes;  // the pieces' bytes, for the reference
size_t pieceBytes = 0;

// The pieces of ShowFile: CR and LF dropped, a new piece at each ESC and
// when 255 characters have gathered.
void SplitLikeShowFile(const std::string& text) {
  Line line;
  Text piece;
  auto flush = [&] {
    if (!piece.empty()) line.pieces.push_back(piece);
    piece.clear();
  };
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\n') {
      flush();
      lines.push_back(line);
      line = Line();
      continue;
    }
    if (c == '\r') continue;
    if (c == 27 || piece.size() == Text::capacity()) flush();
    piece += c;
    bytes += c;
  }
  flush();
  if (!line.pieces.empty()) lines.push_back(line);
  lines.back().last = true;
  pieceBytes = bytes.size();
}

void ShowArt() {
  for (const Line& line : lines) {
    for (const Text& piece : line.pieces) Print(piece);
    if (!line.last) PrintLine(Text());
  }
}

void BM_PrintArtLocally(benchmark::State& state) {
  for (auto _ : state) ShowArt();
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pieceBytes));
}
BENCHMARK(BM_PrintArtLocally);

void BM_MemcpyArt(benchmark::State& state) {
  std::string to(bytes.size(), '\0');
  for (auto _ : state) {
    std::memcpy(to.data(), bytes.data(), bytes.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_MemcpyArt);

// The console table on standard error, the rates kept for the summary.
class Reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> bytesPerSecond;
  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& r : runs) {
      auto it = r.counters.find("bytes_per_second");
      if (it != r.counters.end()) bytesPerSecond[r.run_name.function_name] = it->second.value;
    }
  }
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  WorkDir dir("bench-output");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  for (auto& [name, value] : DoorEnv(dir.path())) setenv(name.c_str(), value->c_str(), 1);
  if (chdir(dir.path().c_str()) != 0) Fail("cannot enter the board");
  SplitLikeShowFile(ArtText());
  Note("output: " + std::to_string(lines.size()) + " lines, " + std::to_string(pieceBytes) +
       " bytes of ANSI art per pass, through Print and PrintLine of a local session");

  char program[] = "bench_output", node[] = "1", count[] = "0";
  char* kitArgv[] = {program, node, count, nullptr};
  pc::PowerOn(3, kitArgv);
  KitInit();
  if (!DropInfo.LocalMode) Fail("node 1 of the sample board is not a local session");

  Reporter reporter;
  reporter.SetOutputStream(&std::cerr);
  reporter.SetErrorStream(&std::cerr);
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  KitDone();

  double kit = reporter.bytesPerSecond["BM_PrintArtLocally"] / 1e6;
  double copy = reporter.bytesPerSecond["BM_MemcpyArt"] / 1e6;
  Result("output", Fixed(kit, 1) + " MB/s", "at least " + Fixed(kGoalMBps, 0) + " MB/s",
         "memcpy of the same bytes " + Fixed(copy, 0) + " MB/s", kit >= kGoalMBps);
  return Finish();
}
