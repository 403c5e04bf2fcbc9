// The browser listener: a page that is a caller's terminal, and the
// WebSocket behind it that is the caller's line.
#pragma once

#include <boost/asio/io_context.hpp>

#include <cstdint>
#include <memory>
#include <string>

#include "tools/doord/config.h"

namespace doord {

class Server;

class WebListener {
 public:
  WebListener(boost::asio::io_context& io, Server& server, const ListenConfig& listen);
  ~WebListener();
  bool Start(std::string& error);
  void Stop();
  uint16_t Port() const { return port_; }

 private:
  boost::asio::io_context& io_;
  Server& server_;
  const ListenConfig& listen_;
  uint16_t port_ = 0;
};

}  // namespace doord
