// A door on a board with the benchmark's caller on its line: bulletin or
// topwriters on the sample board's node 2 (a telnet caller on COM1), run
// headless and without the console socket.
#pragma once

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "bench/caller.h"
#include "bench/harness.h"

namespace bench {

// The page-end prompt as the caller receives it (string-table entry 72 of
// the sample board, colour codes expanded), and the pause prompt (71).
inline constexpr const char* kMorePrompt = "(NS) Non-stop:";
inline constexpr const char* kPausePrompt = "Press any key to continue...";

// Starts the door on node 2 of the board in dir, dialling `caller`.
inline Spawned StartDoorOnLine(const std::string& door, const std::vector<std::string>& args,
                               const std::string& dir, const LineCaller& caller) {
  auto env = DoorEnv(dir);
  env["MOLVAN_COM1"] = caller.Wiring();
  return Spawn(Program(door), args, env, dir, "", dir + "/door.err");
}

// Starts bulletin on node 2 and waits until it stands at its first page-end
// prompt, then a second for start-up's last work to settle. Ends the
// benchmark when the door does not get there.
inline Spawned StartBulletinAtMorePrompt(const std::string& dir, LineCaller& caller) {
  Spawned door = StartDoorOnLine("bulletin", {"2", "0"}, dir, caller);
  if (!caller.Accept(10000) || !caller.WaitForReceived(kMorePrompt, 0, 10000)) {
    KillChild(door.pid);
    Fail("bulletin did not reach its page-end prompt: " + ReadFile(dir + "/door.err"));
  }
  std::this_thread::sleep_for(std::chrono::seconds(1));
  return door;
}

// Ends a bulletin that waits at its page-end prompt: N stops the display,
// a key ends the pause prompt, the door hangs up. Kills it when it does not.
inline int EndBulletinAtMorePrompt(LineCaller& caller, pid_t pid) {
  size_t from = caller.Received().size();
  caller.Send("N\r");
  bool paused = caller.WaitForReceived(kPausePrompt, from, 10000);
  if (paused) caller.Send(" ");
  if (!paused || !caller.WaitForHangUp(10000)) {
    KillChild(pid);
    return -1;
  }
  return WaitChild(pid).exitCode;
}

}  // namespace bench
