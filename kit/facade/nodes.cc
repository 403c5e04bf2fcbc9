/*
 * Marks this node in the door before it lists nodes, sends a line or shows the lines left for it.
 * Names listed become UTF-8, and text sent becomes code page 437.
 */
#include "kit/facade/nodes.h"

#include "kit/facade/utf8.h"
#include "kit/output/output.h"
#include "kit/output/pieces.h"
#include "kit/session/presence.h"
#include "kit/util/util.h"
#include "pc/video/console.h"

namespace molvan {

std::vector<NodeInDoor> NodesInDoor() {
  MarkInDoor();
  std::vector<NodeInDoor> nodes;
  for (const DoorNode& n : OtherNodesInDoor()) nodes.push_back({n.Node, Utf8(n.Name.view())});
  return nodes;
}

bool SendToNode(int node, std::string_view text) {
  MarkInDoor();
  // Checked before the cast, which would wrap: 258 would become node 2.
  if (node < 1 || node > 255) return false;
  return LeaveNodeLine(uint8_t(node), Text(Cp437(text)));
}

void ShowNodeLines() {
  MarkInDoor();
  for (const NodeLine& line : TakeNodeLines()) {
    if (pc::WhereX() != 1) PrintLine(Text());
    const Text from = "Node " + IntToText(line.From, 0) + " (" + line.Name + "):";
    PrintLinePieces({MarkupPiece("@X0E"), LiteralPiece(from.view()), MarkupPiece("@X07 "),
                     LiteralPiece(line.Line.view())});
  }
}

}  // namespace molvan
