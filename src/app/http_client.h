// A blocking HTTP client for the program's remote services (currency rates,
// crash reports), over libcurl. Only http and https are spoken; redirects are
// followed (at most 10), never from https down to http (judged at every hop:
// http to https and back to http is refused), and only to the addresses the
// request allows when it names them; each request has a
// time limit and a cap on the body it reads, and can be aborted from another
// thread at any moment. Service addresses may carry a user and password:
// no error text names them.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>
#include <vector>

namespace quelto::app {

inline constexpr size_t kDefaultMaxResponseBody = size_t{1} << 20;

struct HttpRequest {
  std::string url{};
  std::string method = "GET";  // "GET" or "POST"
  std::string body{};          // sent with POST
  std::vector<std::string> headers{};  // "Name: value"
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
  // A longer response body fails the request.
  size_t max_body = kDefaultMaxResponseBody;
  // A stop request ends the request at once, as an error.
  std::stop_token stop{};
  // When set, a redirect is followed only to an address it accepts; a
  // redirect elsewhere fails the request before anything is sent there.
  std::function<bool(std::string_view url)> may_follow{};
  // A PEM file of the certificates https servers are checked against in
  // place of the system's; empty: the system's.
  std::string trusted_certificates{};
};

struct HttpResponse {
  long status = 0;
  std::string body;

  bool success() const { return status >= 200 && status < 300; }
};

// The response, whatever its status; an error text when no response came
// (no connection, time limit, a protocol error, a body over the cap, a stop
// request).
std::expected<HttpResponse, std::string> http_send(const HttpRequest& request);

// Joins a service's base address and a path: "http://h:1/" + "/api/rates"
// gives "http://h:1/api/rates".
std::string join_url(std::string_view base, std::string_view path);

// The address as it may be shown: a user and password before the host are
// replaced by "***" ("https://u:p@h/x" gives "https://***@h/x").
std::string redact_url(std::string_view url);

// The schemes a hop from `url` may be redirected to: from https only https;
// from http either.
const char* redirect_protocols(std::string_view url);

}  // namespace quelto::app
