// A blocking HTTP client for the program's remote services (currency rates,
// crash reports), over libcurl. Only http and https are spoken; redirects are
// followed (at most 10); each request has a time limit.
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <vector>

namespace quelto::app {

struct HttpRequest {
  std::string url;
  std::string method = "GET";  // "GET" or "POST"
  std::string body;            // sent with POST
  std::vector<std::string> headers;  // "Name: value"
  std::chrono::milliseconds timeout{std::chrono::seconds(30)};
};

struct HttpResponse {
  long status = 0;
  std::string body;

  bool success() const { return status >= 200 && status < 300; }
};

// The response, whatever its status; an error text when no response came
// (no connection, time limit, a protocol error).
std::expected<HttpResponse, std::string> http_send(const HttpRequest& request);

// Joins a service's base address and a path: "http://h:1/" + "/api/rates"
// gives "http://h:1/api/rates".
std::string join_url(std::string_view base, std::string_view path);

}  // namespace quelto::app
