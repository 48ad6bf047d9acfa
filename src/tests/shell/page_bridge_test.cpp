// The bridge's own rules: which addresses the page may reach, and the
// shortcut names handed to the X11 shortcut library.
#include "src/shell/page_bridge.h"

#include <gtest/gtest.h>

namespace quelto::shell {
namespace {

TEST(PageHttpScope, OnlyAddressesUnderAPatternPass) {
  const std::vector<std::string> scope = {"https://maker.example/api/*", "https://suggest.example/complete/*",
                                          "http://127.0.0.1:8787/*"};
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://maker.example/api/new_user", true},
      {"https://suggest.example/complete/search?q=a&hl=en", true},
      {"http://127.0.0.1:8787/anything/at/all", true},
      {"https://maker.example/apiary", false},
      {"https://maker.example/api/../admin", false},
      {"https://maker.example/api/%2e%2e/admin", false},
      {"https://maker.example.evil.test/api/x", false},
      {"https://maker.example@evil.test/api/x", false},
      {"http://maker.example/api/x", false},
      {"http://127.0.0.1:8788/x", false},
      {"file:///etc/passwd", false},
      {"not a url", false},
  };
  for (const Case& c : cases) EXPECT_EQ(in_http_scope(c.url, scope), c.allowed) << c.url;
  EXPECT_FALSE(in_http_scope("https://maker.example/api/x", {}));
}

TEST(X11Accelerator, PageNamesBecomeKeybinderNames) {
  EXPECT_EQ(x11_accelerator("Alt+Space"), "<Alt>space");
  EXPECT_EQ(x11_accelerator("CommandOrControl+Shift+K"), "<Ctrl><Shift>k");
  EXPECT_EQ(x11_accelerator("Super+F1"), "<Super>F1");
  EXPECT_EQ(x11_accelerator("Alt+A"), "<Alt>a");
}

}  // namespace
}  // namespace quelto::shell
