// One node's console socket as the wall's client of it: the greeting, the
// hello (80 columns, 50 rows, xterm), every frame handed to the board, and
// the sysop's keys sent as key records. A lone Esc holds the keys after it
// back a little, so that the node's decoder cannot take Esc and the next
// key for one Alt key.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>

namespace wall {

class Board;

class NodeLink : public std::enable_shared_from_this<NodeLink> {
 public:
  NodeLink(boost::asio::io_context& io, Board& board, int node, std::string path);
  void Start();
  void SendKeys(const std::string& bytes);
  void Close();

 private:
  void Fail(bool lost, int code);
  void ReadGreeting();
  void Read();
  void Take();
  void Write();

  Board& board_;
  int node_;
  std::string path_;
  boost::asio::local::stream_protocol::socket sock_;
  boost::asio::steady_timer hold_;
  bool greeted_ = false, closed_ = false, writing_ = false, holding_ = false;
  std::string in_, out_, queued_, held_;
  char chunk_[16384];
};

}  // namespace wall
