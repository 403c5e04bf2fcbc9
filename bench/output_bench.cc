// output: expansion plus local ANSI rendering of a large ANSI display file
// at 100 MB/s or more. The real art of bench/data goes line by line
// through Print and PrintLine of a headless local session (the sample
// board's node 1) into video memory: each line in texts of at most 255
// characters, the last of them through PrintLine. The reference is a
// memcpy of the same bytes.
//
// A second run feeds the same art as ShowFile hands a display file on (a
// new piece at each ESC, so about ten characters a piece); its rate is
// told on standard error, as is Google Benchmark's table. Standard output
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

// One line of the display file in texts, printed without line end but the
// last (the file's last line has no line end at all).
struct Line {
  std::vector<Text> texts;
  bool last = false;
};
using Lines = std::vector<Line>;

Lines byLine, byPiece;
std::string bytes;  // the characters printed, for the reference

// Splits the file into lines (CR and LF dropped) and each line into texts:
// at most 255 characters, and with escBreaks a new text at each ESC too.
Lines Split(const std::string& text, bool escBreaks) {
  Lines lines;
  Line line;
  Text piece;
  auto flush = [&] {
    if (!piece.empty()) line.texts.push_back(piece);
    piece.clear();
  };
  for (char c : text) {
    if (c == '\n') {
      flush();
      lines.push_back(line);
      line = Line();
      continue;
    }
    if (c == '\r') continue;
    if ((escBreaks && c == 27) || piece.size() == Text::capacity()) flush();
    piece += c;
  }
  flush();
  if (!line.texts.empty()) lines.push_back(line);
  lines.back().last = true;
  return lines;
}

size_t Characters(const Lines& lines) {
  size_t n = 0;
  for (const Line& l : lines)
    for (const Text& t : l.texts) n += size_t(t.size());
  return n;
}

void Show(const Lines& lines) {
  for (const Line& line : lines) {
    size_t n = line.texts.size();
    if (line.last || n == 0) {
      for (const Text& t : line.texts) Print(t);
      if (!line.last) PrintLine(Text());
      continue;
    }
    for (size_t i = 0; i + 1 < n; ++i) Print(line.texts[i]);
    PrintLine(line.texts[n - 1]);
  }
}

void BM_PrintArtLines(benchmark::State& state) {
  for (auto _ : state) Show(byLine);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Characters(byLine)));
}
BENCHMARK(BM_PrintArtLines);

void BM_PrintArtShowFilePieces(benchmark::State& state) {
  for (auto _ : state) Show(byPiece);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(Characters(byPiece)));
}
BENCHMARK(BM_PrintArtShowFilePieces);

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
  Reporter() : ConsoleReporter(OO_Tabular) {}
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
  const std::string art = ArtText();
  byLine = Split(art, false);
  byPiece = Split(art, true);
  for (const Line& l : byLine)
    for (const Text& t : l.texts) bytes += t.view();
  Note("output: " + std::to_string(byLine.size()) + " lines, " + std::to_string(bytes.size()) +
       " characters of ANSI art per pass, through Print and PrintLine of a local session");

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

  double lines = reporter.bytesPerSecond["BM_PrintArtLines"] / 1e6;
  double pieces = reporter.bytesPerSecond["BM_PrintArtShowFilePieces"] / 1e6;
  double copy = reporter.bytesPerSecond["BM_MemcpyArt"] / 1e6;
  size_t texts = 0;
  for (const Line& l : byPiece) texts += l.texts.size();
  Note("output: in ShowFile's pieces (" + std::to_string(texts) + " texts a pass) " + Fixed(pieces, 1) + " MB/s");
  Result("output", Fixed(lines, 1) + " MB/s", "at least " + Fixed(kGoalMBps, 0) + " MB/s",
         "memcpy of the same bytes " + Fixed(copy, 0) + " MB/s", lines >= kGoalMBps);
  return Finish();
}
