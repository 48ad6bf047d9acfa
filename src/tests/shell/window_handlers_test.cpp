// The tray, the window commands, the shortcut's event and the later-start
// notice against a fake window host: the tray decides by the window's real
// visibility, never by its own title; the shortcut tells whether the window
// was shown by the order of its focus changes, never by their timing; and
// only the tray and a later start give the window the focus.
#include "src/shell/window_handlers.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "common/json/reader.h"
#include "common/testing/temp_dir.h"
#include "src/app/app_state.h"
#include "src/app/calculator_seat.h"
#include "src/app/shell.h"
#include "src/app/task_pool.h"
#include "src/commands/dispatch.h"
#include "src/db/connection.h"
#include "src/tests/shell/fake_window_host.h"

namespace quelto::shell {
namespace {

using Calls = std::vector<std::string>;

TEST(TrayToggle, DecidesByTheWindowNotByTheTitle) {
  struct Case {
    const char* name;
    bool visible;
    const char* title;
    Calls expected;
  };
  const Case cases[] = {
      // The page hid the window on focus loss; the title still says "Hide".
      {"hidden by the page", false, "Hide", {"show", "focus", "title Hide"}},
      // Alt+Space showed the window; the title still says "Show".
      {"shown by the shortcut", true, "Show", {"hide", "title Show"}},
      {"in step, shown", true, "Hide", {"hide", "title Show"}},
      {"in step, hidden", false, "Show", {"show", "focus", "title Hide"}},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    window.title = c.title;
    ASSERT_TRUE(on_tray_item(window, "toggle")) << c.name;
    EXPECT_EQ(window.calls, c.expected) << c.name;
    EXPECT_EQ(window.visible, !c.visible) << c.name;
  }
}

TEST(TrayToggle, FailuresOfTheStepsAreDroppedButABlindWindowFailsTheHandler) {
  FakeWindow failing;
  failing.visible = false;
  failing.works = false;
  EXPECT_TRUE(on_tray_item(failing, "toggle"));
  EXPECT_EQ(failing.calls, (Calls{"show", "focus", "title Hide"}));

  FakeWindow blind;
  blind.blind = true;
  EXPECT_EQ(on_tray_item(blind, "toggle"), std::unexpected(std::string("no answer")));
  EXPECT_TRUE(blind.calls.empty());
}

TEST(TrayMenu, QuitEndsWithZeroAndOtherIdsDoNothing) {
  FakeWindow window;
  EXPECT_TRUE(on_tray_item(window, "quit"));
  EXPECT_EQ(window.exit_code, 0);
  EXPECT_TRUE(window.calls.empty());

  FakeWindow other;
  for (const char* id : {"", "Toggle", "hide", "show"}) EXPECT_TRUE(on_tray_item(other, id)) << id;
  EXPECT_TRUE(other.calls.empty());
  EXPECT_FALSE(other.exit_code);
}

// Through the dispatcher, as the page would call them: they retitle and
// never focus.
TEST(WindowCommands, RetitleTheTrayAndNeverFocus) {
  testing::TempDir dir;
  app::AppState state{std::move(*db::Connection::open((dir / "store.sqlite").string())), app::build_calculator()};
  app::TaskPool pool{1};
  commands::CommandBodies bodies = commands::stand_in_bodies();
  register_window_commands(bodies);
  commands::CommandDispatcher dispatcher(bodies, state, pool);
  const auto run = [&](std::string name, app::AppHandle& handle) {
    std::optional<commands::Reply> reply;  // window commands are sync: settled before dispatch returns
    dispatcher.dispatch_command(
        {std::move(name), *json::parse("{}"), &handle, commands::Responder([&](commands::Reply r) { reply = r; })});
    return reply;
  };

  FakeWindow window;
  EXPECT_EQ(run("hide_window", window), commands::Reply(nullptr));
  EXPECT_EQ(window.calls, (Calls{"hide", "title Show"}));
  window.calls.clear();
  EXPECT_EQ(run("show_window", window), commands::Reply(nullptr));
  EXPECT_EQ(window.calls, (Calls{"show", "title Hide"}));

  window.works = false;  // failures are dropped: the reply is still null
  EXPECT_EQ(run("hide_window", window), commands::Reply(nullptr));

  struct NoWindow final : app::AppHandle {
    std::string_view identifier() const override { return "com.quelto.dev"; }
  } headless;
  EXPECT_EQ(run("show_window", headless), commands::Reply(std::unexpected(std::string("the window main does not exist"))));
}

// The shortcut tells the page whether the window was shown when its key
// went down, judged by the order of the window's focus changes before it.
// Each case: the window's visibility as the events arrive, the focus
// changes in their order, and the verdict each press in turn sends.
TEST(Shortcut, SaysWhetherTheWindowWasShownWhenItsKeyWentDown) {
  struct Step {
    enum { focus_in, lost, lost_to_grab, hidden, shown, press } what;
  };
  struct Case {
    const char* name;
    bool visible;
    std::vector<Step> steps;
    Calls expected;
  };
  const auto event = [](const char* shown) {
    return std::string(R"(shortcut {"accelerator":"Alt+Space","shown":)") + shown + "}";
  };
  using S = Step;
  const Case cases[] = {
      {"shown", true, {{S::press}}, {event("true")}},
      {"hidden", false, {{S::press}}, {event("false")}},
      // The key's grab took the focus, and the page hid the window on that
      // loss before the shortcut arrived.
      {"hidden after the grab took the focus", true, {{S::lost_to_grab}, {S::hidden}, {S::press}}, {event("true")}},
      // The page has not got to the loss yet.
      {"still shown after the grab took the focus", true, {{S::lost_to_grab}, {S::press}}, {event("true")}},
      // A click elsewhere: a focus loss of no grab, and the page hid it.
      {"hidden after a click elsewhere", true, {{S::lost}, {S::hidden}, {S::press}}, {event("false")}},
      // A grab took the focus while the window was hidden already.
      {"hidden before the grab", false, {{S::lost_to_grab}, {S::press}}, {event("false")}},
      // Another grab (the window manager's own keys) ended and gave the
      // focus back, or moved it on.
      {"focus back after a grab", true, {{S::lost_to_grab}, {S::focus_in}, {S::hidden}, {S::press}}, {event("false")}},
      {"focus moved on in a grab", true, {{S::lost_to_grab}, {S::lost}, {S::hidden}, {S::press}}, {event("false")}},
      // One grab's loss answers its own press, never a later one.
      {"two presses after one grab", true, {{S::lost_to_grab}, {S::hidden}, {S::press}, {S::press}},
       {event("true"), event("false")}},
      {"shown again, then grabbed", false, {{S::shown}, {S::lost_to_grab}, {S::hidden}, {S::press}}, {event("true")}},
  };
  for (const Case& c : cases) {
    FakeWindow window;
    window.visible = c.visible;
    WindowAtShortcut at_shortcut;
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::focus_in: at_shortcut.focus_in(); break;
        case Step::lost: at_shortcut.focus_out(/*to_grab=*/false, window.visible); break;
        case Step::lost_to_grab: at_shortcut.focus_out(/*to_grab=*/true, window.visible); break;
        case Step::hidden: window.visible = false; break;
        case Step::shown: window.visible = true; break;
        case Step::press: ASSERT_TRUE(on_shortcut(window, at_shortcut, "Alt+Space")) << c.name; break;
      }
    }
    EXPECT_EQ(window.events, c.expected) << c.name;
    EXPECT_TRUE(window.calls.empty()) << c.name << ": the page decides what to do";
  }
}

