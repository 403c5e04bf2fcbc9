// Inside pc/front: the PC's front-end hooks shared by every front end that
// serves the console at the same time (the local terminal, the attached
// consoles on the node's socket). Each front end registers its procedures;
// the hub runs all of them from the one keyboard feed, idle hook and
// heavy-output hook that the PC has, in the kit's own thread.
#pragma once

namespace pc {

struct FrontEndHooks {
  void (*feed)();   // the kit looks at the keyboard: draw, read keys
  void (*idle)();   // the kit is about to wait: show what it wrote
  void (*heavy)();  // output goes on without a wait: draw now and then
};

// Adds (once) or removes a front end; the PC's hooks are set while at least
// one is registered. The hooks object must live as long as it is added.
void HubAdd(const FrontEndHooks* hooks);
void HubRemove(const FrontEndHooks* hooks);

}  // namespace pc
