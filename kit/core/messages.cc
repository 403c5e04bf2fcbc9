/*
 * Builds the kit's banner and rule texts and prints them with a message on the local console,
 * clearing the screen first so that the three lines stand alone.
 */
#include "kit/core/messages.h"

#include <string>

#include "kit/util/util.h"
#include "pc/video/console.h"

namespace molvan {

namespace {
constexpr const char kCredits[] = " (C) 1996 MOLVAN Software.";
}

Text StartupBanner() { return Text("MOLVAN UART doorkit Version 1.1") + kCredits; }

Text ClosingBanner() { return FitText(Text("MOLVAN Doorkit Version 1.1") + kCredits, 73, true); }

Text MessageRule() { return Text(std::string(76, '\xC4')); }

void ShowLocalError(const Text& message) {
  pc::ClrScr();
  pc::LocalMessageLine(StartupBanner().view());
  pc::LocalMessageLine(MessageRule().view());
  pc::LocalMessageLine(message.view());
}

}  // namespace molvan
