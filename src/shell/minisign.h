// Ed25519 signatures in the minisign format, as update services publish
// them: a public key (algorithm, 8-byte key id, 32-byte key) and a
// signature file (the signature over the data, or over its BLAKE2b-512 hash
// for the pre-hashed form, plus a global signature over that signature and
// its trusted comment). Both may come as their own text or as the Base64 of
// that text, which is how the updater's settings and manifests carry them.
// Checked with libsodium.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

namespace quelto::shell {

struct MinisignPublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct MinisignSignature {
  bool prehashed = false;  // "ED": the signature covers BLAKE2b-512 of the data
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // the text after "trusted comment: "
  std::array<uint8_t, 64> global_signature{};
};

std::expected<MinisignPublicKey, std::string> parse_minisign_public_key(std::string_view text);
std::expected<MinisignSignature, std::string> parse_minisign_signature(std::string_view text);

// Success only when the key ids agree and both signatures verify.
std::expected<void, std::string> verify_minisign(const MinisignPublicKey& key, const MinisignSignature& signature,
                                                 std::string_view data);

}  // namespace quelto::shell
