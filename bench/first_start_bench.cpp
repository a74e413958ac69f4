// Where the time from the program's start to its main window goes, on a virtual X display with
// software rendering (no GPU). Each display has its own session bus with the accessibility bus
// already running, as a desktop session has; without one, GTK would start both buses itself
// while it initialises (about 0.3 s that no desktop user pays).
//   BM_FirstStart: the real program, first start (fresh folders, so the front end waits its
//     3500 ms); milestones read off the screen (a region turning from the black root to
//     painted) and off the log file ("start......" is the hand-over):
//       splash_paint  start to the splash window's first visible frame;
//       hand_over     start to window_start;
//       main_paint    hand-over to the main window's first painted frame.
//     Argument 1 lets WebKit composite (its accelerated mode on the software GL), 0 turns it off.
//   BM_SecondStart: the same, started again in the folders of a first start that stored its
//     start-up flag (the front end waits 100 ms).
//   BM_BareWebViewPaint: one GTK window with a web view of a tiny page, made in this process
//     on the same kind of display: the floor for a window's first paint (a web process starts,
//     loads and paints), apart from anything of the program.
//   BM_DecodeFrontEnd: decoding every embedded asset (Brotli) once, as the pages ask for them.
// At the end a summary sets each start beside the bare window's paint and beside its goal
// (the hand-over wait plus 1000 ms for the first start, 1500 ms for a later one), with ratios.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/assets/asset_provider.hpp"
#include "support/temp_folder.hpp"

extern char** environ;

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;
using Clock = steady_clock;

constexpr int kScreenWidth = 1600;
constexpr int kScreenHeight = 1000;
constexpr auto kGiveUpAfter = seconds(60);
constexpr auto kPollEvery = milliseconds(5);
// What the front end waits before the hand-over, and how long a start may take in all.
constexpr double kFirstStartWaitMs = 3500;
constexpr double kFirstStartGoalMs = kFirstStartWaitMs + 1000;
constexpr double kSecondStartGoalMs = 1500;
// The local-storage key that marks the first start as done.
constexpr std::string_view kStartupFlag = "startup_animation_done";

struct Region {
    int x;
    int y;
    int width;
    int height;
};
// The splash (300 by 100, transparent: its unpainted parts stay black) is centred; its first
// visible frame shows the start of its outline animation. The main window (1200 by 820) sits
// at the top left, where its title bar lies outside the splash.
constexpr Region kSplash{kScreenWidth / 2 - 150, kScreenHeight / 2 - 50, 300, 100};
constexpr Region kMainTitleBar{20, 4, 200, 20};

pid_t spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions = nullptr) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const auto& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
    // The process's own environment, less what the caller sets.
    for (char** entry = environ; *entry; ++entry) {
        const std::string_view inherited(*entry);
        const auto name = inherited.substr(0, inherited.find('=') + 1);
        const bool replaced = std::any_of(environment.begin(), environment.end(),
                                          [name](const std::string& set) { return set.starts_with(name); });
        if (!replaced) envp.push_back(*entry);
    }
    envp.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], actions, nullptr, argv.data(), envp.data()) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void end(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
}

// Runs a program to its end; its output is dropped.
int run_to_end(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const pid_t pid = spawn(arguments, environment, &quiet);
    posix_spawn_file_actions_destroy(&quiet);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// The first line that a program writes to descriptor 3 (Xvfb's display number, the bus's address).
std::string spawn_and_read_line(const std::vector<std::string>& arguments, pid_t& pid) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::runtime_error("pipe");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 3);
    // What it and the services that a bus starts write is not the benchmark's output.
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid = spawn(arguments, {}, &actions);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string line;
    for (char c = 0; ::read(fds[0], &c, 1) == 1 && c != '\n';) line.push_back(c);
    ::close(fds[0]);
    return line;
}

