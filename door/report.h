// The top-writers report: the ranking of the user base, the colour scheme
// of LAUREL.INI, and the report's lines with their colour codes.
//
// A report line is a row of pieces: markup pieces carry the door's own
// colour codes; literal pieces are fields that callers chose (user names
// and locations) and are shown exactly as stored, never read as markup.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "kit/output/output.h"
#include "kit/output/pieces.h"
#include "kit/util/text.h"

struct TopEntry {
  molvan::Str<30> Name;
  molvan::Str<30> Location;
  int32_t Messages = 0;
  int32_t Calls = 0;
};

constexpr int kMaxTopCount = 30;
constexpr int kDefaultTopCount = 15;

// Slots 1 to 30; slot p is TopList[p - 1].
extern std::array<TopEntry, kMaxTopCount> TopList;
extern int16_t TopCount;
// Colour slots 1 to 12; slot k is ColourScheme[k - 1].
extern std::array<molvan::Str<4>, 12> ColourScheme;

// All slots empty, TopCount 15, the default colours.
void ResetReport();

// TopCount from the door's second argument: 1 to 30 in decimal, else 15.
int16_t TopCountFromArgument(const molvan::Text& argument);

// The colour defaults, then the lines of LAUREL.INI (when it can be opened)
// over them. A read failure after the open is the run-time error.
void LoadColourScheme(const molvan::Text& path);

// Ranks one user into slots 1 to TopCount: the list stays in descending
// order of Messages, the first of equal counts stays first, counts of 0 or
// less never enter.
void InsertRanked(const TopEntry& candidate);

// Reads USERS.DAT record by record and ranks every record not excluded.
void RankUserFile(const molvan::Text& path);

// Sums TotalMessages and TotalCalls of BBS1.DAT, BBS2.DAT, ... in the
// system directory until the first missing file (32-bit, wrapping).
void SumStatistics(const molvan::Text& systemPath, int32_t& messages, int32_t& calls);

bool CanOpen(const molvan::Text& path);
molvan::Text PadRight(const molvan::Text& s, int width);
molvan::Text PadLeft(const molvan::Text& s, int width);
molvan::Text GroupThousands(int32_t value);

struct ReportPiece {
  molvan::Text text;
  bool literal;
};
using ReportLine = std::vector<ReportPiece>;

// The four header lines, one row per slot 1 to TopCount, the rule and the
// totals line.
std::vector<ReportLine> ListHeaderLines();
std::vector<ReportLine> ListRowLines();
std::vector<ReportLine> TotalsLines(int32_t messages, int32_t calls);

// The whole report, each line handed to sink in order: the header lines,
// the rows, then (once the statistics files in systemPath are summed) the
// rule and the totals line. The door's sink prints to the caller
// (PrintReportLine); the bulletin's writes display files. REQUIRES: the
// list is ranked.
void Report(const molvan::Text& systemPath, const std::function<void(const ReportLine&)>& sink);

// The line as output pieces (markup and literal), for either sink: the
// caller (PrintReportLine) or a display file (DisplayAddLine). The pieces
// point into the line.
std::vector<molvan::OutputPiece> OutputPieces(const ReportLine& line);

// The line as one text (literal pieces as they stand), as it reads with its
// colour codes.
std::string JoinedText(const ReportLine& line);

// The local message when the user base is missing; started from another
// board's drop file, the log line too, and one line for the caller.
inline constexpr const char kNoTopList[] = "There is no top list on this board.";
void ShowMissingUserFile(const molvan::Text& path);

// Prints one report line with PrintLine: markup pieces are expanded, literal
// pieces shown as they stand.
void PrintReportLine(const ReportLine& line);
