#include "kit/facade/ending.h"

#include <utility>

#include "kit/core/session.h"
#include "kit/facade/utf8.h"
#include "kit/input/shutdown.h"
#include "kit/serial/port.h"

namespace molvan {

namespace {

std::function<void(const Ending&)>& Hook() {
  static std::function<void(const Ending&)> hook;
  return hook;
}

void RunHook(uint8_t exitCode, const Text& reason, bool doorEnded) {
  if (!Hook()) return;
  Ending end;
  end.reason = doorEnded ? std::string() : Utf8(reason.view());
  end.exitCode = exitCode;
  end.callerOnLine = !DropInfo.LocalMode && int32_t(NodeConfig.BaudRate) != 0 && PortCarrier();
  // What the hook prints does not stop at a page end: nobody may answer.
  Root->Session->PagingOn = false;
  try {
    Hook()(end);
  } catch (...) {
    // A door's fault does not stop the end.
  }
}

}  // namespace

void OnEnd(std::function<void(const Ending&)> hook) {
  Hook() = std::move(hook);
  SetSessionEndHook(Hook() ? RunHook : nullptr);
}

void HangUp(std::string_view reason) { Terminate(0, Text(Cp437(reason)), true); }

}  // namespace molvan