// Xvfb on a display it picks itself, with a black root window.
class VirtualDisplay {
public:
    VirtualDisplay() {
        const auto size = std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24";
        // It reports each display number it finds taken on its way to a free one (on stderr).
        const auto number =
            spawn_and_read_line({"Xvfb", "-displayfd", "3", "-screen", "0", size, "-nolisten", "tcp", "-br"}, pid_);
        if (number.empty()) throw std::runtime_error("Xvfb named no display");
        name_ = ":" + number;
    }
    ~VirtualDisplay() { end(pid_); }
    const std::string& name() const { return name_; }

private:
    pid_t pid_ = -1;
    std::string name_;
};

// A session bus of its own, with the accessibility bus started on it, as on a desktop.
class SessionBus {
public:
    explicit SessionBus(const std::string& display) {
        address_ = spawn_and_read_line({"dbus-daemon", "--session", "--nofork", "--print-address=3"}, pid_);
        if (address_.empty()) throw std::runtime_error("dbus-daemon named no address");
        run_to_end({"dbus-send", "--session", "--dest=org.a11y.Bus", "--print-reply", "/org/a11y/bus",
                    "org.a11y.Bus.GetAddress"},
                   {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + address_});
    }
    // The accessibility bus's launcher ends with the session bus.
    ~SessionBus() { end(pid_); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

struct VirtualDesktop {
    VirtualDisplay display;
    SessionBus bus{display.name()};
};

// This process's own connection to the display, to look at the screen.
class Screen {
public:
    explicit Screen(const std::string& display) {
        display_ = gdk_display_open(display.c_str());
        if (!display_) throw std::runtime_error("cannot open " + display);
    }
    ~Screen() { gdk_display_close(display_); }

    // Anything but the black root: the transparent windows show black where they paint nothing.
    bool painted(const Region& region) const {
        return any_pixel(region, [](const guchar* rgb) { return rgb[0] != 0 || rgb[1] != 0 || rgb[2] != 0; });
    }
    bool shows(const Region& region, guchar red, guchar green, guchar blue) const {
        return any_pixel(region, [=](const guchar* rgb) { return rgb[0] == red && rgb[1] == green && rgb[2] == blue; });
    }

private:
    template <class Test>
    bool any_pixel(const Region& region, Test test) const {
        GdkWindow* root = gdk_screen_get_root_window(gdk_display_get_default_screen(display_));
        GdkPixbuf* pixels = gdk_pixbuf_get_from_window(root, region.x, region.y, region.width, region.height);
        if (!pixels) return false;
        const guchar* data = gdk_pixbuf_read_pixels(pixels);
        const int stride = gdk_pixbuf_get_rowstride(pixels);
        const int step = gdk_pixbuf_get_n_channels(pixels);
        bool found = false;
        for (int y = 0; y < gdk_pixbuf_get_height(pixels) && !found; ++y) {
            for (int x = 0; x < gdk_pixbuf_get_width(pixels) && !found; ++x) found = test(data + y * stride + x * step);
        }
        g_object_unref(pixels);
        return found;
    }

    GdkDisplay* display_ = nullptr;
};

std::string log_text(const fs::path& data_home) {
    std::string text;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(data_home, error)) {
        if (entry.path().extension() != ".log") continue;
        std::ifstream file(entry.path());
        text.append(std::istreambuf_iterator<char>(file), {});
    }
    return text;
}

// Whether any file below the folder holds the text: WebKit keeps local storage in files of its own.
bool any_file_holds(const fs::path& folder, std::string_view text) {
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error)) {
        if (!entry.is_regular_file(error)) continue;
        std::ifstream file(entry.path(), std::ios::binary);
        const std::string content(std::istreambuf_iterator<char>(file), {});
        if (content.find(text) != std::string::npos) return true;
    }
    return false;
}

template <class Test>
std::optional<Clock::time_point> when(Test test, Clock::time_point started) {
    while (Clock::now() - started < kGiveUpAfter) {
        if (test()) return Clock::now();
        std::this_thread::sleep_for(kPollEvery);
    }
    return std::nullopt;
}

double ms(Clock::duration duration) { return duration_cast<microseconds>(duration).count() / 1000.0; }

struct StartMilestones {
    double splash_paint = 0;
    double hand_over = 0;
    double main_paint = 0;
    double total() const { return hand_over + main_paint; }
};

