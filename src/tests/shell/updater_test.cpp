// The update check against an update service on loopback: an update is
// offered as verified only when its minisign signature checks out against
// the configured key, and install writes nothing that did not verify.
#include "src/shell/updater.h"

#include <sodium.h>
#include <sys/stat.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "common/base64.h"
#include "common/testing/temp_dir.h"
#include "src/shell/minisign.h"
#include "src/tests/app/loopback_http_server.h"

namespace quelto::shell {
namespace {

// A minisign key pair and signer, as the publisher's tool makes them.
struct Signer {
  Signer() {
    // sodium_init returns 0 the first time and 1 when it has already run, as it has for a second
    // Signer, so both count as success.
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(public_key, secret_key);
    // The id is the same for every Signer, 0x10 to 0x17. A stranger's signature therefore carries
    // the expected id, and has to be refused by the signature check itself.
    for (size_t i = 0; i < sizeof key_id; ++i) key_id[i] = static_cast<uint8_t>(0x10 + i);
  }

  // The Base64 of the public key file, as the settings carry it.
  std::string public_key_setting() const {
    // Two tag letters, 8 bytes of id and 32 of key make 42 bytes. They are encoded once as a line
    // of the key file, and the whole file is then encoded again.
    std::string raw = "Ed";
    raw.append(reinterpret_cast<const char*>(key_id), sizeof key_id);
    raw.append(reinterpret_cast<const char*>(public_key), sizeof public_key);
    return common::base64_encode("untrusted comment: minisign public key\n" + common::base64_encode(raw) + "\n");
  }

  // The Base64 of a signature file over `data`.
  std::string sign(std::string_view data, bool prehashed, std::string trusted = "timestamp:1\tfile:quelto") const {
    std::string message(data);
    if (prehashed) {
      unsigned char hash[64];
      // The prehashed form signs the 64-byte BLAKE2b hash in place of the data, and the tag "ED"
      // instead of "Ed" tells the verifier which of the two it has.
      crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(data.data()), data.size(), nullptr, 0);
      message.assign(reinterpret_cast<const char*>(hash), sizeof hash);
    }
    unsigned char sig[64];
    crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), secret_key);
    std::string line = prehashed ? "ED" : "Ed";
    line.append(reinterpret_cast<const char*>(key_id), sizeof key_id);
    line.append(reinterpret_cast<const char*>(sig), sizeof sig);
    // The second signature covers the first signature followed by the trusted comment, without the
    // line's prefix or line break. A changed comment thus breaks this signature and leaves the one
    // over the data valid.
    std::string global_message(reinterpret_cast<const char*>(sig), sizeof sig);
    global_message += trusted;
    unsigned char global[64];
    crypto_sign_detached(global, nullptr, reinterpret_cast<const unsigned char*>(global_message.data()),
                         global_message.size(), secret_key);
    const std::string file = "untrusted comment: signature from the publisher\n" + common::base64_encode(line) +
                             "\ntrusted comment: " + trusted + "\n" +
                             common::base64_encode(std::string_view(reinterpret_cast<const char*>(global), sizeof global)) +
                             "\n";
    return common::base64_encode(file);
  }

  unsigned char public_key[crypto_sign_PUBLICKEYBYTES];
  unsigned char secret_key[crypto_sign_SECRETKEYBYTES];
  uint8_t key_id[8];
};

class UpdateCheck : public ::testing::Test {
 protected:
  // The handler reads manifest_ and served_file_ at each request, so a test can change what the
  // service says between two checks of the same Updater.
  UpdateCheck()
      : server_([this](const testing::HttpExchange& request) -> testing::CannedResponse {
          if (request.path == "/api/quelto_check_update") return manifest_;
          if (request.path == "/download/quelto") return {200, served_file_};
          return {404, ""};
        }) {}

  Updater updater(std::optional<std::string> key) {
    return Updater({.endpoints = {server_.base_url() + "/api/quelto_check_update"},
                    .public_key = std::move(key),
                    .current_version = "0.0.28",
                    .install_target = target_});
  }

  // The signature is passed on as given and not compared with served_file_, which lets a test
  // offer one that does not fit the file.
  void offer(const std::string& version, const std::string& signature) {
    nlohmann::json manifest = {{"version", version},
                               {"notes", "Faster search"},
                               {"url", server_.base_url() + "/download/quelto"},
                               {"signature", signature}};
    manifest_ = {200, manifest.dump()};
  }

  Signer signer_;
  testing::TempDir dir_;
  std::filesystem::path target_ = dir_ / "quelto";
  std::string served_file_ = "the new program";
  testing::CannedResponse manifest_{204, ""};
  // Declared after the members its handler reads, so they exist before the first request and
  // outlive the server.
  testing::LoopbackHttpServer server_;
};

