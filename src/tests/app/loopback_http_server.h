// A tiny HTTP/1.1 server on 127.0.0.1 for tests: answers each request with
// what the test's handler returns and records the requests it saw. One
// connection at a time; every answer closes its connection. It speaks https
// when asked, with a certificate of its own for 127.0.0.1 that a client
// trusts through `certificate_file()`.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/thread.h"

namespace quelto::testing {

struct HttpExchange {
  std::string method;
  std::string path;
  std::string body;
};

struct CannedResponse {
  int status = 200;
  std::string body;
  std::vector<std::string> headers{};  // "Name: value", sent besides the server's own
};

enum class Scheme { Http, Https };

class LoopbackHttpServer {
 public:
  using Handler = std::function<CannedResponse(const HttpExchange&)>;

  explicit LoopbackHttpServer(Handler handler, Scheme scheme = Scheme::Http);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  // "http://127.0.0.1:<port>", or "https://..."
  std::string base_url() const;
  std::vector<HttpExchange> requests() const;
  // The PEM file of the https server's certificate; empty for http.
  std::filesystem::path certificate_file() const;

 private:
  class Tls;
  class Connection;

  void serve();
  void answer(Connection& connection);

  Handler handler_;
  std::unique_ptr<Tls> tls_;  // null for http
  int port_ = 0;  // set while listen_fd_ is initialised, so declared before it
  int listen_fd_ = -1;
  int wake_fd_ = -1;
  mutable std::mutex mutex_;
  std::vector<HttpExchange> requests_;
  common::NamedThread thread_;
};

// An address on 127.0.0.1 where nothing listens.
std::string unused_loopback_url();

}  // namespace quelto::testing