// The mean time to the main window of each kind of start, for the summary.
std::map<std::string, double> mean_start_ms;

class StartTotals {
public:
    void add(const StartMilestones& start) {
        sum_.splash_paint += start.splash_paint;
        sum_.hand_over += start.hand_over;
        sum_.main_paint += start.main_paint;
        ++count_;
    }
    void report(benchmark::State& state, const std::string& name) const {
        if (count_ == 0) return;
        state.counters["splash_paint_ms"] = sum_.splash_paint / count_;
        state.counters["hand_over_ms"] = sum_.hand_over / count_;
        state.counters["main_paint_ms"] = sum_.main_paint / count_;
        mean_start_ms[name] = sum_.total() / count_;
    }

private:
    StartMilestones sum_;
    int count_ = 0;
};

// One start of the program in the given home on a desktop of its own, until its main window
// has painted (or `stop_when` holds, for a start that only prepares the next one). The program
// is ended before this returns.
template <class Stop>
std::optional<StartMilestones> start_program(const fs::path& home, bool compositing, Stop stop_when) {
    VirtualDesktop desktop;
    Screen screen(desktop.display.name());
    std::vector<std::string> environment{
        "DISPLAY=" + desktop.display.name(),
        "DBUS_SESSION_BUS_ADDRESS=" + desktop.bus.address(),
        "XDG_DATA_HOME=" + (home / "data").string(),
        "XDG_CONFIG_HOME=" + (home / "config").string(),
        "XDG_CACHE_HOME=" + (home / "cache").string(),
        "LIBGL_ALWAYS_SOFTWARE=1",
    };
    if (!compositing) environment.emplace_back("WEBKIT_DISABLE_COMPOSITING_MODE=1");
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const auto started = Clock::now();
    const pid_t app = spawn({ZELVOFT_APP_PATH}, environment, &quiet);
    posix_spawn_file_actions_destroy(&quiet);

    const auto splash = when([&] { return screen.painted(kSplash); }, started);
    const auto handed_over = when([&] { return log_text(home / "data").find("start......") != std::string::npos; }, started);
    const auto main = handed_over ? when([&] { return screen.painted(kMainTitleBar); }, started) : std::nullopt;
    const bool stopped = main && when(stop_when, started).has_value();
    end(app);
    if (!splash || !handed_over || !main || !stopped) return std::nullopt;
    return StartMilestones{ms(*splash - started), ms(*handed_over - started), ms(*main - *handed_over)};
}

std::optional<StartMilestones> start_program(const fs::path& home, bool compositing) {
    return start_program(home, compositing, [] { return true; });
}

