// A caller between connecting and the door: what the server asks and
// answers before it hands the line over.
//
// Over rlogin the handshake names the caller ("[TAG]name" in the server
// user), the board is checked (boards.h), and the door comes from the
// listener, from "xtrn=NAME" in the terminal string, or from the menu.
// Over telnet and in the browser the caller is a guest: asked for a name,
// then shown the menu unless the listener has its own door or there is
// only one. Whatever goes wrong gets one line on the caller's screen and a
// hang-up. A caller who sends nothing at the name prompt or the menu for
// `prompt_seconds` is dropped, as is an rlogin client whose handshake is
// not whole within kHandshakeSeconds.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <memory>
#include <string>
#include <vector>

#include "tools/doord/address.h"
#include "tools/doord/callerline.h"
#include "tools/doord/config.h"
#include "tools/doord/prompt.h"

namespace doord {

constexpr int kHandshakeSeconds = 10;
constexpr int kNameTries = 3;

// Who the caller is, as far as the server knows.
struct Caller {
  int id = 0;                 // the connection's number in the log
  ListenKind kind = ListenKind::Rlogin;
  Address from;
  std::string peer;           // "address port", for the log
  bool boardAddress = false;  // the limits take it as a board's
  std::string tag, board;     // the board that sent the caller ("" for guests)
  std::string name;           // code page 437 (callername.h)
  long speed = 0;             // from the rlogin terminal string
  bool answered = false;      // the rlogin handshake's zero byte has been sent
};

// What a lobby needs of the server.
class LobbyHost {
 public:
  virtual ~LobbyHost() = default;
  virtual const Config& Settings() const = 0;
  virtual void Note(const std::string& line) = 0;
  virtual std::vector<int> FreeNodes() const = 0;
  // The caller goes into door d: the server takes the line.
  virtual void Enter(std::shared_ptr<CallerLine> line, const Caller& caller, int d) = 0;
  // The caller is gone before any door (why: for the log).
  virtual void Left(const Caller& caller, const std::string& why) = 0;
};

class Lobby : public std::enable_shared_from_this<Lobby> {
 public:
  Lobby(boost::asio::io_context& io, LobbyHost& host, std::shared_ptr<CallerLine> line, const ListenConfig& listen,
        Caller caller);
  void Start();
  // The server stops: the caller is told and hung up.
  void Stop();

 private:
  void Arm(int seconds, const char* where);
  void ReadHandshake();
  void Handshaken(const struct RloginHandshake& h);
  void AskName();
  void ChooseDoor();
  void ShowMenu();
  void ReadKey();
  void Go(int door);
  // One line for the caller, the hang-up, and the log's reason.
  void Refuse(const std::string& text, const std::string& why);
  void Gone(const std::string& why);

  LobbyHost& host_;
  std::shared_ptr<CallerLine> line_;
  const ListenConfig& listen_;
  Caller caller_;
  boost::asio::steady_timer timer_;
  std::string where_;       // the stage the timer guards, for the log
  std::string handshake_;   // rlogin bytes taken so far
  NamePrompt name_;
  KeyPrompt key_;
  int tries_ = 0;
  bool done_ = false;
};

}  // namespace doord
