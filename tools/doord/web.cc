#include "tools/doord/web.h"

namespace doord {

WebListener::WebListener(boost::asio::io_context& io, Server& server, const ListenConfig& listen)
    : io_(io), server_(server), listen_(listen) {}
WebListener::~WebListener() = default;
bool WebListener::Start(std::string& error) {
  error = "not built yet";
  return false;
}
void WebListener::Stop() {}

}  // namespace doord
