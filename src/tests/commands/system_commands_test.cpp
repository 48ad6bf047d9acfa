/*
 * Covers the registry, configuration, power, web search, editor and own-path commands, first by
 * direct calls and at the end through the dispatcher with JSON arguments. Direct tests share a
 * fixture whose commands point into FakePlatform, so changes to a fake take effect on the next
 * call. Configuration files are real files in a temporary folder. Exact error texts matter
 * throughout, as does whether a text arrives as a normal reply or as a failed call.
 */
#include <sys/stat.h>

#include <future>

#include <gtest/gtest.h>

#include "common/json/reader.h"
#include "common/json/writer.h"
#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/shell.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/commands/system_commands.h"
#include "src/platform/opener_failures.h"
#include "src/platform/executable_path.h"
#include "src/tests/commands/fake_platform.h"

namespace quelto::commands {
namespace {

constexpr std::string_view kRun = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
const std::string kNotFound = "The system cannot find the file specified. (os error 2)";

class Handle final : public app::AppHandle {
 public:
  // This name serves both as the configuration folder's name and as the stem of the file in it.
  std::string_view identifier() const override { return "com.quelto.dev"; }
};

class SystemCommandsTest : public ::testing::Test {
 protected:
  // The commands already exist at this point, but they reach the folders through a pointer and so
  // see the value set here.
  SystemCommandsTest() { fake_.folders.roaming = dir_ / "config"; }

