#include "src/app/http_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <stop_token>
#include <string>

#include "src/tests/app/loopback_http_server.h"

namespace quelto::app {
namespace {

using testing::CannedResponse;

TEST(HttpClient, RedactedAddressesKeepEverythingButUserAndPassword) {
  struct Case {
    const char* url;
    const char* shown;
  };
  const Case cases[] = {
      {"https://user:secret@rates.example/api/rates", "https://***@rates.example/api/rates"},
      {"https://user@rates.example:8443", "https://***@rates.example:8443"},
      {"http://a:b@c@h/x?mail=me@example.org", "http://***@h/x?mail=me@example.org"},
      {"https://rates.example/p@th?q=a@b#f@g", "https://rates.example/p@th?q=a@b#f@g"},
      {"https://rates.example", "https://rates.example"},
      {"user:pw@host/path", "***@host/path"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(redact_url(c.url), c.shown) << c.url;
}

TEST(HttpClient, RedirectsFromHttpsStayOnHttps) {
  EXPECT_STREQ(redirect_protocols("https://rates.example/api"), "https");
  EXPECT_STREQ(redirect_protocols("HTTPS://rates.example/api"), "https");
  EXPECT_STREQ(redirect_protocols("http://127.0.0.1:8787/api"), "http,https");
}

TEST(HttpClient, NoHopGoesDownFromHttpsToHttp) {
  std::string secure_base;  // known once the https server listens, before any request
  testing::LoopbackHttpServer plain([&](const testing::HttpExchange& request) {
    if (request.path == "/loc") return CannedResponse{302, "", {"Location: " + secure_base + "/loc"}};
    if (request.path == "/up") return CannedResponse{302, "", {"Location: " + secure_base + "/ok"}};
    return CannedResponse{200, "plain " + request.path};
  });
  testing::LoopbackHttpServer secure(
      [&](const testing::HttpExchange& request) {
        if (request.path == "/loc") return CannedResponse{302, "", {"Location: " + plain.base_url() + "/ok"}};
        if (request.path == "/stay") return CannedResponse{307, "", {"Location: /ok"}};
        return CannedResponse{200, "secure " + request.path};
      },
      testing::Scheme::Https);
  secure_base = secure.base_url();

  struct Case {
    std::string url;
    const char* body;  // null: refused
  };
  const Case cases[] = {
      {plain.base_url() + "/loc", nullptr},         // http, https, then down to http
      {secure.base_url() + "/loc", nullptr},        // https down to http
      {plain.base_url() + "/up", "secure /ok"},     // http up to https
      {secure.base_url() + "/stay", "secure /ok"},  // https to https
  };
  // Judged the same whether the request has its own rule for the hops or not.
  for (const bool with_rule : {false, true}) {
    for (const Case& c : cases) {
      HttpRequest request{.url = c.url, .trusted_certificates = secure.certificate_file().string()};
      if (with_rule) request.may_follow = [](std::string_view) { return true; };
      const auto response = http_send(request);
      if (c.body) {
        ASSERT_TRUE(response) << c.url << ": " << response.error();
        EXPECT_EQ(response->body, c.body) << c.url;
      } else {
        ASSERT_FALSE(response) << c.url << " was followed to " << response->body;
        EXPECT_NE(response.error().find("/ok is not allowed"), std::string::npos) << response.error();
      }
    }
  }
  for (const testing::HttpExchange& request : plain.requests())
    EXPECT_NE(request.path, "/ok") << "a hop went down from https to http";
}

TEST(HttpClient, ErrorTextsNeverNameTheAddresssCredentials) {
  const std::string base = testing::unused_loopback_url();
  const std::string url = "http://quelto:hunter2@" + base.substr(std::string("http://").size()) + "/api/rates";
  auto response = http_send({.url = url});
  ASSERT_FALSE(response);
  EXPECT_EQ(response.error().find("hunter2"), std::string::npos) << response.error();
  EXPECT_EQ(response.error().find("quelto"), std::string::npos) << response.error();
  EXPECT_NE(response.error().find("***@127.0.0.1"), std::string::npos) << response.error();
}

TEST(HttpClient, BodyLongerThanTheCapFailsTheRequest) {
  struct Case {
    size_t body_size;
    bool accepted;
  };
  const Case cases[] = {{kDefaultMaxResponseBody, true}, {kDefaultMaxResponseBody + 1, false}, {8 << 20, false}};
  for (const Case& c : cases) {
    testing::LoopbackHttpServer server(
        [&](const testing::HttpExchange&) { return CannedResponse{200, std::string(c.body_size, 'x')}; });
    auto response = http_send({.url = server.base_url() + "/api/rates"});
    EXPECT_EQ(response.has_value(), c.accepted) << c.body_size;
    if (response) EXPECT_EQ(response->body.size(), c.body_size);
    else EXPECT_NE(response.error().find("longer than 1048576 bytes"), std::string::npos) << response.error();
  }
}

TEST(HttpClient, AStopRequestEndsARequestInFlight) {
  std::latch request_arrived(1);
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  testing::LoopbackHttpServer server([&](const testing::HttpExchange&) {
    request_arrived.count_down();
    released.wait();  // the service never answers while the test runs
    return CannedResponse{200, "late"};
  });
  std::stop_source stop;
  auto sent = std::async(std::launch::async, [&] {
    return http_send({.url = server.base_url() + "/slow", .timeout = std::chrono::minutes(5), .stop = stop.get_token()});
  });
  request_arrived.wait();
  stop.request_stop();
  const bool ended = sent.wait_for(std::chrono::minutes(2)) == std::future_status::ready;
  release.set_value();
  ASSERT_TRUE(ended) << "the request went on after the stop";
  auto response = sent.get();
  ASSERT_FALSE(response);
  EXPECT_NE(response.error().find("aborted"), std::string::npos) << response.error();
}

TEST(HttpClient, ARequestAfterTheStopIsNotSent) {
  testing::LoopbackHttpServer server([](const testing::HttpExchange&) { return CannedResponse{200, "{}"}; });
  std::stop_source stop;
  stop.request_stop();
  EXPECT_FALSE(http_send({.url = server.base_url() + "/api/rates", .stop = stop.get_token()}));
  EXPECT_TRUE(server.requests().empty());
  EXPECT_TRUE(http_send({.url = server.base_url() + "/api/rates"}));
}

}  // namespace
}  // namespace quelto::app
