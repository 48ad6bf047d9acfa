/*
 * Serves HTTP from one background thread that polls a listening socket together with an eventfd.
 * For each connection it reads one request, records it, asks the handler and writes the answer
 * before it accepts the next. The socket listens before the thread starts, so the base URL works
 * as soon as the constructor returns. The request list is shared with the test's threads and
 * guarded by a mutex. The destructor signals the eventfd and joins the thread before it closes the
 * descriptors that thread uses.
 */
#include "src/tests/app/loopback_http_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <stdexcept>

#include "common/testing/temp_dir.h"

namespace quelto::testing {
namespace {

int listen_on_loopback(int& port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof(address);
  // The zeroed address asks for port 0, so bind() picks a free port; getsockname() then writes the
  // chosen one back, which is why it has to come last.
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), size) != 0 || listen(fd, 16) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &size) != 0)
    throw std::runtime_error("cannot listen on the loopback address");
  port = ntohs(address.sin_port);
  return fd;
}

const char* reason(int status) { return status < 400 ? "OK" : "Error"; }

size_t content_length(const std::string& head) {
  for (const char* name : {"Content-Length:", "content-length:"}) {
    // 15 is the length of either spelling with its colon. stoul skips the space and stops at the
    // line end, so "Content-Length: 12" gives 12. Other spellings count as no body.
    if (size_t at = head.find(name); at != std::string::npos) return std::stoul(head.substr(at + 15));
  }
  return 0;
}

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string("the test's https server cannot ") + what);
}

void add_extension(X509* certificate, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  // Issuer and subject are the same certificate because it signs itself.
  X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  // X509_add_ext stores a copy, so the extension made here is still ours to free.
  check(extension && X509_add_ext(certificate, extension, -1) == 1, "set its certificate's extensions");
  X509_EXTENSION_free(extension);
}

}  // namespace

// A self-signed certificate for 127.0.0.1, made afresh for each server, and
// the TLS context that shows it.
class LoopbackHttpServer::Tls {
 public:
  Tls() {
    key_ = EVP_EC_gen("P-256");
    certificate_ = X509_new();
    check(key_ && certificate_, "make a key");
    // The field counts from zero: 2 means version 3, the version that allows extensions.
    X509_set_version(certificate_, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(certificate_), 1);
    // Valid from an hour ago, so a slightly late clock does not reject it.
    X509_gmtime_adj(X509_getm_notBefore(certificate_), -3600);
    X509_gmtime_adj(X509_getm_notAfter(certificate_), 24 * 3600);
    X509_set_pubkey(certificate_, key_);
    // Points into the certificate and is not freed separately; the subject is edited in place and
    // then copied as the issuer.
    X509_NAME* name = X509_get_subject_name(certificate_);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_set_issuer_name(certificate_, name);
    // Marked as an authority so that a client can take this same certificate as its trust root.
    add_extension(certificate_, NID_basic_constraints, "critical,CA:TRUE");
    // Clients that follow current rules match an IP address against this extension, not against
    // the common name.
    add_extension(certificate_, NID_subject_alt_name, "IP:127.0.0.1");
    // The signature covers every field and extension set above, so signing comes after them.
    // X509_sign returns the signature's size, hence the test for more than zero.
    check(X509_sign(certificate_, key_, EVP_sha256()) > 0, "sign its certificate");

    FILE* file = std::fopen(file_().c_str(), "w");
    check(file && PEM_write_X509(file, certificate_) == 1, "write its certificate");
    std::fclose(file);

    context_ = SSL_CTX_new(TLS_server_method());
    // The context takes its own references to the certificate and the key, so the destructor frees
    // all three.
    check(context_ && SSL_CTX_use_certificate(context_, certificate_) == 1 &&
              SSL_CTX_use_PrivateKey(context_, key_) == 1,
          "set up TLS");
  }
  ~Tls() {
    SSL_CTX_free(context_);
    X509_free(certificate_);
    EVP_PKEY_free(key_);
  }

  SSL_CTX* context() const { return context_; }
  std::filesystem::path certificate_file() const { return file_(); }

 private:
  std::filesystem::path file_() const { return folder_ / "loopback.pem"; }

  TempDir folder_;
  EVP_PKEY* key_ = nullptr;
  X509* certificate_ = nullptr;
  SSL_CTX* context_ = nullptr;
};