void BM_FirstStart(benchmark::State& state) {
    const bool compositing = state.range(0) != 0;
    StartTotals totals;
    for (auto _ : state) {
        zelvoft::test::TempFolder home;
        const auto start = start_program(home.path(), compositing);
        if (!start) {
            state.SkipWithError("a milestone was not reached within 60 s");
            break;
        }
        state.SetIterationTime(start->total() / 1000.0);
        totals.add(*start);
    }
    totals.report(state, std::string("first start, ") + (compositing ? "composited" : "not composited"));
}
BENCHMARK(BM_FirstStart)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SecondStart(benchmark::State& state) {
    const bool compositing = state.range(0) != 0;
    StartTotals totals;
    for (auto _ : state) {
        zelvoft::test::TempFolder home;
        // The first start has left its flag in the web view's storage once that reached the disk.
        const auto first = start_program(home.path(), compositing,
                                         [&] { return any_file_holds(home.path() / "data", kStartupFlag); });
        const auto second = first ? start_program(home.path(), compositing) : std::nullopt;
        if (!second) {
            state.SkipWithError("a milestone of the first or second start was not reached within 60 s");
            break;
        }
        state.SetIterationTime(second->total() / 1000.0);
        totals.add(*second);
    }
    totals.report(state, std::string("second start, ") + (compositing ? "composited" : "not composited"));
}
BENCHMARK(BM_SecondStart)->Arg(0)->Arg(1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The desktop that this process's GTK runs on (see main).
const VirtualDesktop* own_desktop = nullptr;
double bare_paint_ms = 0;

void BM_BareWebViewPaint(benchmark::State& state) {
    Screen screen(own_desktop->display.name());
    double total_ms = 0;
    for (auto _ : state) {
        const auto started = Clock::now();
        // A context of its own each time, so that each window starts its own web process.
        WebKitWebContext* context = webkit_web_context_new();
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_decorated(GTK_WINDOW(window), FALSE);
        gtk_window_set_default_size(GTK_WINDOW(window), 300, 100);
        gtk_window_move(GTK_WINDOW(window), kSplash.x, kSplash.y);
        GtkWidget* view = webkit_web_view_new_with_context(context);
        gtk_container_add(GTK_CONTAINER(window), view);
        webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<body style='margin:0;background:#e7ebff'>Zelvoft</body>",
                                  nullptr);
        gtk_widget_show_all(window);
        // The page's own colour: the window shows GTK's background before the page paints.
        while (!screen.shows(kSplash, 0xe7, 0xeb, 0xff) && Clock::now() - started < kGiveUpAfter) {
            while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
            std::this_thread::sleep_for(milliseconds(1));
        }
        const double paint_ms = ms(Clock::now() - started);
        total_ms += paint_ms;
        state.SetIterationTime(paint_ms / 1000.0);
        gtk_widget_destroy(window);
        g_object_unref(context);
        while (gtk_events_pending()) gtk_main_iteration_do(FALSE);
    }
    if (state.iterations() > 0) bare_paint_ms = total_ms / static_cast<double>(state.iterations());
}
BENCHMARK(BM_BareWebViewPaint)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_DecodeFrontEnd(benchmark::State& state) {
    const auto& assets = zelvoft::embedded_assets();
    std::size_t bytes = 0;
    for (auto _ : state) {
        bytes = 0;
        for (const auto& entry : assets.table().entries) {
            if (entry.key.empty()) continue;
            const auto decoded = assets.get(entry.key);
            if (decoded) bytes += decoded->size();
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["decoded_bytes"] = static_cast<double>(bytes);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_DecodeFrontEnd)->Unit(benchmark::kMillisecond);

// Each start beside the bare window's first paint and beside its goal.
void print_summary() {
    if (mean_start_ms.empty()) return;
    std::printf("\nSummary (means; ratios > 1 mean slower than the other side):\n");
    std::printf("%-44s %9s %9s %7s %9s %7s\n", "start", "ours_ms", "bare_ms", "ours/bare", "goal_ms", "ours/goal");
    for (const auto& [name, ours] : mean_start_ms) {
        const bool first = name.starts_with("first");
        const double goal = first ? kFirstStartGoalMs : kSecondStartGoalMs;
        const double bare = bare_paint_ms;
        std::printf("%-44s %9.0f %9.0f %9.2f %9.0f %9.2f\n", name.c_str(), ours, bare, bare > 0 ? ours / bare : 0.0,
                    goal, ours / goal);
        if (first) {
            const double outside = ours - kFirstStartWaitMs;
            std::printf("%-44s %9.0f %9.0f %9.2f %9.0f %9.2f\n", "  outside the 3500 ms wait", outside, bare,
                        bare > 0 ? outside / bare : 0.0, goal - kFirstStartWaitMs, outside / (goal - kFirstStartWaitMs));
        }
    }
    if (bare_paint_ms == 0) std::printf("(run BM_BareWebViewPaint too for the bare window's side)\n");
}

}  // namespace

// GTK needs a display before anything of it runs: a virtual desktop of the process's own.
int main(int argc, char** argv) {
    const VirtualDesktop desktop;
    own_desktop = &desktop;
    ::setenv("DISPLAY", desktop.display.name().c_str(), 1);
    ::setenv("DBUS_SESSION_BUS_ADDRESS", desktop.bus.address().c_str(), 1);
    if (!gtk_init_check(nullptr, nullptr)) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    print_summary();
    return 0;
}