TEST_F(UpdateCheck, AVerifiedUpdateIsOfferedAndInstalled) {
  // Both signature forms must pass the whole way from check to install.
  for (bool prehashed : {false, true}) {
    offer("0.0.29", signer_.sign(served_file_, prehashed));
    Updater u = updater(signer_.public_key_setting());
    auto checked = u.check();
    ASSERT_TRUE(checked) << checked.error();
    EXPECT_TRUE(checked->available);
    EXPECT_EQ(checked->version, "0.0.29");
    EXPECT_EQ(checked->notes, "Faster search");
    EXPECT_TRUE(checked->signature_verified) << checked->signature_problem;
    // Uses the same Updater as the check, since install takes the update which that check
    // verified.
    ASSERT_TRUE(u.install());
    EXPECT_EQ(testing::read_file(target_), served_file_);
    struct stat info {};
    ASSERT_EQ(::stat(target_.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0755u);
    // Without this, the file from the first round could make the second round's install look as if
    // it had worked.
    std::filesystem::remove(target_);
  }
}

TEST_F(UpdateCheck, AnUpdateThatDoesNotVerifyIsNeverInstalled) {
  Signer stranger;
  struct Case {
    const char* name;
    std::optional<std::string> key;
    std::string signature;
  };
  const std::string tampered_comment = [&] {
    // A valid signature whose trusted comment was changed afterwards.
    auto file = common::base64_decode(signer_.sign(served_file_, false));
    std::string text(file->begin(), file->end());
    // Both texts are 11 characters long, so the file keeps its layout and nothing but the signed
    // comment differs.
    text.replace(text.find("file:quelto"), 11, "file:other!");
    return common::base64_encode(text);
  }();
  const Case cases[] = {
      {"signed for other bytes", signer_.public_key_setting(), signer_.sign("other bytes", false)},
      {"signed by another key", signer_.public_key_setting(), stranger.sign(served_file_, false)},
      {"trusted comment changed", signer_.public_key_setting(), tampered_comment},
      {"no key set", std::nullopt, signer_.sign(served_file_, false)},
      {"garbage signature", signer_.public_key_setting(), "bm90IGEgc2lnbmF0dXJl"},
  };
  for (const Case& c : cases) {
    offer("1.0.0", c.signature);
    Updater u = updater(c.key);
    auto checked = u.check();
    // A bad signature is not a failed check: the update is still reported as available, with the
    // problem named, and it is install that refuses.
    ASSERT_TRUE(checked) << c.name << ": " << checked.error();
    EXPECT_TRUE(checked->available) << c.name;
    EXPECT_FALSE(checked->signature_verified) << c.name;
    EXPECT_FALSE(checked->signature_problem.empty()) << c.name;
    EXPECT_EQ(u.install(), std::unexpected(std::string("no verified update to install"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(target_)) << c.name;
  }
}

TEST_F(UpdateCheck, NoUpdateWhenTheServiceHasNothingNewer) {
  Updater u = updater(signer_.public_key_setting());
  auto none = u.check();  // 204
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->available);
  // "v0.0.28" equals the current version once the v is dropped. "0.0.29-beta" is newer than 0.0.28
  // although it comes before 0.0.29.
  for (const char* version : {"0.0.28", "0.0.27", "v0.0.28", "0.0.29-beta"}) {
    offer(version, signer_.sign(served_file_, false));
    auto checked = u.check();
    ASSERT_TRUE(checked) << version;
    EXPECT_EQ(checked->available, std::string_view(version) == "0.0.29-beta") << version;
  }
  // One check answered 204, four checks of offered versions and one download, for "0.0.29-beta",
  // make six.
  EXPECT_EQ(server_.requests().size(), 6u) << "the file is fetched only for a newer version";

  manifest_ = {500, "down"};
  EXPECT_EQ(u.check(), std::unexpected(std::string("the update service answered 500")));
  manifest_ = {200, "[1,2]"};
  // Valid JSON that is not an object is an error too, not "no update".
  EXPECT_FALSE(u.check());
}

TEST(UpdaterVersions, NewerFollowsSemanticOrder) {
  EXPECT_TRUE(Updater::is_newer("0.0.29", "0.0.28"));
  EXPECT_TRUE(Updater::is_newer("v1.0.0", "0.9.99"));
  // A release ranks above its own pre-releases, and build text after a plus does not count.
  EXPECT_TRUE(Updater::is_newer("0.0.28", "0.0.28-rc.1"));
  EXPECT_FALSE(Updater::is_newer("0.0.28-rc.1", "0.0.28"));
  EXPECT_FALSE(Updater::is_newer("0.0.28+build", "0.0.28"));
  // A version without exactly three clean numbers is not newer, even where its leading numbers are
  // higher, as in "1.0.0x" against "0.0.1".
  EXPECT_FALSE(Updater::is_newer("1.0", "0.0.1"));
  EXPECT_FALSE(Updater::is_newer("1.0.0x", "0.0.1"));
}

}  // namespace
}  // namespace quelto::shell
