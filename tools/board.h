// Writing a board: the binary records and text files that the board itself
// keeps, written to host paths. The board tool mkboard writes a whole board
// from a readable description (JSON) with these; tests build their
// fixtures with the same code.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "door/records.h"
#include "kit/core/records.h"

namespace board {

// Fills the named fields of a record from a JSON object whose keys are the
// field names of the table (numbers, flags as true/false or numbers, texts
// as strings, rows of texts as arrays). Unknown names or values that do not
// fit their field are an error: false, with the reason in error.
bool SetFields(void* record, std::span<const FieldInfo> table, const nlohmann::json& fields,
               std::string* error);

// Writes bytes to a host file, creating directories as needed.
bool WriteBytes(const std::string& hostPath, const void* data, size_t size);
// Writes lines ended by CR LF.
bool WriteLines(const std::string& hostPath, const std::vector<std::string>& lines);

// A user of USERS.DAT.
struct User {
  std::string name;
  std::string location;
  int32_t messages = 0;
  int32_t calls = 0;
  bool excluded = false;
};
UserRecord MakeUser(const User& u);
bool WriteUsers(const std::string& hostPath, const std::vector<User>& users);
bool WriteStats(const std::string& hostPath, int32_t totalCalls, int32_t totalMessages);
// A string table of 256-byte records; entries[k-1] is entry k. Writes as
// many records as entries are given.
bool WriteStringTable(const std::string& hostPath, const std::vector<std::string>& entries);

// Writes the board described by the JSON document into hostDir. The keys
// are described in the board tool's help (mkboard --help).
bool WriteBoard(const nlohmann::json& description, const std::string& hostDir, std::string* error);

}  // namespace board
