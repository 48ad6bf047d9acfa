// A window host for tests: a window that is shown or hidden, a tray title,
// and a record of every call and event; `works` false makes each step
// report failure, `blind` makes the window unable to tell its visibility.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "src/app/shell.h"
#include "src/shell/window_host.h"

namespace quelto::shell {

class FakeWindow final : public WindowHost, public app::AppHandle {
 public:
  std::expected<bool, std::string> is_visible() override {
    if (blind) return std::unexpected(std::string("no answer"));
    return visible;
  }
  bool show() override {
    visible = true;
    calls.push_back("show");
    return works;
  }
  bool hide() override {
    visible = false;
    calls.push_back("hide");
    return works;
  }
  bool focus() override {
    calls.push_back("focus");
    return works;
  }
  bool set_toggle_title(std::string_view t) override {
    title = t;
    calls.push_back("title " + title);
    return works;
  }
  std::expected<void, std::string> emit(std::string_view event, const nlohmann::ordered_json& payload) override {
    events.push_back(std::string(event) + " " + payload.dump());
    return {};
  }
  void exit_now(int code) override { exit_code = code; }
  std::string_view identifier() const override { return "com.quelto.dev"; }

  bool visible = true;
  bool blind = false;
  bool works = true;
  std::string title = "Hide";
  std::vector<std::string> calls;
  std::vector<std::string> events;
  std::optional<int> exit_code;
};

}  // namespace quelto::shell