  testing::TempDir dir_;
  FakePlatform fake_;
  std::string search_address_ = "https://search.example";
  // The address is fetched through a callback, which lets a test change search_address_ between
  // two searches. The commands depend on fake_, so it is declared above them.
  SystemCommands commands_ = system_commands(fake_.view(), [this] { return search_address_; });
  Handle handle_;
};

TEST_F(SystemCommandsTest, RegistryRepliesWithTheValueSuccessOrTheWindowsErrorText) {
  // A missing value is a successful reply that carries the error text, unlike a missing key, which
  // fails the call. The same text also goes to the error stream.
  EXPECT_EQ(commands_.winreg_get(std::string(kRun), "quelto"), kNotFound);
  EXPECT_EQ(fake_.err.str(), "There was an error: " + kNotFound + "\n");

  EXPECT_EQ(commands_.winreg_set(std::string(kRun), "quelto", "/opt/quelto/quelto"), "success");
  // Value names ignore letter case: QUELTO finds what was stored as quelto.
  EXPECT_EQ(commands_.winreg_get(std::string(kRun), "QUELTO"), "/opt/quelto/quelto");
  EXPECT_EQ(fake_.out.str(), "File content: /opt/quelto/quelto\n");
  EXPECT_EQ(commands_.winreg_delete(std::string(kRun), "quelto"), "success");
  EXPECT_EQ(commands_.winreg_get(std::string(kRun), "quelto"), kNotFound);
}

TEST_F(SystemCommandsTest, RegistryEdgeCases) {
  // Deleting under a missing key creates the key, then finds no value.
  EXPECT_EQ(commands_.winreg_delete("Software\\New", "v"), kNotFound);
  EXPECT_TRUE(fake_.registry.open_key("Software\\New"));

  // An empty text is stored as one NUL character.
  EXPECT_EQ(commands_.winreg_set("Software\\New", "empty", ""), "success");
  // Registry text is UTF-16, so the single NUL takes two zero bytes; reading it back drops it and
  // gives an empty text.
  EXPECT_EQ(fake_.registry.query_value("Software\\New", "empty")->data, (std::vector<uint8_t>{0, 0}));
  EXPECT_EQ(commands_.winreg_get("Software\\New", "empty"), "");

  ASSERT_TRUE(fake_.registry.set_value("Software\\New", "dword", platform::dword_value(1)));
  ASSERT_TRUE(fake_.registry.set_value("Software\\New", "multi", platform::multi_string_value({"a", "b"})));
  // Drops whatever the calls above printed, so the comparison below sees the output of one call.
  fake_.err.str("");
  // A number cannot be read as text, and the reply is the error text instead of a converted "1".
  EXPECT_EQ(commands_.winreg_get("Software\\New", "dword"),
            "The file type being saved or retrieved has been blocked. (os error 222)");
  EXPECT_EQ(fake_.err.str(),
            "There was an error: The file type being saved or retrieved has been blocked. (os error 222)\n");
  // The entries of a multi-string value are joined by a line feed, with none after the last.
  EXPECT_EQ(commands_.winreg_get("Software\\New", "multi"), "a\nb");

  // A key that cannot be opened fails the call itself.
  EXPECT_EQ(commands_.winreg_get("Software\\Missing", "v"), std::unexpected(kNotFound));
  // A leading backslash makes the key path invalid, and then even set fails the call instead of
  // replying with a text.
  EXPECT_EQ(commands_.winreg_set("\\Bad", "v", "x"),
            std::unexpected(std::string("The specified path is invalid. (os error 161)")));
}

TEST_F(SystemCommandsTest, ConfigurationFileKeepsItsTexts) {
  const std::filesystem::path folder = dir_ / "config" / "com.quelto.dev";
  // Writing does not create the missing folder. That is why the test makes it itself before the
  // first write that succeeds.
  EXPECT_EQ(commands_.write_config("x", handle_),
            std::unexpected(std::string("couldn't create config because: No such file or directory (os error 2)")));
  EXPECT_EQ(commands_.read_config(handle_),
            std::unexpected(std::string("couldn't read file because: No such file or directory (os error 2)")));

  std::filesystem::create_directories(folder);
  // Keeps just the permission bits. A file that cannot be examined gives 0, which never equals the
  // expected 0600.
  const auto mode = [&] {
    struct stat info {};
    return ::stat((folder / "com.quelto.dev.cfg").c_str(), &info) == 0 ? info.st_mode & 0777 : 0u;
  };
  ASSERT_TRUE(commands_.write_config("first, longer content", handle_));
  EXPECT_EQ(mode(), 0600u) << "the page's settings are the user's alone";
  // Loosens the mode by hand, so the check after the next write proves that an existing file is
  // tightened too, not just a new one.
  std::filesystem::permissions(folder / "com.quelto.dev.cfg", std::filesystem::perms(0644));
  // The first content has 21 bytes and this one 10, so a write that did not cut the file would
  // leave an old tail behind. The accented letter takes two bytes and must come back unchanged.
  ASSERT_TRUE(commands_.write_config("{\"a\":\"\xC3\xA9\"}", handle_));  // replaces, never appends
  EXPECT_EQ(testing::read_file(folder / "com.quelto.dev.cfg"), "{\"a\":\"\xC3\xA9\"}");
  EXPECT_EQ(mode(), 0600u) << "a file left readable by others is made private";
  EXPECT_EQ(commands_.read_config(handle_), "{\"a\":\"\xC3\xA9\"}");

  // The byte FF cannot occur in UTF-8, so the read has to fail instead of returning damaged text.
  testing::write_file(folder / "com.quelto.dev.cfg", "\xFF\xFE");
  EXPECT_EQ(commands_.read_config(handle_),
            std::unexpected(std::string("couldn't read file because: stream did not contain valid UTF-8")));

  // Without a roaming folder there is no path to build, and both commands give the same fixed
  // text.
  fake_.folders.roaming.reset();
  EXPECT_EQ(commands_.write_config("x", handle_), std::unexpected(std::string("cannot resolve config directory")));
  EXPECT_EQ(commands_.read_config(handle_), std::unexpected(std::string("cannot resolve config directory")));
}

TEST_F(SystemCommandsTest, PowerActionsAreMatchedExactly) {
  // Nine words are sent and all succeed, but just the first four reach the power fake. A capital
  // letter, a trailing space, an empty text or an unknown word is accepted and does nothing.
  for (const char* action : {"sleep", "restart", "shutdown", "hibernate", "Sleep", "SHUTDOWN", "sleep ", "", "reboot"})
    EXPECT_TRUE(commands_.power_windows(action)) << action;
  using platform::PowerAction;
  EXPECT_EQ(fake_.power.performed, (std::vector<PowerAction>{PowerAction::Sleep, PowerAction::Restart,
                                                             PowerAction::Shutdown, PowerAction::Hibernate}));
  // From here the fake refuses, so a word that is matched now fails the call.
  fake_.power.fail = true;
  EXPECT_EQ(commands_.power_windows("sleep"), std::unexpected(std::string("failed to execute process")));
  EXPECT_TRUE(commands_.power_windows("Sleep"));  // nothing to start, nothing to fail
}

TEST(FormUrlencode, EncodesEveryByteButTheUnreservedOnes) {
  struct Case {
    std::string query, encoded;
  };
  // A space becomes a plus, so a real plus must become %2B to stay distinct. Encoding goes byte by
  // byte: the accented letter in UTF-8 is C3 A9 and gives %C3%A9. The star stays as it is, while
  // the tilde is escaped.
  const Case cases[] = {
      {"a b&c", "a+b%26c"},
      {"AZaz09*-._", "AZaz09*-._"},
      {"~!'()", "%7E%21%27%28%29"},
      {"100% + 1 = ?", "100%25+%2B+1+%3D+%3F"},
      {"caf\xC3\xA9", "caf%C3%A9"},
      {"a/b?c#d", "a%2Fb%3Fc%23d"},
      {"\n\t", "%0A%09"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(form_urlencode(c.query), c.encoded) << c.query;
}

TEST_F(SystemCommandsTest, WebSearchOpensTheSearchPageOfTheConfiguredEngine) {
  std::vector<platform::OpenFailure> heard;
  const auto listening = platform::open_failures().listen([&](const platform::OpenFailure& f) { heard.push_back(f); });
  ASSERT_TRUE(commands_.search_google("a b&c"));
  search_address_ = "https://other.example/";
  ASSERT_TRUE(commands_.search_google("it's"));
  // The second base address ends in a slash and the first does not, yet both give a single slash
  // before search. The ampersand becomes %26, or it would start another query parameter.
  EXPECT_EQ(fake_.opener.opened(), (std::vector<std::string>{"https://search.example/search?q=a+b%26c",
                                                             "https://other.example/search?q=it%27s"}));
  fake_.opener.refuse_opened("no method available for opening it");
  ASSERT_EQ(heard.size(), 2u);
  // The second failure belongs to the second search and is marked as an address, where the file
  // command reports a file.
  EXPECT_EQ(heard[1], (platform::OpenFailure{platform::OpenedThing::Address, "https://other.example/search?q=it%27s",
                                             "no method available for opening it"}));
  fake_.opener.make_missing();
  EXPECT_EQ(commands_.search_google("x"), std::unexpected(std::string("failed to execute process")));
}

TEST_F(SystemCommandsTest, EditorGetsTheFolderAsOneArgument) {
  ASSERT_TRUE(commands_.open_project_on_vscode("/home/u/my projects & notes"));
  // Spaces and an ampersand would split or end a shell command; the single entry shows that the
  // path was passed whole.
  EXPECT_EQ(fake_.opener.edited(), std::vector<std::string>{"/home/u/my projects & notes"});
  fake_.opener.make_missing();
  EXPECT_EQ(commands_.open_project_on_vscode("/x"), std::unexpected(std::string("failed to execute process")));
}

TEST_F(SystemCommandsTest, TheProgramsOwnPath) {
  EXPECT_EQ(commands_.get_this_binary(), "/opt/quelto/quelto");
  fake_.executable = std::unexpected(common::IoError::from_errno(2));
  EXPECT_EQ(commands_.get_this_binary(), std::unexpected(std::string("No such file or directory (os error 2)")));
  // This asks the real platform function, not the fake, and compares it with the link the Linux
  // kernel keeps for the running program.
  const auto running = platform::current_executable_path();
  ASSERT_TRUE(running);
  EXPECT_EQ(*running, std::filesystem::canonical("/proc/self/exe").string());
}

TEST(ConfigFilePath, NamedAfterTheIdentifierUnderTheRoamingFolder) {
  platform::FakeKnownFolders folders;
  folders.roaming = "/home/u/.config";
  EXPECT_EQ(config_file_path(folders, "com.quelto.dev"), "/home/u/.config/com.quelto.dev/com.quelto.dev.cfg");
}

// The page's launch-at-sign-in switch, through the dispatcher as the page
// calls it.
TEST(SystemCommandsDispatch, LaunchAtSignInRoundTrip) {
  testing::TempDir dir;
  FakePlatform fake;
  CommandBodies bodies = stand_in_bodies();
  register_system_commands(bodies, fake.view());
  app::AppState state(std::move(*db::Connection::open((dir / "store.sqlite").string())), app::build_calculator());
  app::TaskPool pool(1);
  CommandDispatcher dispatcher(bodies, state, pool);
  Handle handle;
  const auto call = [&](const std::string& name, const std::string& args) {
    std::promise<Reply> promise;
    dispatcher.dispatch_command({name, *json::parse(args), &handle,
                                 Responder([&](Reply r) { promise.set_value(std::move(r)); })});
    // Waits for the responder, then turns the reply into text; a successful string therefore keeps
    // its JSON quotes.
    const Reply r = promise.get_future().get();
    return r ? json::write_compact(*r) : "error " + r.error();
  };
  // The doubled backslashes are JSON escapes, so after parsing the path equals kRun.
  const std::string run_key = R"("subKey":"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run")";

  EXPECT_EQ(call("get_this_binary", "{}"), R"("/opt/quelto/quelto")");
  // For set and delete the name of the value travels as setKey. For get it travels as value, a
  // field that in set holds the text to store.
  EXPECT_EQ(call("winreg_set", "{" + run_key + R"(,"setKey":"quelto","value":"/opt/quelto/quelto"})"),
            R"("success")");
  EXPECT_EQ(call("winreg_get", "{" + run_key + R"(,"value":"quelto"})"), R"("/opt/quelto/quelto")");
  EXPECT_EQ(call("winreg_delete", "{" + run_key + R"(,"setKey":"quelto"})"), R"("success")");
  EXPECT_NE(call("winreg_get", "{" + run_key + R"(,"value":"quelto"})").find("The system cannot find the file specified."),
            std::string::npos);
  // The key itself is missing here, so the call fails and the reply starts with "error "; the line
  // above found the key but no value and still succeeded.
  EXPECT_EQ(call("winreg_get", R"({"subKey":"Nope","value":"quelto"})"), "error " + kNotFound);
}

}  // namespace
}  // namespace quelto::commands
