#include "door/report.h"

#include <cstdint>
#include <cstdlib>

#include "door/records.h"
#include "molvan/kit.h"
#include "pc/dos/errors.h"
#include "pc/dos/files.h"
#include "pc/video/console.h"

using namespace molvan;

std::array<TopEntry, kMaxTopCount> TopList;
int16_t TopCount = kDefaultTopCount;
std::array<Str<4>, 12> ColourScheme;

namespace {

constexpr const char* kDefaultColours[12] = {
    "@X01", "@X06", "@X0E", "@X07", "@X07", "@X03", "@X07", "@X03", "@X06", "@X05", "@X07", "@X01",
};

Text Colour(int slot) { return Text(ColourScheme[slot - 1]); }

ReportPiece Markup(const Text& t) { return {t, false}; }
ReportPiece Literal(const Text& t) { return {t, true}; }

Text Rule() { return Colour(1) + std::string(79, '-'); }

}  // namespace

void ResetReport() {
  TopList.fill(TopEntry{});
  TopCount = kDefaultTopCount;
  for (int k = 0; k < 12; ++k) ColourScheme[k] = kDefaultColours[k];
}

int16_t TopCountFromArgument(const Text& argument) {
  int32_t value;
  bool decimal = argument.view().find('$') == std::string_view::npos;
  if (!decimal || !TextToLong(argument, value) || value < 1 || value > kMaxTopCount) return kDefaultTopCount;
  return int16_t(value);
}

void LoadColourScheme(const Text& path) {
  for (int k = 0; k < 12; ++k) ColourScheme[k] = kDefaultColours[k];
  if (!CanOpen(path)) return;
  pc::TextFile f;
  pc::IoCheck(pc::TextOpenRead(f, path.view()), path.view());
  int filled = 0;
  std::string line;
  while (filled < 12 && !pc::TextEof(f)) {
    pc::IoCheck(pc::TextReadLine(f, line), path.view());
    if (!line.empty() && line[0] == ';') continue;
    ColourScheme[filled++] = std::string_view(line).substr(0, 4);
  }
  pc::TextClose(f);
}

void InsertRanked(const TopEntry& candidate) {
  // The displaced entry is never smaller than what follows it and always
  // smaller than what precedes it, so scanning on from the next slot places
  // it exactly where a fresh scan from slot 2 would.
  TopEntry moving = candidate;
  for (int p = 0; p < TopCount; ++p) {
    if (TopList[p].Messages < moving.Messages) std::swap(TopList[p], moving);
  }
}

void RankUserFile(const Text& path) {
  pc::RecordFile f;
  pc::IoCheck(pc::RecordOpen(f, path.view(), sizeof(UserRecord), ReadOnlyOpenMode()), path.view());
  // A block of records at a time, read where they lie in the read-ahead
  // block: most records are only looked at for two fields.
  for (;;) {
    const void* first;
    long count;
    pc::IoCheck(pc::RecordReadBlock(f, first, count), path.view());
    if (count == 0) break;
    const UserRecord* recs = static_cast<const UserRecord*>(first);
    // The list is in descending order, so a record that does not beat the
    // last slot (the bar) would change nothing: most records of a large
    // user base are passed over on their message count alone, one cache
    // line of the record read (the exclusion flag lies in another). The
    // bar moves only when an entry comes in.
    int32_t bar = TopCount < 1 ? INT32_MAX : TopList[TopCount - 1].Messages;
    for (long i = 0; i < count; ++i) {
      const UserRecord& rec = recs[i];
      if (int32_t(rec.Messages) <= bar || rec.Excluded != 0) continue;
      TopEntry e;
      e.Name = rec.Name;
      e.Location = rec.Location;
      e.Messages = rec.Messages;
      e.Calls = rec.Calls;
      InsertRanked(e);
      bar = TopList[TopCount - 1].Messages;
    }
  }
  pc::RecordClose(f);
}

void SumStatistics(const Text& systemPath, int32_t& messages, int32_t& calls) {
  uint32_t m = 0, c = 0;
  if (CanOpen(systemPath + "\\BBS1.DAT")) {
    // File numbers count in 8 bits; the scan ends before they would wrap.
    for (int n = 1; n <= 255; ++n) {
      Text name = systemPath + "\\BBS" + IntToText(int16_t(n), 0) + ".DAT";
      if (!CanOpen(name)) break;
      pc::RecordFile f;
      pc::IoCheck(pc::RecordOpen(f, name.view(), sizeof(StatsRecord), ReadOnlyOpenMode()), name.view());
      StatsRecord rec;
      pc::IoCheck(pc::RecordRead(f, &rec), name.view());
      pc::RecordClose(f);
      m += uint32_t(int32_t(rec.TotalMessages));
      c += uint32_t(int32_t(rec.TotalCalls));
    }
  }
  messages = int32_t(m);
  calls = int32_t(c);
}

