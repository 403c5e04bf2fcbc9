// The board as the wall sees it: which nodes run now, each node's screen
// as its console socket shows it, who is on and what the node is doing.
//
// A node runs while its console socket NODE<n>.SCREEN is in the board's
// home: the wall looks for the sockets twice a second, attaches to every
// new one as one more console client (pc/front/attach.h, 80 columns by 50
// rows, xterm keys), keeps the node's screen model up to date from its
// screen records and keeps the picture when the node ends, marked as
// ended. The caller's name and the node's activity come from the node's
// drop file and its status file NODE.<n> in the board's system directory
// (CONFIG.<n>'s SystemPath), read again when the status file changes.
// Nothing is ever written to the board or the nodes except the sysop's
// keys. Everything runs in the one thread of the io_context.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "tools/wall/screen.h"

namespace wall {

constexpr int kMaxNodes = 225;

class NodeLink;

struct Node {
  int number = 0;
  std::string socketPath;
  bool seen = false;  // has run while the wall watched
  bool live = false;  // attached now
  std::string name, doing;  // UTF-8
  NodeScreen screen;
  std::shared_ptr<NodeLink> link;
  // The node's files, found when it was attached.
  std::string statusPath, dropPath;
  int64_t statusStamp = -1;
  int64_t linkedAtNs = 0;
  uint64_t run = 0;  // counts the node's attaches: one a run of the node
  bool local = false;
  // A node that refused the wall (another user's, or all its console
  // places taken) is asked again only after a while.
  std::chrono::steady_clock::time_point retryAt{};
};

class Board {
 public:
  // `home` is the board's home as a host path (MOLVAN mapped); the sockets
  // are pc::NodeSocketPath(n) unless `socketDir` is given.
  Board(boost::asio::io_context& io, std::string dosHome);

  void Start();  // the first look, and one every half second
  void Stop();   // every link closed

  Node& At(int n) { return nodes_[size_t(n)]; }
  const Node& At(int n) const { return nodes_[size_t(n)]; }
  // Bumped on every change of a node's screen or facts.
  uint64_t NextVersion() { return ++version_; }
  uint64_t FactsVersion() const { return factsVersion_; }
  int Live() const;

  // Keys for node n, sent as the sysop's; false when it is not attached.
  bool SendKeys(int n, const std::string& bytes);

  // Called (in the io thread) after any change.
  std::function<void()> onChange;

  // Used by the links.
  void Attached(int n);
  // A screen record's payload; false when it is not one.
  bool Screen(int n, std::string_view payload);
  void Ended(int n, int code, bool lost);
  void Refused(int n);

  // Looks for nodes now (a test need not wait for the next look).
  void Scan();

 private:
  void ReadFacts(Node& node, bool fresh);
  void Changed(bool facts);
  void Arm();

  boost::asio::io_context& io_;
  std::string dosHome_;
  boost::asio::steady_timer timer_;
  std::array<Node, kMaxNodes + 1> nodes_;
  uint64_t version_ = 1, factsVersion_ = 1;
  bool stopped_ = false;
};

}  // namespace wall
