/*
 * Sends a request by driving one libcurl easy handle inside a multi handle, whose wait another
 * thread can interrupt. http_send sets the handle up once and then loops over hops: perform runs
 * the transfer, and the status and redirect target are judged before the next address is set. The
 * handle and the body buffer are shared by all hops, so the buffer is emptied before each one.
 * Errors that name an address pass it through redact_url first.
 */
#include "src/app/http_client.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

namespace quelto::app {
namespace {

constexpr long kMaxRedirects = 10;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string lowered(std::string_view text) {
  std::string out(text);
  for (char& ch : out) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return out;
}

// The longest a transfer waits for its sockets before it looks again; a stop
// request wakes it at once.
constexpr int kPollMs = 1000;

// Concurrent first callers wait here until the one initialisation is done, so no handle is created
// before it.
void global_init_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Body {
  std::string text{};
  size_t max = 0;
  bool too_long = false;
};

size_t append_body(char* data, size_t size, size_t count, void* out) {
  Body& body = *static_cast<Body*>(out);
  const size_t n = size * count;
  // Checked before appending, so the text never outgrows the cap: with a cap of 10 and 8 bytes
  // held, a chunk of 2 fits and a chunk of 3 ends the transfer.
  if (body.text.size() + n > body.max) {
    body.too_long = true;
    return 0;  // ends the transfer
  }
  body.text.append(data, n);
  return n;
}

struct MultiDeleter {
  void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};

struct CurlDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One easy handle inside a multi handle, removed again on every way out.
class Transfer {
 public:
  Transfer(CURLM* multi, CURL* easy) : multi_(multi), easy_(easy) { added_ = curl_multi_add_handle(multi, easy) == CURLM_OK; }
  ~Transfer() {
    // A handle must leave the multi handle before either is cleaned up, and before it can be added
    // again for the next hop.
    if (added_) curl_multi_remove_handle(multi_, easy_);
  }
  Transfer(const Transfer&) = delete;
  Transfer& operator=(const Transfer&) = delete;
  bool added() const { return added_; }

