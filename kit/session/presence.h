// The nodes in a door. A node that runs a door marks itself in the door's
// own directory (DoorDirectory) while it runs, from the first time it looks
// at the other nodes or for lines left for it (the door author's prompts
// do, kit/facade); the other nodes of the same door (the same directory)
// find it there and may leave it lines, which it takes at its next prompt.
// A door that never looks costs nothing at its start.
//
// The mark is INDOOR.<node>, holding the caller's name, under the node's
// exclusive lock (pc/dos/lock.h) for as long as the program runs, so a node
// that ends, however it ends, is no longer in the door. Lines for a node go
// to the end of MESSAGE.<node> under that file's lock, one a line ("<from
// node> <name>", a tab, the line), and the node takes them all at once,
// leaving the file empty. Failures are ignored: a node whose door directory
// cannot be written is one that the others do not see.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/util/text.h"

namespace molvan {

struct DoorNode {
  uint8_t Node;
  Str<30> Name;  // the caller's UserName
};

struct NodeLine {
  uint8_t From;
  Str<30> Name;  // the sender's caller
  Text Line;
};

// Marks this node in the door, once: later calls (also after a mark that
// could not be made) do nothing until UnmarkInDoor. Lines left for an
// earlier session of the node are dropped.
void MarkInDoor();
// The other nodes in the door, by node number.
std::vector<DoorNode> OtherNodesInDoor();
// Leaves a line for node `node`, its control characters made "?"; false
// when that node is not in the door, is this one, or the line could not be
// written.
bool LeaveNodeLine(uint8_t node, const Text& line);
// The lines left for this node since the last call, oldest first; none
// before MarkInDoor.
std::vector<NodeLine> TakeNodeLines();
// Forgets the mark (the tests' fresh session).
void UnmarkInDoor();

}  // namespace molvan