bool CanOpen(const Text& path) {
  pc::TextFile f;
  if (pc::TextOpenRead(f, path.view()) != 0) return false;
  pc::TextClose(f);
  return true;
}

Text PadRight(const Text& s, int width) { return FitText(s, width, true); }

Text PadLeft(const Text& s, int width) {
  if (s.size() >= width) return Text(s.view().substr(s.size() - width));
  return Text(std::string(width - s.size(), ' ')) + s;
}

Text GroupThousands(int32_t value) {
  Text digits = LongToText(value, 0);
  bool negative = digits[0] == '-';
  std::string_view d = digits.view().substr(negative ? 1 : 0);
  Text t = negative ? "-" : "";
  for (size_t i = 0; i < d.size(); ++i) {
    if (i > 0 && (d.size() - i) % 3 == 0) t += '.';
    t += d[i];
  }
  return t;
}

std::vector<ReportLine> ListHeaderLines() {
  Text count = IntToText(TopCount, 0);
  return {
      {Markup("@CLS@" + Colour(12) + "                       The Top " + Colour(10) + count + Colour(12) +
              " Best Message Writers!")},
      {Markup(Colour(4) + "                   - - -------------------------------- - -")},
      {Markup(Colour(10) + " N#  User                    Location                    Messages        Calls")},
      {Markup(Rule())},
  };
}

std::vector<ReportLine> ListRowLines() {
  std::vector<ReportLine> rows;
  for (int p = 1; p <= TopCount; ++p) {
    const TopEntry& e = TopList[p - 1];
    Text nameColour = p == 1 ? Colour(3) : Colour(2);
    rows.push_back({
        Markup(Colour(5) + " " + PadLeft(IntToText(int16_t(p), 0), 2) + Colour(1) + ". " + nameColour),
        Literal(PadRight(e.Name, 23)),
        Markup(" " + Colour(4)),
        Literal(PadRight(e.Location, 27)),
        Markup(" " + Colour(6) + PadLeft(GroupThousands(e.Messages), 8) + "   " + Colour(7) +
               PadLeft(GroupThousands(e.Calls), 10)),
    });
  }
  return rows;
}

std::vector<ReportLine> TotalsLines(int32_t messages, int32_t calls) {
  return {
      {Markup(Rule())},
      {Markup(Colour(8) + "   Total Messages Posted: " + Colour(9) + "[" + Colour(11) +
              PadLeft(GroupThousands(messages), 7) + Colour(9) + "] " + Colour(10) + "<-=( )=-> " + Colour(8) +
              "Total System Calls: " + Colour(9) + "[" + Colour(11) + PadLeft(GroupThousands(calls), 7) +
              Colour(9) + "]@X07")},
  };
}

std::string JoinedText(const ReportLine& line) {
  std::string s;
  for (const ReportPiece& p : line) s += p.text.view();
  return s;
}

void ShowMissingUserFile(const Text& path) {
  ResetScreen();
  pc::LocalMessageLine(StartupBanner().view());
  pc::LocalMessageLine(MessageRule().view());
  pc::LocalMessageLine(("\xFE File not found [" + path + "]").view());
  // A board that wrote a shared drop file keeps no MOLVAN user base: say
  // so, for the sysop who set the door up there.
  if (SharedDropSession()) {
    pc::LocalMessageLine("\xFE This board has no MOLVAN user base (USERS.DAT) to rank.");
    WriteLog("topwriters: this board has no MOLVAN user base (USERS.DAT) to rank");
    // The caller, who would otherwise get a blank screen, is told too.
    PrintLine(Text(kNoTopList));
  }
}

void Report(const Text& systemPath, const std::function<void(const ReportLine&)>& sink) {
  for (const ReportLine& line : ListHeaderLines()) sink(line);
  for (const ReportLine& line : ListRowLines()) sink(line);
  int32_t messages, calls;
  SumStatistics(systemPath, messages, calls);
  for (const ReportLine& line : TotalsLines(messages, calls)) sink(line);
}

std::vector<OutputPiece> OutputPieces(const ReportLine& line) {
  std::vector<OutputPiece> pieces;
  pieces.reserve(line.size());
  for (const ReportPiece& p : line)
    pieces.push_back(p.literal ? LiteralPiece(p.text.view()) : MarkupPiece(p.text.view()));
  return pieces;
}

void PrintReportLine(const ReportLine& line) {
  const std::vector<OutputPiece> pieces = OutputPieces(line);
  PrintLinePieces(std::span<const OutputPiece>(pieces));
}
