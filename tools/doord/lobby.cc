/*
 * Leads one caller through a chain of reads: each handler takes bytes, then asks for the next read
 * or ends the lobby. Rlogin callers pass ReadHandshake and Handshaken, others AskName, and both
 * may reach ChooseDoor and the menu. Pending reads and the timer hold a shared pointer, which
 * keeps the Lobby alive while it waits. Go, Refuse and Gone set done_, and the one that does so
 * makes the single call to the host's Enter or Left.
 */
#include "tools/doord/lobby.h"

#include "tools/doord/boards.h"
#include "tools/doord/callername.h"
#include "tools/doord/menu.h"
#include "tools/doord/rlogin.h"

namespace doord {

namespace {

constexpr char kNamePrompt[] = "Your name: ";

std::string Quoted(const std::string& cp437) { return "\"" + LogName(cp437) + "\""; }

}  // namespace

Lobby::Lobby(boost::asio::io_context& io, LobbyHost& host, std::shared_ptr<CallerLine> line,
             const ListenConfig& listen, Caller caller)
    : host_(host),
      line_(std::move(line)),
      listen_(listen),
      caller_(std::move(caller)),
      timer_(io),
      name_(caller_.kind == ListenKind::Web) {}

// The lobby must already be owned by a shared_ptr here, since the reads and the timer call
// shared_from_this.
void Lobby::Start() {
  if (caller_.kind == ListenKind::Rlogin) {
    // Armed once for the whole handshake: ReadHandshake does not arm it again, so bytes that
    // trickle in win no extra time.
    Arm(kHandshakeSeconds, "in the rlogin handshake");
    ReadHandshake();
    return;
  }
  line_->Send("\r\n" + Cp437Text(host_.Settings().name) + "\r\n\r\n" + kNamePrompt);
  AskName();
}

// Does nothing after Go, so a caller already handed to a door keeps the line.
void Lobby::Stop() {
  if (done_) return;
  Refuse("The door server is stopping; please call again later.", "the server stopped");
}

// Setting a new expiry cancels the wait before it, so one deadline holds at a time. The prompts
// call this before each read, which makes theirs a limit on silence, not on the whole answer.
void Lobby::Arm(int seconds, const char* where) {
  where_ = where;
  timer_.expires_after(std::chrono::seconds(seconds));
  auto self = shared_from_this();
  timer_.async_wait([self](const boost::system::error_code& ec) {
    // A cancelled wait arrives with an error, but one that had already expired can still arrive
    // without it; done_ catches that case.
    if (ec || self->done_) return;
    // This stage ends without a text, since the client has not completed the handshake after which
    // it would show one.
    if (self->caller_.kind == ListenKind::Rlogin && self->where_ == "in the rlogin handshake") {
      self->Gone("no whole rlogin handshake within " + std::to_string(kHandshakeSeconds) + " s");
      return;
    }
    self->Refuse("Nothing typed for " + std::to_string(self->host_.Settings().limits.promptSeconds) +
                     " seconds; goodbye.",
                 "silent " + self->where_ + " for " + std::to_string(self->host_.Settings().limits.promptSeconds) +
                     " s");
  });
}

void Lobby::ReadHandshake() {
  auto self = shared_from_this();
  line_->Read(
      [self](std::string_view data) -> size_t {
        // Once the lobby is done the bytes are not its own, so it takes none.
        if (self->done_) return 0;
        const std::string seen = self->handshake_ + std::string(data);
        RloginHandshake h;
        size_t used = 0;
        std::string why;
        switch (ParseRlogin(seen, h, used, why)) {
          case RloginParse::kWhole: {
            // `used` counts from the start of the handshake, but the line wants only what was
            // taken of `data`. With 5 bytes kept from before and a handshake of 30, that is 25;
            // anything after them is left for the next reader. It must be worked out before
            // handshake_ is cleared.
            const size_t taken = used - self->handshake_.size();
            self->handshake_.clear();
            self->Handshaken(h);
            return taken;
          }
          case RloginParse::kBad:
            // A client that opened with a zero byte, as rlogin does, waits for one in answer
            // before it takes text for the screen.
            if (!seen.empty() && seen[0] == '\0' && !self->caller_.answered) self->line_->Send(std::string(1, '\0'));
            self->Refuse("This is an rlogin port of a door server, and that was no rlogin handshake.",
                         "bad rlogin handshake: " + why);
            return data.size();
          case RloginParse::kIncomplete:
            self->handshake_ = seen;
            self->ReadHandshake();
            return data.size();
        }
        return data.size();
      },
      [self] {
        self->Gone(self->handshake_.empty() ? "hung up before the rlogin handshake"
                                            : "hung up in the rlogin handshake (a string without its zero byte)");
      });
}

void Lobby::Handshaken(const RloginHandshake& h) {
  const Config& config = host_.Settings();
  // The handshake is whole: the zero byte says so (the server may have said
  // it already, as the connection came), and from here on the caller's
  // screen shows what the server says.
  if (!caller_.answered) line_->Send(std::string(1, '\0'));
  caller_.answered = true;
  std::string tag, rawName, why;
  if (!SplitTag(h.serverUser, tag, rawName, why)) {
    Refuse("This door server cannot read the name your board sent.", "bad tag in the server user: " + why);
    return;
  }
  // Stored before the board is checked, so that the host gets them in Left even when the caller is
  // refused.
  caller_.tag = tag;
  caller_.name = CallerName(rawName);
  const BoardConfig* board = nullptr;
  switch (CheckBoard(config, tag, caller_.from, h.clientUser, board)) {
    case BoardCheck::kNotAllowed:
      Refuse("This door server takes no callers from your board.",
             tag.empty() ? "no tag, and no board without a tag connects from " + caller_.from.Text()
                         : "tag [" + tag + "] is no board's that connects from " + caller_.from.Text());
      return;
    case BoardCheck::kWrongPassword:
      Refuse("Wrong password for this door server.", "wrong password for board [" + tag + "]");
      return;
    case BoardCheck::kAllowed:
      break;
  }
  caller_.board = board->name;
  if (caller_.name.empty()) {
    Refuse("Your board sent no name.", "no name in the server user");
    return;
  }
  caller_.speed = SpeedOfTerminal(h.terminal);
  host_.Note("#" + std::to_string(caller_.id) + " rlogin " + (tag.empty() ? std::string() : "[" + tag + "] ") +
             Quoted(caller_.name) + (h.terminal.empty() ? "" : ", terminal \"" + LogName(CallerName(h.terminal)) + "\""));
  // The listener's own door comes first; a door named in the terminal string counts only on a
  // listener without one.
  if (!listen_.door.empty()) return Go(config.DoorIndex(listen_.door));
  const std::string wanted = DoorOfTerminal(h.terminal);
  if (!wanted.empty()) {
    const int d = config.DoorIndex(wanted);
    if (d < 0) {
      Refuse("There is no door \"" + CallerName(wanted) + "\" on this door server.",
             "asked for the door \"" + LogName(CallerName(wanted)) + "\", which is not here");
      return;
    }
    return Go(d);
  }
  ChooseDoor();
}

void Lobby::AskName() {
  Arm(host_.Settings().limits.promptSeconds, "at the name prompt");
  auto self = shared_from_this();
  line_->Read(
      [self](std::string_view data) -> size_t {
        if (self->done_) return 0;
        std::string echo;
        const size_t taken = self->name_.Feed(data, echo);
        if (!echo.empty()) self->line_->Send(echo);
        if (!self->name_.Done()) {
          self->AskName();
          return taken;
        }
        // Tested after CallerName, so typing that leaves nothing of a name counts as no name.
        self->caller_.name = CallerName(self->name_.Typed());
        if (self->caller_.name.empty()) {
          // With kNameTries at 3, two empty answers bring the prompt back and the third ends the
          // call.
          if (++self->tries_ >= kNameTries) {
            self->Refuse("Goodbye.", "gave no name");
            return taken;
          }
          self->name_.Reset();
          self->line_->Send(kNamePrompt);
          self->AskName();
          return taken;
        }
        self->host_.Note("#" + std::to_string(self->caller_.id) + " guest " + Quoted(self->caller_.name));
        self->ChooseDoor();
        return taken;
      },
      [self] { self->Gone("hung up at the name prompt"); });
}

void Lobby::ChooseDoor() {
  const Config& config = host_.Settings();
  if (!listen_.door.empty()) return Go(config.DoorIndex(listen_.door));
  if (config.doors.size() == 1) return Go(0);
  ShowMenu();
}

void Lobby::ShowMenu() {
  line_->Send(MenuText(host_.Settings(), host_.FreeNodes()));
  // Clears any key from before, so that only one typed after this menu counts.
  key_.Reset();
  ReadKey();
}

void Lobby::ReadKey() {
  Arm(host_.Settings().limits.promptSeconds, "at the menu");
  auto self = shared_from_this();
  line_->Read(
      [self](std::string_view data) -> size_t {
        if (self->done_) return 0;
        const size_t taken = self->key_.Feed(data);
        if (!self->key_.Done()) {
          self->ReadKey();
          return taken;
        }
        const int choice = MenuChoice(self->host_.Settings(), self->key_.Key());
        // Quitting is sorted out first; after that a negative choice is a key without a door, and
        // the rest are door indexes. Wrong keys are not counted, unlike empty names.
        if (choice == kMenuQuit) {
          self->Refuse("Goodbye.", "left at the menu");
        } else if (choice < 0) {
          self->line_->Send("\r\n  There is no such door. Your choice: ");
          self->key_.Reset();
          self->ReadKey();
        } else {
          self->line_->Send("\r\n");
          self->Go(choice);
        }
        return taken;
      },
      [self] { self->Gone("hung up at the menu"); });
}

// done_ is set before the line is handed over, so a late timer or a Stop cannot close a line that
// now belongs to the server.
void Lobby::Go(int door) {
  done_ = true;
  timer_.cancel();
  host_.Enter(line_, caller_, door);
}

void Lobby::Refuse(const std::string& text, const std::string& why) {
  if (done_) return;
  done_ = true;
  timer_.cancel();
  line_->Send("\r\n" + text + "\r\n");
  line_->Close();
  host_.Left(caller_, why);
}

// Ends as Refuse does but sends nothing: the caller has hung up or did not finish the handshake.
void Lobby::Gone(const std::string& why) {
  if (done_) return;
  done_ = true;
  timer_.cancel();
  line_->Close();
  host_.Left(caller_, why);
}

}  // namespace doord
