// output: ShowFile of a 10 MB display file to the local screen, the road a
// display file takes in a local session (the sample board's node 1,
// headless): the file read, cut into pieces, expanded and drawn into video
// memory by the kit's ANSI interpreter. Two files: BULLETIN.ANS, the real
// art of bench/data repeated, and BULLETIN.PCB, the same art in the kit's
// markup ("@X" colour codes, a greeting line of @-macros every 20 lines).
// Each at 200 MB/s or more. The reference is libvterm parsing the same
// bytes into its screen (converted to UTF-8 first, outside the clock), in
// the same run: medians of alternating runs.
#include <unistd.h>

#include <cstdlib>

#include "bench/art.h"
#include "bench/harness.h"
#include "kit/core/session.h"
#include "kit/input/display.h"
#include "kit/input/shutdown.h"
#include "kit/session/startup.h"
#include "pc/front/front.h"

using namespace molvan;

namespace {

using namespace bench;

constexpr double kGoalMBps = 200.0;
// BENCH_OUTPUT_BYTES and BENCH_OUTPUT_RUNS make it smaller, BENCH_OUTPUT_ONLY
// (output or output-pcb) measures one file (under a profiler).
size_t kFileBytes = 10 * 1000 * 1000;
int kRuns = 7;

// One ShowFile of the file, paging off (a local session would wait at the
// page-end prompt); its seconds.
double ShowOnce(const Text& name) {
  Root->Session->PagingOn = false;
  Clock::time_point t0 = Clock::now();
  if (!ShowFile(name)) Fail("ShowFile could not open " + std::string(name.view()));
  return Seconds(Clock::now() - t0);
}

void Measure(const std::string& figure, const Text& name, const std::string& bytes) {
  const char* only = std::getenv("BENCH_OUTPUT_ONLY");
  if (only && *only && figure != only) return;
  VtermReference vterm(bytes);
  std::vector<double> kit, reference;
  ShowOnce(name);  // into the page cache
  for (int i = 0; i < kRuns; ++i) {
    kit.push_back(double(bytes.size()) / ShowOnce(name) / 1e6);
    reference.push_back(double(bytes.size()) / vterm.Parse() / 1e6);
  }
  double rate = Median(kit), ref = Median(reference);
  Note(figure + ": " + std::to_string(bytes.size()) + " bytes, " + std::to_string(kRuns) +
       " alternating runs; kit fastest " + Fixed(Percentile(kit, 1), 1) + " MB/s, slowest " +
       Fixed(Percentile(kit, 0), 1) + " MB/s");
  Result(figure, Fixed(rate, 1) + " MB/s", "at least " + Fixed(kGoalMBps, 0) + " MB/s",
         "libvterm parsing the same bytes " + Fixed(ref, 1) + " MB/s", rate >= kGoalMBps);
}

}  // namespace

int main() {
  if (const char* s = std::getenv("BENCH_OUTPUT_BYTES")) kFileBytes = size_t(std::atol(s));
  if (const char* s = std::getenv("BENCH_OUTPUT_RUNS")) kRuns = std::atoi(s);
  WorkDir dir("bench-output");
  if (!WriteSampleBoard(dir.path())) Fail("no board");
  const std::string ans = Repeated(ArtText(), kFileBytes), pcb = Repeated(PcbArtText(), kFileBytes);
  // Files of their own, so that neither name finds the other's variant.
  if (!WriteFile(dir.file("BBS/DISP1/ARTWORK.ANS"), ans) || !WriteFile(dir.file("BBS/DISP1/MARKUP.PCB"), pcb))
    Fail("cannot write the display files");
  for (auto& [name, value] : DoorEnv(dir.path())) setenv(name.c_str(), value->c_str(), 1);
  if (chdir(dir.path().c_str()) != 0) Fail("cannot enter the board");

  char program[] = "bench_output", node[] = "1", count[] = "0";
  char* kitArgv[] = {program, node, count, nullptr};
  pc::PowerOn(3, kitArgv);
  KitInit();
  if (!DropInfo.LocalMode) Fail("node 1 of the sample board is not a local session");
  Measure("output", "C:\\BBS\\DISP1\\ARTWORK", ans);
  Measure("output-pcb", "C:\\BBS\\DISP1\\MARKUP", pcb);
  KitDone();
  return Finish();
}
