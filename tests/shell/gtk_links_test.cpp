// Links in a real web view on a virtual display, clicked with real GTK button events: the
// ones the user sends elsewhere reach the desktop's launcher (a stand-in "gio" on PATH that
// writes down what it was asked to open), the web view itself never leaves its page.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <thread>

#include "shell/gtk/main_loop_queue.hpp"
#include "shell/gtk/web_view_factory.hpp"
#include "support/app_fixture.hpp"
#include "support/log_capture.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace zelvoft {
namespace {

using namespace std::chrono_literals;

constexpr const char* kPage = R"(<!doctype html>
<body style="margin:0">
  <a href="https://example.com/blank" target="_blank" style="position:fixed;left:0;top:0;width:200px;height:40px">blank</a>
  <a href="https://example.com/plain" style="position:fixed;left:0;top:60px;width:200px;height:40px">plain</a>
  <a href="mailto:team@example.com" style="position:fixed;left:0;top:120px;width:200px;height:40px">mail</a>
</body>)";
constexpr const char* kOwnPage = "zelvoft://localhost/index.html";

// Xvfb on a free display of its own choice, for the whole suite.
pid_t xvfb_pid = -1;

std::string start_xvfb() {
    int fds[2];
    if (::pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const char* argv[] = {"Xvfb", "-displayfd", "3", "-screen", "0", "640x480x24", "-nolisten", "tcp", nullptr};
    const bool started =
        posix_spawnp(&xvfb_pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string number;
    for (char c = 0; started && ::read(fds[0], &c, 1) == 1 && c != '\n';) number.push_back(c);
    ::close(fds[0]);
    return number.empty() ? std::string() : ":" + number;
}

// Runs the main loop until the test holds, at most for the limit.
template <class Test>
bool spin_until(Test done, std::chrono::milliseconds limit = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

class GtkLinks : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto display = start_xvfb();
        if (display.empty()) return;
        ::setenv("DISPLAY", display.c_str(), 1);
        gtk_ready = gtk_init_check(nullptr, nullptr);
    }
    static void TearDownTestSuite() {
        if (xvfb_pid > 0) {
            ::kill(xvfb_pid, SIGTERM);
            ::waitpid(xvfb_pid, nullptr, 0);
        }
    }

    void SetUp() override {
        if (!gtk_ready) GTEST_SKIP() << "no virtual display (Xvfb)";
        // The launcher that the opener starts first, found on PATH before the desktop's own.
        const auto gio = launchers_.path() / "gio";
        std::ofstream(gio) << "#!/bin/sh\nshift\nprintf '%s\\n' \"$1\" >> '" << opened_file().string() << "'\n";
        std::filesystem::permissions(gio, std::filesystem::perms::owner_all);
        ::setenv("PATH", (launchers_.path().string() + ":" + std::getenv("PATH")).c_str(), 1);

        context_ = webkit_web_context_new();
        WindowDefinition definition;
        definition.label = "main";
        definition.page = "index.html";
        view_ = make_web_view(context_, definition, app_.shell(), std::make_shared<MainLoopQueue>());
        window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window_), 400, 300);
        gtk_container_add(GTK_CONTAINER(window_), view_);
        gtk_widget_show_all(window_);
        // Waits for the load to finish, not merely for "not loading": on a busy machine the load
        // has not begun yet right after it is asked for.
        g_signal_connect(view_, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer finished) {
                             if (event == WEBKIT_LOAD_FINISHED) *static_cast<bool*>(finished) = true;
                         }),
                         &page_loaded_);
        // A fresh web context's first load now and then never reports its end on Xvfb; the page
        // is asked for once more then, so the test is about links rather than about that.
        bool loaded = false;
        for (int attempt = 0; attempt < 2 && !loaded; ++attempt) {
            webkit_web_view_load_html(WEBKIT_WEB_VIEW(view_), kPage, kOwnPage);
            loaded = spin_until([this] { return page_loaded_; }, 10s);
        }
        ASSERT_TRUE(loaded);
    }

    void TearDown() override {
        if (window_) gtk_widget_destroy(window_);
        if (context_) g_object_unref(context_);
    }

    // A press and release of the left button at the point, with the modifiers held.
    void click(int x, int y, GdkModifierType modifiers) {
        GdkWindow* target = gtk_widget_get_window(view_);
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(gdk_window_get_display(target)));
        for (const auto type : {GDK_BUTTON_PRESS, GDK_BUTTON_RELEASE}) {
            GdkEvent* event = gdk_event_new(type);
            event->button.window = GDK_WINDOW(g_object_ref(target));
            event->button.send_event = TRUE;
            event->button.time = GDK_CURRENT_TIME;
            event->button.x = x;
            event->button.y = y;
            event->button.state = modifiers | (type == GDK_BUTTON_RELEASE ? GDK_BUTTON1_MASK : 0);
            event->button.button = 1;
            gdk_event_set_device(event, pointer);
            gtk_main_do_event(event);
            gdk_event_free(event);
        }
    }

    std::filesystem::path opened_file() const { return launchers_.path() / "opened"; }
    // In any order: each address is opened on a worker thread of its own.
    std::set<std::string> opened() const {
        std::ifstream file(opened_file());
        std::set<std::string> lines;
        for (std::string line; std::getline(file, line);) lines.insert(line);
        return lines;
    }

    static inline bool gtk_ready = false;
    test::TempFolder launchers_;
    test::AppFixture app_;
    WebKitWebContext* context_ = nullptr;
    GtkWidget* view_ = nullptr;
    GtkWidget* window_ = nullptr;
    bool page_loaded_ = false;
};

TEST_F(GtkLinks, LinksTheUserSendsElsewhereOpenWithTheLauncherAndThePageStays) {
    click(20, 20, GdkModifierType(0));  // target _blank
    click(20, 80, GDK_CONTROL_MASK);    // Ctrl on a link
    click(20, 140, GDK_SHIFT_MASK);     // Shift on a mail address
    EXPECT_TRUE(spin_until([this] { return opened().size() == 3; }));
    EXPECT_EQ(opened(), (std::set<std::string>{"https://example.com/blank", "https://example.com/plain",
                                               "mailto:team@example.com"}));
    EXPECT_STREQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_)), kOwnPage);
}

TEST_F(GtkLinks, APlainClickOnALinkToElsewhereOpensNothingAndThePageStays) {
    test::LogCapture log;
    click(20, 80, GdkModifierType(0));
    EXPECT_TRUE(spin_until([&log] { return log.has_line_ending("Blocked navigation to https://example.com/plain"); }));
    EXPECT_TRUE(opened().empty());
    EXPECT_STREQ(webkit_web_view_get_uri(WEBKIT_WEB_VIEW(view_)), kOwnPage);
}

}  // namespace
}  // namespace zelvoft
