/*
 * Checks the shell settings built into the program: its names, window and tray menu, the updater
 * address taken from the environment, and the rule for version text. The two configuration tests
 * read the same environment variable, so each sets or clears it before it builds a configuration.
 */
#include <gtest/gtest.h>

#include <cstdlib>

#include "src/app/settings.h"
#include "src/app/shell_config.h"
#include "src/app_info.h"

namespace quelto::app {
namespace {

TEST(ShellConfig, CompiledInValues) {
  unsetenv(settings::kUpdateServiceUrl);
  auto config = compiled_in_shell_config();
  ASSERT_TRUE(config) << config.error();
  EXPECT_EQ(config->product_name, "quelto");
  EXPECT_EQ(config->version, "0.0.28");
  EXPECT_EQ(config->identifier, "com.quelto.dev");
  EXPECT_EQ(config->window.label, "main");
  EXPECT_EQ(config->window.url, "index.html");
  EXPECT_EQ(config->window.title, "Quelto");
  EXPECT_EQ(config->window.width, 645);
  EXPECT_EQ(config->window.height, 480);
  ASSERT_EQ(config->tray_menu.size(), 2u);
  EXPECT_EQ(config->tray_menu[0].id, "toggle");
  EXPECT_EQ(config->tray_menu[0].title, "Hide");
  EXPECT_EQ(config->tray_menu[1].id, "quit");
  EXPECT_EQ(config->tray_menu[1].title, "Quit");
  EXPECT_TRUE(config->updater.endpoints.empty());  // no update service set
  EXPECT_EQ(release_name(), "app@0.0.28");
}

TEST(ShellConfig, UpdaterEndpointFromTheSetting) {
  setenv(settings::kUpdateServiceUrl, "https://updates.example/", 1);
  auto config = compiled_in_shell_config();
  ASSERT_TRUE(config);
  // The closing slash of the setting is not doubled: the base ends in "/" and the endpoint has a
  // single one before "api".
  EXPECT_EQ(config->updater.endpoints, std::vector<std::string>{"https://updates.example/api/quelto_check_update"});
  setenv(settings::kUpdateServiceUrl, "://not a url", 1);
  EXPECT_FALSE(compiled_in_shell_config());
  // The environment belongs to the whole process, so the malformed address would make
  // configurations built by later tests fail.
  unsetenv(settings::kUpdateServiceUrl);
}

TEST(ShellConfig, SemanticVersions) {
  for (const char* good : {"0.0.28", "1.2.3", "10.20.30", "1.0.0-alpha.1", "1.0.0+build.5", "1.0.0-rc-1+x"})
    EXPECT_TRUE(is_semantic_version(good)) << good;
  for (const char* bad : {"", "1", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1..3", "1.2.3-", "1.2.3+", "v1.2.3"})
    EXPECT_FALSE(is_semantic_version(bad)) << bad;
}

}  // namespace
}  // namespace quelto::app
