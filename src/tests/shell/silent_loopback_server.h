// A server on 127.0.0.1 that takes connections and never answers: the
// socket listens but nobody accepts, so the kernel completes each connection
// into the listen queue and the client's request waits until its own time
// limit. Closing the server resets the connections still waiting.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

namespace quelto::testing {

class SilentLoopbackServer {
 public:
  SilentLoopbackServer() {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof(address);
    // A long queue: every client of a test is connected and sends its request.
    if (fd_ < 0 || bind(fd_, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd_, 512) != 0 ||
        getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
      if (fd_ >= 0) close(fd_);
      throw std::runtime_error("cannot listen on the loopback address");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentLoopbackServer() { close(fd_); }
  SilentLoopbackServer(const SilentLoopbackServer&) = delete;
  SilentLoopbackServer& operator=(const SilentLoopbackServer&) = delete;

  // "http://127.0.0.1:<port>"
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
};

}  // namespace quelto::testing
