/*
 * Tests who may call which plugin command and what the calls answer. The first two tests ask the
 * access check directly, with the application's real grants; the others send commands through a
 * whole app, where the same check stands before the plugins. A refusal there shows as an answer
 * that is not resolved, with the reason as its value. Each of these tests builds its own app, so
 * window state, preset dialogs and the restart count do not carry over.
 */
#include <gtest/gtest.h>

#include <set>

#include "plugins_fixture.hpp"
#include "shell/plugins/access_grants.hpp"

namespace zelvoft::test {
namespace {

using plugins::application_grants;
using plugins::check_access;

TEST(PluginGrants, AllowExactlyTheGrantedNamesAndOnlyToTheMainWindow) {
    const auto& grants = application_grants();
    // The count guards the grants that the table below does not list: one more or one fewer fails
    // here, so a deliberate change of the grants has to change this number too.
    EXPECT_EQ(grants.allowed.size(), 145u);
    EXPECT_TRUE(grants.denied.empty());

    struct Case {
        const char* command;
        const char* window;
        bool allowed;
    };
    // Several refusals are near misses of a granted entry: maximize beside toggle_maximize, Close
    // beside close, and the window mainx beside main. They hold the match to whole names with
    // their case, so a prefix match would fail here.
    const Case cases[] = {
        {"plugin:app|name", "main", true},
        {"plugin:log|log", "main", true},
        {"plugin:window|toggle_maximize", "main", true},
        {"plugin:window|minimize", "main", true},
        {"plugin:window|close", "main", true},
        {"plugin:window|set_always_on_top", "main", true},
        {"plugin:window|start_dragging", "main", true},
        {"plugin:haptics|vibrate", "main", true},
        {"plugin:window|maximize", "main", false},
        {"plugin:window|show", "main", false},
        {"plugin:window|Close", "main", false},
        {"plugin:notification|notify", "main", false},
        {"plugin:shell|execute", "main", false},
        {"plugin:process|exit", "main", false},
        {"plugin:fs|scope-app-index", "main", true},
        {"plugin:app|name", "waiting_window", false},
        {"plugin:log|log", "waiting_window", false},
        {"plugin:app|name", "mainx", false},
    };
    for (const auto& c : cases) {
        const auto outcome = check_access(grants, c.command, c.window);
        EXPECT_EQ(outcome.ok(), c.allowed) << c.command << " from " << c.window;
        if (!c.allowed) {
            // The text names the command but not the window that asked.
            EXPECT_EQ(outcome.error(), std::string("Command ") + c.command + " not allowed by ACL");
        }
    }
}

TEST(PluginGrants, FileSystemCallsCarryTheirCommandScopeAndTheGlobalScope) {
    const auto write = check_access(application_grants(), "plugin:fs|write_text_file", "main");
    ASSERT_TRUE(write.ok());
    // The sum is written in two parts, 1 entry for the command's scope and 22 for the global one,
    // 23 in all. The command's own entry is expected first.
    EXPECT_EQ(write.value().allow.size(), 1u + 22u);
    EXPECT_EQ(write.value().allow.front(), Json({{"path", "$APPDATA/**"}}));
    const auto opener = check_access(application_grants(), "plugin:opener|open_url", "main");
    ASSERT_TRUE(opener.ok());
    EXPECT_EQ(opener.value().allow.size(), 4u);
}

TEST(PluginCalls, AnswerThroughTheShellWithThePartsTexts) {
    PluginsFixture app;
    EXPECT_EQ(app.invoke("plugin:app|name").value, "Zelvoft");
    EXPECT_EQ(app.invoke("plugin:app|version").value, "26.8.21-1147");

    // The same command was answered just above, so here the calling window alone causes the
    // refusal.
    const auto splash = app.invoke_from("waiting_window", "plugin:app|name");
    EXPECT_FALSE(splash.resolved);
    EXPECT_EQ(splash.value, "Command plugin:app|name not allowed by ACL");

    // The grants allow this command, as the table above shows, so it passes the access check and
    // fails later, for want of the plugin. The different text tells the two apart.
    const auto haptics = app.invoke("plugin:haptics|vibrate", Json{{"duration", 10}});
    EXPECT_FALSE(haptics.resolved);
    EXPECT_EQ(haptics.value, "plugin haptics not found");

    // A third kind of refusal: the text is neither the access check's nor the one for a plugin
    // that is not found.
    const auto unused = app.invoke("plugin:menu|new");
    EXPECT_FALSE(unused.resolved);
    EXPECT_EQ(unused.value, "plugin:menu|new is not supported by this shell");

    // Application commands pass from any window.
    EXPECT_TRUE(app.invoke_from("waiting_window", "get_platform").resolved);
}

TEST(PluginCalls, WindowCommandsActOnTheNamedWindow) {
    PluginsFixture app;
    EXPECT_TRUE(app.invoke("plugin:window|set_always_on_top", Json{{"label", "main"}, {"value", true}}).resolved);
    // Reads the state back through a second command, which shows that the first one changed the
    // window and did not merely succeed.
    EXPECT_EQ(app.invoke("plugin:window|is_always_on_top", Json{{"label", "main"}}).value, true);
    EXPECT_TRUE(app.invoke("plugin:window|minimize", Json{{"label", "main"}}).resolved);
    // No label is given here, yet the next line finds "main" maximized, so the call acted on that
    // window.
    EXPECT_TRUE(app.invoke("plugin:window|internal_toggle_maximize").resolved);
    EXPECT_EQ(app.invoke("plugin:window|is_maximized", Json{{"label", "main"}}).value, true);
    // An unknown label has to give an error text; it must not fall back to the calling window and
    // close that.
    EXPECT_EQ(app.invoke("plugin:window|close", Json{{"label", "nowhere"}}).value, "window not found");
    const auto operations = app.windows().operations();
    // Looks for the entry anywhere in the record, so operations noted by the other calls do not
    // matter.
    EXPECT_NE(std::find(operations.begin(), operations.end(), "minimize main"), operations.end());
}

TEST(PluginCalls, SmallPluginsAnswerAsThePagesExpect) {
    PluginsFixture app;
    EXPECT_EQ(app.invoke("plugin:os|os_type").value, "windows");
    EXPECT_TRUE(app.invoke("plugin:event|listen", Json{{"event", "transport_data"}}).value.is_number());
    EXPECT_TRUE(app.invoke("plugin:event|unlisten", Json{{"event", "transport_data"}, {"eventId", 1}}).resolved);

    EXPECT_TRUE(app.invoke("plugin:clipboard-manager|write_text", Json{{"text", "AT+VER?"}}).resolved);
    // Reads the host's clipboard object directly, so the check does not rest on a second plugin
    // command.
    EXPECT_EQ(app.host->remembering_clipboard()->text(), "AT+VER?");

    const auto refused = app.invoke("plugin:opener|open_url", Json{{"url", "file:///etc/passwd"}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, "Not allowed to open url file:///etc/passwd");

    // A preset answer serves one dialog only: the first question gets true, the second finds
    // nothing preset and gets false.
    app.host->scripted_dialogs()->preset("ask", true);
    EXPECT_EQ(app.invoke("plugin:dialog|ask", Json{{"message", "Restart?"}, {"kind", "info"}}).value, true);
    EXPECT_EQ(app.invoke("plugin:dialog|ask", Json{{"message", "Restart?"}}).value, false);

    // The fixture replaces the restart with a counter, so the process lives on to check it. The
    // call is expected not to resolve even though the restart was asked for once.
    EXPECT_TRUE(app.invoke("plugin:process|restart").resolved == false);
    EXPECT_EQ(app.restarts.load(), 1);

    const auto config = app.invoke("plugin:path|resolve_directory", Json{{"directory", 13}});
    EXPECT_EQ(config.value, (app.home() / "config" / "com.quorvenda.zelvoft.windows").string());
    // The ".." takes back "b": /a/b/../c.json becomes /a/c.json.
    EXPECT_EQ(app.invoke("plugin:path|join", Json{{"paths", {"/a", "b", "../c.json"}}}).value, "/a/c.json");
}

}  // namespace
}  // namespace zelvoft::test