// One accepted connection, plain or inside TLS.
class LoopbackHttpServer::Connection {
 public:
  // Takes over the descriptor: the destructor closes it even when the handshake fails. A null tls
  // means plain HTTP.
  Connection(int fd, const Tls* tls) : fd_(fd) {
    if (!tls) return;
    ssl_ = SSL_new(tls->context());
    SSL_set_fd(ssl_, fd);
    if (SSL_accept(ssl_) != 1) {
      // The client refused the certificate or spoke no TLS: nothing to answer.
      ERR_clear_error();
      SSL_free(ssl_);
      // The destructor looks at this pointer, and SSL_shutdown must not follow a failed handshake.
      ssl_ = nullptr;
      broken_ = true;
    }
  }
  ~Connection() {
    if (ssl_) {
      // Tells the client that the data ended on purpose, before the socket closes under it.
      SSL_shutdown(ssl_);
      SSL_free(ssl_);
    }
    close(fd_);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool broken() const { return broken_; }

  // Bytes read, 0 at the end, negative on a failure.
  long receive(char* buffer, size_t size) {
    if (ssl_) return SSL_read(ssl_, buffer, static_cast<int>(size));
    return recv(fd_, buffer, size, 0);
  }

  // One write may take only part of the data, so it repeats from where the last one stopped. A
  // failure means the client is gone and ends the answer quietly.
  void send_all(const std::string& data) {
    for (size_t sent = 0; sent < data.size();) {
      // send() is told for each call not to raise SIGPIPE; SSL_write takes no such flag and relies
      // on the signal mask set in serve().
      const long n = ssl_ ? SSL_write(ssl_, data.data() + sent, static_cast<int>(data.size() - sent))
                          : send(fd_, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) return;
      sent += static_cast<size_t>(n);
    }
  }

 private:
  int fd_;
  SSL* ssl_ = nullptr;
  bool broken_ = false;
};

// Members are initialised in the order of their declaration, not of this list. The thread is
// declared last, so serve() finds everything it uses ready.
LoopbackHttpServer::LoopbackHttpServer(Handler handler, Scheme scheme)
    : handler_(std::move(handler)),
      tls_(scheme == Scheme::Https ? std::make_unique<Tls>() : nullptr),
      listen_fd_(listen_on_loopback(port_)),
      wake_fd_(eventfd(0, EFD_CLOEXEC)),
      thread_("test-http", [this] { serve(); }) {}

LoopbackHttpServer::~LoopbackHttpServer() {
  // An eventfd refuses writes shorter than eight bytes. Nothing reads the counter back, so the
  // wake-up stays visible even if the thread is busy answering now.
  const uint64_t one = 1;
  (void)!write(wake_fd_, &one, sizeof(one));
  // Waits for a handler that is still running, so a test that blocks its handler must release it
  // before the server ends.
  thread_.join();
  close(listen_fd_);
  close(wake_fd_);
}

std::string LoopbackHttpServer::base_url() const {
  return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

std::vector<HttpExchange> LoopbackHttpServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

std::filesystem::path LoopbackHttpServer::certificate_file() const {
  return tls_ ? tls_->certificate_file() : std::filesystem::path();
}

void LoopbackHttpServer::serve() {
  // TLS writes with plain write(): a client gone early must fail the write
  // (EPIPE) rather than end the test process.
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  // Applies to this thread only; the test's other threads keep their own mask.
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
  for (;;) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    if (poll(fds, 2, -1) < 0 || fds[1].revents) return;
    const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Lives for one turn of the loop, so its destructor closes the connection before the next
    // accept.
    Connection connection(fd, tls_.get());
    if (!connection.broken()) answer(connection);
  }
}

void LoopbackHttpServer::answer(Connection& connection) {
  std::string data;
  char buffer[4096];
  size_t head_end = std::string::npos;
  // Until the blank line is found the length is unknown; afterwards the head, its four closing
  // bytes and the body must all be there. A 40-byte head announcing 5 bytes needs 49.
  while (head_end == std::string::npos || data.size() < head_end + 4 + content_length(data.substr(0, head_end))) {
    const long n = connection.receive(buffer, sizeof(buffer));
    // A client that leaves midway is neither recorded nor handed to the handler.
    if (n <= 0) return;
    data.append(buffer, static_cast<size_t>(n));
    // Searches everything read so far, since the blank line may be split between two reads.
    if (head_end == std::string::npos) head_end = data.find("\r\n\r\n");
  }
  HttpExchange exchange;
  const size_t space = data.find(' ');
  exchange.method = data.substr(0, space);
  // For "POST /api/rates HTTP/1.1" the spaces are at 4 and 15, so the path is the 10 characters
  // from 5.
  exchange.path = data.substr(space + 1, data.find(' ', space + 1) - space - 1);
  exchange.body = data.substr(head_end + 4);
  {
    std::lock_guard lock(mutex_);
    // Recorded before the answer goes out, so a client that has its answer can rely on finding its
    // request in the list.
    requests_.push_back(exchange);
  }
  // Called with the mutex released, so a handler may block or call requests() without a deadlock.
  const CannedResponse response = handler_(exchange);
  std::string extra;
  for (const std::string& header : response.headers) extra += header + "\r\n";
  connection.send_all("HTTP/1.1 " + std::to_string(response.status) + " " + reason(response.status) +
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
