/*
 * Turns minisign text into fixed-size key and signature structs and checks such a signature
 * against data with libsodium. Both parsers send their input down the same path: one optional
 * Base64 layer is peeled off, the rest is split into trimmed lines, and a decoded line must have
 * its exact length before its bytes are copied. Verification takes only the parsed structs, so
 * malformed text is reported before any cryptography runs. Failures come back as error strings.
 */
#include "src/shell/minisign.h"

#include <sodium.h>

#include <algorithm>
#include <cstring>
#include <optional>
#include <vector>

#include "common/base64.h"

namespace quelto::shell {
namespace {

constexpr std::string_view kUntrusted = "untrusted comment:";
constexpr std::string_view kTrusted = "trusted comment: ";

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.back() == '\r' || text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n' || text.front() == ' ')) text.remove_prefix(1);
  return text;
}

// The returned views point into the caller's text, so that string must outlive them; both parsers
// keep `plain` for this reason. Blank lines are dropped: "a\r\n\r\nb\n" gives "a" and "b", so
// stray line ends do not disturb the line count.
std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    if (!line.empty()) lines.push_back(line);
    // Without this break the last line would loop forever: npos + 1 wraps to 0 and nothing would
    // be removed.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The minisign text itself, whether given plainly or as Base64 of it.
std::string unwrap(std::string_view text) {
  text = trim(text);
  if (text.starts_with(kUntrusted)) return std::string(text);
  if (auto decoded = common::base64_decode(text)) {
    std::string inner(decoded->begin(), decoded->end());
    if (trim(inner).starts_with(kUntrusted)) return inner;
  }
  // A bare key line ends up here: it decodes as Base64, but the result does not start with the
  // comment prefix, so the text is kept undecoded for the parser.
  return std::string(text);
}

std::optional<std::vector<uint8_t>> decode_line(std::string_view line) { return common::base64_decode(trim(line)); }

bool ed25519_ready() {
  // sodium_init gives 0 on first success, 1 when already initialised and -1 on failure. The static
  // runs it once, so a failure is remembered too.
  static const bool ready = sodium_init() >= 0;
  return ready;
}

}  // namespace

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text) {
  const std::string plain = unwrap(text);
  const std::vector<std::string_view> lines = lines_of(plain);
  if (lines.empty()) return std::unexpected("the public key is empty");
  // Taking the last line makes the comment line above a key optional.
  const auto bytes = decode_line(lines.back());
  // 2 algorithm bytes + 8 key id bytes + 32 key bytes = 42; the fixed offsets below rely on it.
  if (!bytes || bytes->size() != 42) return std::unexpected("the public key is not a minisign key");
  if ((*bytes)[0] != 'E' || (*bytes)[1] != 'd') return std::unexpected("the public key is not an Ed25519 key");
  MinisignPublicKey key;
  std::copy_n(bytes->begin() + 2, 8, key.key_id.begin());
  std::copy_n(bytes->begin() + 10, 32, key.key.begin());
  return key;
}

std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text) {
  const std::string plain = unwrap(text);
  const std::vector<std::string_view> lines = lines_of(plain);
  // untrusted comment, signature, trusted comment, global signature
  if (lines.size() != 4 || !lines[0].starts_with(kUntrusted) || !lines[2].starts_with(kTrusted))
    return std::unexpected("the signature is not a minisign signature");
  const auto bytes = decode_line(lines[1]);
  // 2 + 8 + 64 = 74 bytes: algorithm, key id, signature.
  if (!bytes || bytes->size() != 74) return std::unexpected("the signature line has the wrong length");
  MinisignSignature signature;
  const std::string_view algorithm(reinterpret_cast<const char*>(bytes->data()), 2);
  if (algorithm == "ED") signature.prehashed = true;
  else if (algorithm != "Ed") return std::unexpected("the signature's algorithm is unknown");
  std::copy_n(bytes->begin() + 2, 8, signature.key_id.begin());
  std::copy_n(bytes->begin() + 10, 64, signature.signature.begin());
  signature.trusted_comment = std::string(lines[2].substr(kTrusted.size()));
  const auto global = decode_line(lines[3]);
  if (!global || global->size() != 64) return std::unexpected("the global signature has the wrong length");
  std::copy_n(global->begin(), 64, signature.global_signature.begin());
  return signature;
}

std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data) {
  if (!ed25519_ready()) return std::unexpected("the signature library cannot start");
  if (key.key_id != signature.key_id) return std::unexpected("the signature was made with another key");

  // Declared outside the branch because `message` may point into it until the check below has
  // finished.
  std::array<uint8_t, crypto_generichash_BYTES_MAX> hash{};
  const auto* message = reinterpret_cast<const unsigned char*>(data.data());
  size_t message_size = data.size();
  if (signature.prehashed) {
    crypto_generichash(hash.data(), hash.size(), message, message_size, nullptr, 0);
    message = hash.data();
    message_size = hash.size();
  }
  if (crypto_sign_verify_detached(signature.signature.data(), message, message_size, key.key.data()) != 0)
    return std::unexpected("the signature does not match the data");

  // The global signature covers the 64 raw signature bytes followed directly by the comment. The
  // length is passed explicitly because the signature may contain zero bytes.
  std::string global_message(reinterpret_cast<const char*>(signature.signature.data()), signature.signature.size());
  global_message += signature.trusted_comment;
  if (crypto_sign_verify_detached(signature.global_signature.data(),
                                  reinterpret_cast<const unsigned char*>(global_message.data()), global_message.size(),
                                  key.key.data()) != 0)
    return std::unexpected("the trusted comment's signature does not match");
  return {};
}

}  // namespace quelto::shell