// A window that cannot tell its visibility leaves the page to ask it,
// unless a grab's focus loss already settles it.
TEST(Shortcut, LeavesTheVerdictOutWhenTheWindowCannotTell) {
  FakeWindow window;
  window.blind = true;
  WindowAtShortcut at_shortcut;
  ASSERT_TRUE(on_shortcut(window, at_shortcut, "Alt+Space"));
  at_shortcut.focus_out(/*to_grab=*/true, /*visible=*/true);
  ASSERT_TRUE(on_shortcut(window, at_shortcut, "Alt+Space"));
  EXPECT_EQ(window.events, (Calls{R"(shortcut {"accelerator":"Alt+Space"})",
                                  R"(shortcut {"accelerator":"Alt+Space","shown":true})"}));
}

// Starting the program again is the user's way back to a hidden window: the
// running copy shows and focuses it, whatever the failures of those steps,
// and still hands the page the later copy's command line.
TEST(SecondInstance, PrintsTheEscapedLineShowsAndFocusesTheWindowThenTellsThePage) {
  for (const bool works : {true, false}) {
    FakeWindow window;
    window.visible = false;
    window.title = "Show";
    window.works = works;
    std::ostringstream out;
    const app::SecondInstance later{{"/usr/bin/quelto", "say \"hi\"", "back\\slash"}, "/home/u/w"};
    ASSERT_TRUE(on_second_instance(window, out, later));
    EXPECT_EQ(out.str(), R"(quelto, ["/usr/bin/quelto", "say \"hi\"", "back\\slash"], /home/u/w)" "\n");
    EXPECT_EQ(window.calls, (Calls{"show", "focus", "title Hide"})) << works;
    EXPECT_EQ(window.events,
              (Calls{R"(single-instance {"args":["/usr/bin/quelto","say \"hi\"","back\\slash"],"cwd":"/home/u/w"})"}));
  }
}

}  // namespace
}  // namespace quelto::shell
