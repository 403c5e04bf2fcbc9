// The running wall's own socket, where `molvan-wall --link` asks it for a
// new link: MOLWALL.SOCKET in the board's home, a Unix-domain socket for
// its owner only. Both ends check the other's user (SO_PEERCRED): the
// wall answers only its own user or root, and the asker believes only a
// wall of its own user or root, so that a socket planted by anyone else
// neither hands out links nor learns anything.
//
// The protocol is one line each way:
//   asker:  "LINK FULL\n" or "LINK WATCH\n"
//   wall:   "LINK FULL <address>\n", "LINK WATCH <address>\n" (a watch-only
//           wall gives watching links only), or "REFUSED <reason>\n"
// and the wall closes. Neither end waits for the other longer than a few
// seconds, and the wall serves a few askers at a time.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/local/stream_protocol.hpp>

#include <functional>
#include <memory>
#include <string>

#include "pc/front/ownersocket.h"
#include "tools/wall/credentials.h"

namespace wall {

constexpr char kControlSocketName[] = "MOLWALL.SOCKET";

class ControlServer {
 public:
  // makeLink gives the address of a new link of the access asked for (the
  // access it has in `given`), "" when none can be made.
  using MakeLink = std::function<std::string(Access asked, Access& given)>;
  ControlServer(boost::asio::io_context& io, MakeLink makeLink);
  ~ControlServer();

  // Serves at path. A stale socket of this user there (no one answers) is
  // replaced; a live one (another wall of the board), or anything else in
  // the way, is not: false with the reason.
  bool Start(const std::string& path, std::string& error);
  // Stops serving and removes the socket, when it is still the one made.
  void Stop();

 private:
  void Accept();

  boost::asio::io_context& io_;
  MakeLink makeLink_;
  boost::asio::local::stream_protocol::acceptor acceptor_;
  pc::OwnerSocket socket_;
  std::shared_ptr<int> askers_ = std::make_shared<int>(0);  // shared with the askers, which may outlive it
};

// Asks the wall serving at path for a link of this access: true with its
// address in link and the access it has in given; false with the reason.
bool AskForLink(const std::string& path, Access access, std::string& link, Access& given, std::string& error);

}  // namespace wall