 private:
  CURLM* multi_;
  CURL* easy_;
  bool added_ = false;
};

std::string failure(const HttpRequest& request, std::string_view why) {
  return "error sending request for url (" + redact_url(request.url) + "): " + std::string(why);
}

// Runs the transfer until it ends or a stop is requested; the transfer's
// own result, or nothing when it was stopped.
std::expected<CURLcode, std::string> perform(CURLM* multi, const HttpRequest& request) {
  std::atomic<bool> stopped{false};
  // If the stop was requested earlier, the callback runs right here and the first pass of the loop
  // sees the flag. Its destructor waits for a callback still running on another thread, so the
  // multi handle is not touched after this function returns.
  const std::stop_callback on_stop(request.stop, [&] {
    stopped.store(true);
    // This is the one multi call libcurl allows from another thread while the handle is in use.
    curl_multi_wakeup(multi);
  });
  for (;;) {
    if (stopped.load()) return std::unexpected(failure(request, "aborted because the program is stopping"));
    int running = 0;
    if (const CURLMcode rc = curl_multi_perform(multi, &running); rc != CURLM_OK)
      return std::unexpected(failure(request, curl_multi_strerror(rc)));
    if (running == 0) break;
    // A wake-up sent just before this call is remembered and makes it return at once, so a stop
    // cannot slip in between the check above and the wait.
    if (const CURLMcode rc = curl_multi_poll(multi, nullptr, 0, kPollMs, nullptr); rc != CURLM_OK)
      return std::unexpected(failure(request, curl_multi_strerror(rc)));
  }
  int left = 0;
  // Only one easy handle is ever inside, so the first finished message carries its result.
  while (CURLMsg* message = curl_multi_info_read(multi, &left))
    if (message->msg == CURLMSG_DONE) return message->data.result;
  return std::unexpected(failure(request, "the transfer ended without a result"));
}

}  // namespace

std::expected<HttpResponse, std::string> http_send(const HttpRequest& request) {
  global_init_once();
  std::unique_ptr<CURL, CurlDeleter> curl(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
  if (!curl || !multi) return std::unexpected("cannot create an HTTP client");
  std::unique_ptr<curl_slist, CurlDeleter> headers;
  std::vector<std::string> lines = request.headers;
  if (request.method == "POST") lines.push_back("Expect:");  // send the body at once, without waiting for 100
  for (const std::string& header : lines)
    headers.reset(curl_slist_append(headers.release(), header.c_str()));

  Body body{.max = request.max_body};
  CURL* c = curl.get();
  curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  // Each hop is looked at here before it is taken: whether it may go down
  // from https depends on the hop it leaves, which libcurl's own following
  // judges by the first address only.
  curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(request.timeout.count()));
  // This refuses a body whose announced length is over the cap; append_body counts the bytes that
  // really arrive, for answers that announce none.
  curl_easy_setopt(c, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(request.max_body));
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);  // threads other than main make requests
  if (!request.trusted_certificates.empty())
    curl_easy_setopt(c, CURLOPT_CAINFO, request.trusted_certificates.c_str());
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, append_body);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &body);
  if (headers) curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
  if (request.method == "POST") {
    // libcurl keeps the pointer and does not copy the data, so the request must stay alive for the
    // whole call. The explicit size lets the body contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
  }

  std::string current = request.url;
  bool posting = request.method == "POST";
  // Hop 0 is the original request. Hops 0 to 9 may each lead on, and a redirect answered at hop 10
  // fails, so at most 11 requests are sent.
  for (long hop = 0;; ++hop) {
    body.text.clear();
    body.too_long = false;
    std::expected<CURLcode, std::string> result;
    {
      const Transfer transfer(multi.get(), c);
      if (!transfer.added()) return std::unexpected(failure(request, "cannot start the transfer"));
      result = perform(multi.get(), request);
    }
    if (!result) return std::unexpected(result.error());
    // Tested before the general result, because a body cut off by append_body would otherwise be
    // reported as a plain write error.
    if (body.too_long || *result == CURLE_FILESIZE_EXCEEDED)
      return std::unexpected(failure(request, "the response body is longer than " + std::to_string(request.max_body) +
                                                  " bytes"));
    if (*result != CURLE_OK) return std::unexpected(failure(request, curl_easy_strerror(*result)));
    HttpResponse response;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &response.status);
    char* location = nullptr;
    curl_easy_getinfo(c, CURLINFO_REDIRECT_URL, &location);
    // Other 3xx answers, such as 304, are returned to the caller as they are.
    if (!location || !is_redirect(response.status)) {
      response.body = std::move(body.text);
      return response;
    }
    // The location belongs to the easy handle, so it is copied before the handle is used again.
    std::string next = location;
    if (hop == kMaxRedirects) return std::unexpected(failure(request, "Number of redirects hit maximum amount"));
    const std::string scheme = lowered(next.substr(0, next.find(':')));
    const bool from_https = std::string_view(redirect_protocols(current)) == "https";
    // The scheme rule looks at the hop being left: http to https passes, but a following https to
    // http fails, since `current` is https by then. Schemes other than these two fail from either
    // side.
    if ((request.may_follow && !request.may_follow(next)) || (scheme != "https" && (from_https || scheme != "http")))
      return std::unexpected(failure(request, "the redirect to " + redact_url(next) + " is not allowed"));
    // As browsers do: 303, and 301 or 302 after a POST, fetch the new
    // address with GET; 307 and 308 repeat the request as it was.
    if (posting && (response.status == 301 || response.status == 302 || response.status == 303)) {
      // Switching to GET also drops the body. After a 307 the handle is left alone and posts
      // again.
      curl_easy_setopt(c, CURLOPT_HTTPGET, 1L);
      posting = false;
    }
    current = std::move(next);
    curl_easy_setopt(c, CURLOPT_URL, current.c_str());
  }
}

std::string join_url(std::string_view base, std::string_view path) {
  while (!base.empty() && base.back() == '/') base.remove_suffix(1);
  return std::string(base) + std::string(path);
}

std::string redact_url(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t authority = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t authority_end = std::min(url.find_first_of("/?#", authority), url.size());
  const size_t at = url.substr(0, authority_end).rfind('@');
  if (at == std::string_view::npos || at < authority) return std::string(url);
  return std::string(url.substr(0, authority)) + "***" + std::string(url.substr(at));
}

const char* redirect_protocols(std::string_view url) {
  std::string scheme(url.substr(0, url.find(':')));
  for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return scheme == "https" ? "https" : "http,https";
}

}  // namespace quelto::app
