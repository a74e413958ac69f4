// zelvoft-devsim: plays a device on a pseudo-terminal for the tests.
//
// At start it prints one JSON line, {"port": "<slave path>", "control": "<socket path>"}, and
// then serves the control socket until {"op":"quit"}, SIGTERM/SIGINT, or, with
// --until-stdin-closes, the end of its standard input (so it never outlives its test).
#include "at_module.hpp"
#include "config_module.hpp"
#include "control_server.hpp"
#include "device.hpp"
#include "device_module.hpp"
#include "event_loop.hpp"
#include "ota_upload_module.hpp"
#include "probe_module.hpp"
#include "raw_bytes_module.hpp"

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <string_view>
#include <vector>

namespace {

// A private folder for the control socket, removed again on the way out.
class TemporaryFolder {
public:
    TemporaryFolder() {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/zelvoft-devsim-XXXXXX";
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary folder");
        path_ = pattern;
    }
    ~TemporaryFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

int signal_fd_for_stop() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    return ::signalfd(-1, &signals, SFD_CLOEXEC);
}

int run(bool until_stdin_closes, const std::vector<std::string_view>& probe_options,
        const std::vector<std::string_view>& ota_options) {
    using namespace devsim;
    TemporaryFolder folder;
    EventLoop loop;
    Device device(loop);

    std::vector<std::unique_ptr<DeviceModule>> modules;
    modules.push_back(std::make_unique<RawBytesModule>(loop, device));
    auto probe = std::make_unique<ProbeModule>(loop, device);
    for (const auto option : probe_options) {
        if (!probe->apply_option(option)) throw std::runtime_error("bad option: " + std::string(option));
    }
    auto config = std::make_unique<ConfigModule>(loop, device);
    // A loaded configuration profile answers the probe itself.
    probe->stand_by_while([&config = *config] { return config.loaded(); });
    auto ota = std::make_unique<OtaUploadModule>(loop, device);
    for (const auto option : ota_options) {
        if (!ota->apply_option(option)) throw std::runtime_error("bad option: " + std::string(option));
    }
    // An upload holds the link from its meta frame to its end; the upload module sees every
    // chunk first, so the configuration module already stands by for the meta frame itself.
    config->stand_by_while([&ota = *ota] { return ota.holds_link(); });
    modules.push_back(std::move(probe));
    modules.push_back(std::move(ota));
    modules.push_back(std::move(config));
    modules.push_back(std::make_unique<AtModule>(loop, device));
    device.on_bytes([&modules](std::span<const std::uint8_t> bytes) {
        for (const auto& module : modules) module->on_received(bytes);
    });

    ControlServer control(loop, folder.path() / "control.sock", [&](const Json& command, Respond respond) {
        const auto op = command.find("op");
        if (op == command.end() || !op->is_string()) return respond(failure("a command needs \"op\""));
        const auto& name = op->get_ref<const std::string&>();
        if (name == "quit") {
            respond(Json{{"ok", true}});
            return loop.stop();
        }
        for (const auto& module : modules) {
            if (module->handle(name, command, respond)) return;
        }
        respond(failure("unknown op: " + name));
    });

    const int stop_signals = signal_fd_for_stop();
    loop.watch(stop_signals, POLLIN, [&loop](short) { loop.stop(); });
    if (until_stdin_closes) {
        loop.watch(STDIN_FILENO, POLLIN, [&loop](short) {
            char ignored[256];
            if (::read(STDIN_FILENO, ignored, sizeof ignored) <= 0) loop.stop();
        });
    }

    std::cout << Json{{"port", device.port()}, {"control", control.socket_path().string()}}.dump() << std::endl;
    loop.run();
    ::close(stop_signals);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    bool until_stdin_closes = false;
    std::vector<std::string_view> probe_options;
    std::vector<std::string_view> ota_options;
    for (int index = 1; index < argc; ++index) {
        const std::string_view argument = argv[index];
        if (argument == "--until-stdin-closes") {
            until_stdin_closes = true;
        } else if (argument.starts_with("--probe-")) {
            probe_options.push_back(argument);
        } else if (argument.starts_with("--ota-")) {
            ota_options.push_back(argument);
        } else {
            std::cerr << "usage: zelvoft-devsim [--until-stdin-closes] [--probe-<setting>=<value>...] [--ota-key-prefix=HEX]\n";
            return 2;
        }
    }
    try {
        return run(until_stdin_closes, probe_options, ota_options);
    } catch (const std::exception& error) {
        std::cerr << "zelvoft-devsim: " << error.what() << "\n";
        return 1;
    }
}
