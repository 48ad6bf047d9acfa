#include "src/tests/app/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace quelto::testing {
namespace {

int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on the loopback address");
  port = ntohs(address.sin_port);
  return fd;
}

const char* reason(int status) { return status < 400 ? "OK" : "Error"; }

size_t content_length(const std::string& head) {
  for (const char* name : {"Content-Length:", "content-length:"}) {
    if (size_t at = head.find(name); at != std::string::npos) return std::stoul(head.substr(at + 15));
  }
  return 0;
}

void send_all(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    const ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

}  // namespace

LoopbackHttpServer::LoopbackHttpServer(Handler handler)
    : handler_(std::move(handler)),
      listen_fd_(listen_on_loopback(port_)),
      wake_fd_(eventfd(0, EFD_CLOEXEC)),
      thread_("test-http", [this] { serve(); }) {}

LoopbackHttpServer::~LoopbackHttpServer() {
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
  thread_.join();
  close(listen_fd_);
  close(wake_fd_);
}

std::string LoopbackHttpServer::base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

std::vector<HttpExchange> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

void LoopbackHttpServer::serve() {
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    answer(fd);
    close(fd);
  }
}

void LoopbackHttpServer::answer(int fd) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  while (head_end == std::string::npos || data.size() < head_end + 4 + content_length(data.substr(0, head_end))) {
    const ssize_t n = recv(fd, buffer, sizeof(buffer), 0);
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
    if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
  }
  HttpExchange exchange;
  const size_t space = data.find(' ');
  exchange.method = data.substr(0, space);
  exchange.path = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
  exchange.body = data.substr(head_end + 4);
  {
    std::lock_guard lock(mutex_);
    requests_.push_back(exchange);
  }
  const CannedResponse response = handler_(exchange);
  std::string extra;
  for (const std::string& header : response.headers) extra += header + "\r\n";
  send_all(fd, "HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
                   "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(response.body.size()) +
                   "\r\n" + extra + "Connection: close\r\n\r\n" + response.body);
}

std::string unused_loopback_url() {
  int port = 0;
  const int fd = listen_on_loopback(port);
  close(fd);  // nothing listens there now: connections are refused
  return "http://127.0.0.1:" + std::to_string(port);
}

}  // namespace quelto::testing
