#include "desktop/run.hpp"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <fmt/chrono.h>
#include <fmt/format.h>
#include <iostream>
#include <memory>
#include <optional>

#include "desktop/dispatch.hpp"
#include "base/log/log_line.hpp"
#include "desktop/run_options.hpp"
#include "desktop/setup_hook.hpp"
#include "shell/app.hpp"
#include "shell/door/loopback_door.hpp"
#include "shell/gtk/gtk_window_host.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell/recording_window_host.hpp"
#include "shell/shell.hpp"
#include "transport/manager.hpp"

namespace zelvoft {
namespace {

constexpr int kFatalExitCode = 101;
constexpr std::size_t kContextThreadStack = 8 * 1024 * 1024;

[[noreturn]] void fatal(const std::string& message) {
    std::cerr << message << std::endl;
    std::exit(kFatalExitCode);
}

std::string local_date_today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return fmt::format("{:%Y-%m-%d}", local);
}

// The day's log file, named once by the start date: a run past midnight keeps its file.
void install_log_file(const AppFolders& folders) {
    const auto log_dir = folders.log_dir();
    if (!log_dir) return;  // logging never stops the program
    log::install_file_target({.folder = log_dir.value(),
                              .file_name = local_date_today() + ".log",
                              .size_limit = 40'000,
                              .level = log::Level::info,
                              .formatter = format_log_line});
}

struct ContextJob {
    const AssetProvider* assets;
    std::optional<AppContext> context;
};

void* build_context_on_thread(void* raw) {
    auto* job = static_cast<ContextJob*>(raw);
    try {
        job->context = build_app_context(*job->assets);
    } catch (...) {
        fatal("the generated application context failed during its creation");
    }
    return nullptr;
}

// The context is built on a thread of its own with a large stack, so that building it can
// never exhaust the main thread's stack.
AppContext build_context(const AssetProvider& assets) {
    ContextJob job{&assets, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextThreadStack);
    pthread_t thread;
    const int error = pthread_create(&thread, &attributes, build_context_on_thread, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) fatal(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
    pthread_setname_np(thread, "app-context");
    pthread_join(thread, nullptr);
    return std::move(*job.context);
}

// A headless run lives until it is asked to stop.
void wait_for_stop_signal(const sigset_t& stop_signals) {
    int received = 0;
    sigwait(&stop_signals, &received);
}

}  // namespace

int run(int argc, char** argv) {
    const auto options = parse_run_options(std::vector<std::string>(argv + 1, argv + argc));
    if (!options) {
        std::cerr << options.error() << '\n' << kUsage;
        return 2;
    }
    if (options.value().help) {
        std::cout << kUsage;
        return 0;
    }
    const bool headless = options.value().headless;

    // Stop signals are taken by the headless main thread; every later thread inherits the mask.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    if (headless) pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    const AppFolders folders(kAppIdentifier, executable_dir());
    install_log_file(folders);

    const AppContext context = build_context(embedded_assets());
    Runtime runtime;
    EventBus events;

    if (!headless && !gtk_init_check(&argc, &argv)) {
        fatal("running the application failed: no display for the windows (use --headless without one)");
    }
    App app(context, runtime, events, folders);
    // A serial link's reads, lines and records run on one I/O thread: a streaming device then
    // costs no hand-off between threads per line. Nothing there waits for a page: a record only
    // joins each page's backlog, which the door writers take from on the pool.
    brevanta::transport::TransportManager::instance().set_serial_link_executor(
        [&runtime] { return runtime.io_thread_executor(); });
    Shell shell(app, dispatch_invoke);
    const auto plugin_host = plugins::install_plugins(shell, plugins::plugin_options_from_environment(headless));
    app.bind_picked_paths(plugin_host->picked_paths());
    std::unique_ptr<RecordingWindowHost> recorded_windows;
    std::unique_ptr<GtkWindowHost> gtk_windows;
    if (headless) {
        recorded_windows = std::make_unique<RecordingWindowHost>(context.windows);
        app.bind_windows(*recorded_windows);
    } else {
        gtk_windows = std::make_unique<GtkWindowHost>(shell, context, folders);
        app.bind_windows(*gtk_windows);
    }

    std::unique_ptr<LoopbackDoor> door;
    if (options.value().door_address) {
        door = std::make_unique<LoopbackDoor>(shell, *context.assets, *options.value().door_address);
        if (const auto started = door->start(); !started) fatal("running the application failed: " + started.error());
        std::cout << "door: " << door->url() << std::endl;
    }

    if (gtk_windows) {
        gtk_windows->create_start_windows();
        app_setup_hook(app);
        gtk_windows->run_main_loop();
    } else {
        app_setup_hook(app);
        wait_for_stop_signal(stop_signals);
    }

    if (door) door->stop();
    // The links close while the runtime still runs, so their tasks end instead of being torn
    // down in the middle of a wait; the manager lets the I/O threads go before they stop.
    boost::asio::co_spawn(runtime.executor(), brevanta::transport::TransportManager::instance().close_all(),
                          boost::asio::use_future)
        .wait();
    runtime.shutdown();
    return 0;
}

}  // namespace zelvoft
