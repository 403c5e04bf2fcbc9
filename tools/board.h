// Writing a board: the binary records and text files that the board itself
// keeps, written to host paths. The board tool mkboard writes a whole board
// from a readable description (JSON) with these; tests build their
// fixtures with the same code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "door/records.h"
#include "kit/core/records.h"

namespace board {

// The board's home directory (MOLVAN) when a description names none.
inline constexpr const char* kDefaultHome = "C:\\BBS";

// Converts UTF-8 text to code page 437 bytes (glibc iconv). A character
// that code page 437 cannot show, or bytes that are not UTF-8, are an
// error: false, with the character named in error.
bool Utf8ToCp437(std::string_view utf8, std::string* cp437, std::string* error);

// Fills the named fields of a record from a JSON object whose keys are the
// field names of the table (numbers, flags as true/false or numbers, texts
// as strings, rows of texts as arrays). Unknown names or values that do not
// fit their field are an error: false, with the reason in error.
// Texts are UTF-8 in the JSON and stored in code page 437. A row is given
// as an array of its entries from entry 1 (for ProtocolNames, whose element
// 0 is unused, the array starts at element 1); a null entry is left alone.
// A field that is set is cleared first; other bytes are not touched, so on
// an error the fields before the failing one are already set.
bool SetFields(void* record, std::span<const molvan::FieldInfo> table, const nlohmann::json& fields,
               std::string* error);

// Writes bytes to a host file, replacing it, creating directories as
// needed. False when the file cannot be written. A file that holds
// passwords (`secret`: the node configuration, the drop files) is made
// readable by the board's user alone (0600), or by its group too (0640)
// in a directory of the shared-group layout, one whose set-group-ID bit is
// set, so that its files take its group; an older file there gets that
// mode before anything is written to it. Other files get 0666 less the
// umask.
bool WriteBytes(const std::string& hostPath, const void* data, size_t size, bool secret = false);
// Writes lines ended by CR LF; the bytes of each line as given.
bool WriteLines(const std::string& hostPath, const std::vector<std::string>& lines);

// A user of USERS.DAT; name and location in code page 437, cut to their
// 30 characters by MakeUser.
struct User {
  std::string name;
  std::string location;
  int32_t messages = 0;
  int32_t calls = 0;
  bool excluded = false;
};
// A zero-filled record with the user's fields set (Excluded 1 or 0).
UserRecord MakeUser(const User& u);
bool WriteUsers(const std::string& hostPath, const std::vector<User>& users);
// A statistics file BBS<n>.DAT: one zero-filled 350-byte record with the
// two totals.
bool WriteStats(const std::string& hostPath, int32_t totalCalls, int32_t totalMessages);
// A string table of 256-byte records; entries[k-1] is entry k. Writes as
// many records as entries are given; a text longer than 255 is cut.
bool WriteStringTable(const std::string& hostPath, const std::vector<std::string>& entries);

// Writes `count` synthetic users to a user base: international names and
// cities, skewed message counts with many ties, a few excluded records.
// The same seed gives the same file, byte for byte. Written in large
// buffered blocks, so 500,000 users (500 MB) take about a second.
bool WriteSyntheticUsers(const std::string& hostPath, uint64_t count, uint64_t seed,
                         std::string* error);

// Writes the board described by the JSON document into hostDir, which is
// drive C: of the board (the door runs with MOLVAN_DRIVE_C=hostDir). Every
// file goes where the kit will look for it, derived from the DOS paths in
// the records: CONFIG.<node> in the home directory, the drop files, user
// base, statistics and events in SystemPath, string tables and WORDWRAP.CFG
// in TextPath; LAUREL.INI, which the door reads from its current
// directory, in hostDir itself. The keys are described in the board tool's
// help (mkboard --help, the text of DescriptionHelp). False, with the
// reason in error, on a description that does not fit or a file that
// cannot be written; files written before the error stay.
bool WriteBoard(const nlohmann::json& description, const std::string& hostDir, std::string* error);

// The description's keys, as mkboard --help prints them.
const char* DescriptionHelp();

}  // namespace board
