// The board of the door-on-a-line tests: node 1 with a caller at 38400
// bit/s on COM1 (8N1) through the given driver (1 FOSSIL, 2 the UART), one
// user on the top writers' list and the board's totals.
#pragma once

#include <nlohmann/json.hpp>

namespace e2e {

inline nlohmann::json RemoteBoard(int portType) {
  nlohmann::json b = nlohmann::json::parse(R"({
    "nodes": [{"node": 1,
      "config": {"BoardName": "Harbour Lights", "TextPath": "C:\\BBS\\TEXT", "SystemPath": "C:\\BBS\\SYS",
                 "CapturePath": "C:\\BBS\\CAP", "PortNumber": 1, "BaudRate": 38400, "Parity": "N",
                 "DataBits": 8, "StopBits": 1, "Lines25": true, "HangupText": "Bye!",
                 "DisplayPaths": ["C:\\BBS\\DISP"]},
      "drop": {"UserName": "Carla Caller", "Graphics": "ANS", "PageLength": 24, "SecondsLeft": 3600,
               "StartTime": "now", "DropNode": 1, "Language": 1}}],
    "users": [{"name": "Ann Lee", "location": "Oslo", "messages": 1200, "calls": 300}],
    "stats": [{"calls": 1000, "messages": 5000}]
  })");
  b["nodes"][0]["config"]["PortType"] = portType;
  return b;
}

}  // namespace e2e
