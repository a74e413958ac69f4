// Requests per second of our Modbus TCP server against libmodbus's own server, each in a
// process of its own and driven by the same client: every connection sends Read Holding
// Registers (10 registers) one after another, waiting for each answer. Our server emits its
// update event per request, as always, with no page listening.
//
// Every measurement starts its server afresh: libmodbus's server slows down once it has served
// many connections, so reusing it would flatter whatever is measured after that. A round
// measures one connection on each side, then 16 connections on each side; which side goes first
// alternates from round to round. Printed per round and as the median over the rounds:
// requests per second, each server's CPU time per request (user + system time of its whole
// process over the measured window) and the ratio ours / libmodbus (above 1: ours is faster).
//
//   bench_modbus_tcp_server [--rounds=5] [--seconds=2]
// Options meant for the other benchmark programs (--benchmark_*, passed on by bench/run.sh)
// are ignored.
#include <fmt/format.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "shell/app.hpp"
#include "shell/assets/asset_provider.hpp"
#include "support/peer_program.hpp"
#include "tools/modbus_tcp/tcp_server.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::array<std::uint8_t, 12> kRequest{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
// Transaction 1, protocol 0, length 23, unit 1, function 3, 20 bytes of values.
constexpr std::array<std::uint8_t, 9> kAnswerHead{0x00, 0x01, 0x00, 0x00, 0x00, 0x17, 0x01, 0x03, 0x14};
constexpr std::size_t kAnswerSize = kAnswerHead.size() + 20;
// Exchanges each connection makes before the measured window, so that neither side is
// measured while it sets a connection up.
constexpr int kWarmUpExchanges = 200;
constexpr const char* kServeOursOption = "--serve-ours";

struct Options {
    int rounds = 5;
    double seconds = 2.0;
};

std::optional<Options> parse_options(int argc, char** argv) {
    Options options;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.starts_with("--rounds=")) {
            options.rounds = std::stoi(std::string(argument.substr(9)));
        } else if (argument.starts_with("--seconds=")) {
            options.seconds = std::stod(std::string(argument.substr(10)));
        } else if (!argument.starts_with("--benchmark_")) {
            return std::nullopt;
        }
    }
    if (options.rounds < 1 || options.seconds <= 0) return std::nullopt;
    return options;
}

// The child process that holds our server: the application's own runtime, event bus and
// server start, as the desktop program has them, without windows. Prints the port and serves
// until it is killed.
int serve_ours() {
    const zelvoft::AssetProvider assets(zelvoft::AssetTable{}, {});
    const auto context = zelvoft::build_app_context(assets);
    const zelvoft::AppFolders folders(zelvoft::kAppIdentifier, zelvoft::executable_dir());
    zelvoft::Runtime runtime;
    zelvoft::EventBus events;
    zelvoft::App app(context, runtime, events, folders);
    auto started = boost::asio::co_spawn(runtime.executor(), zelvoft::modbus_tcp::start_modbus_server(app, 0),
                                         boost::asio::use_future)
                       .get();
    if (!started) {
        std::fprintf(stderr, "cannot start our server: %s\n", started.error().c_str());
        return 1;
    }
    std::printf("%d\n", *zelvoft::modbus_tcp::modbus_tcp_server_port());
    std::fflush(stdout);
    for (;;) ::pause();
}

// A server under test in a process of its own, started afresh and killed when this goes.
class ServerProcess {
public:
    explicit ServerProcess(std::vector<std::string> argv) : program_(std::move(argv)) {
        const auto line = program_.read_line();
        if (line.empty()) throw std::runtime_error("the server printed no port");
        port_ = static_cast<std::uint16_t>(std::stoi(line));
    }

    std::uint16_t port() const { return port_; }

    // User + system time of all the process's threads so far.
    std::chrono::microseconds cpu_time() const {
        std::ifstream file(fmt::format("/proc/{}/stat", program_.pid()));
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        // The fields after the command name, which may itself hold spaces: state is the first,
        // utime the 12th and stime the 13th.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string skipped;
        for (int i = 0; i < 11; ++i) fields >> skipped;
        long long user_ticks = 0;
        long long system_ticks = 0;
        fields >> user_ticks >> system_ticks;
        const auto ticks_per_second = ::sysconf(_SC_CLK_TCK);
        return std::chrono::microseconds((user_ticks + system_ticks) * 1'000'000 / ticks_per_second);
    }

private:
    zelvoft::test::PeerProgram program_;
    std::uint16_t port_ = 0;
};

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        throw std::runtime_error("cannot connect to the server");
    }
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

// One request and its whole answer; false when the server failed to give it.
bool exchange(int fd) {
    if (::send(fd, kRequest.data(), kRequest.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(kRequest.size())) return false;
    std::array<std::uint8_t, 256> answer{};
    std::size_t received = 0;
    while (received < kAnswerSize) {
        const ssize_t count = ::recv(fd, answer.data() + received, answer.size() - received, 0);
        if (count <= 0) return false;
        received += static_cast<std::size_t>(count);
    }
    return received == kAnswerSize && std::equal(kAnswerHead.begin(), kAnswerHead.end(), answer.begin());
}

struct Measurement {
    double requests_per_second = 0;
    double cpu_us_per_request = 0;
};

// `connections` masters, each on a thread of its own, for `seconds` after their warm-up.
Measurement measure(const ServerProcess& server, int connections, double seconds) {
    std::promise<void> go_signal;
    const auto go = go_signal.get_future().share();
    std::atomic<bool> stop = false;
    std::atomic<int> ready = 0;
    std::atomic<bool> failed = false;
    std::vector<std::uint64_t> counts(static_cast<std::size_t>(connections), 0);
    std::vector<std::thread> masters;
    for (int i = 0; i < connections; ++i) {
        masters.emplace_back([&, i] {
            const int fd = connect_to(server.port());
            bool ok = true;
            for (int warm_up = 0; ok && warm_up < kWarmUpExchanges; ++warm_up) ok = exchange(fd);
            ++ready;
            go.wait();
            std::uint64_t count = 0;
            while (ok && !stop.load(std::memory_order_relaxed)) {
                ok = exchange(fd);
                if (ok && !stop.load(std::memory_order_relaxed)) ++count;
            }
            if (!ok) failed = true;
            counts[static_cast<std::size_t>(i)] = count;
            ::close(fd);
        });
    }
    while (ready.load() < connections) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const auto cpu_before = server.cpu_time();
    const auto started = Clock::now();
    go_signal.set_value();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    const auto elapsed = std::chrono::duration<double>(Clock::now() - started).count();
    for (auto& master : masters) master.join();
    const auto cpu = server.cpu_time() - cpu_before;
    if (failed) throw std::runtime_error("a server failed to answer");
    std::uint64_t requests = 0;
    for (const auto count : counts) requests += count;
    if (requests == 0) throw std::runtime_error("no request was answered");
    return {static_cast<double>(requests) / elapsed, static_cast<double>(cpu.count()) / static_cast<double>(requests)};
}

Measurement measure_fresh(std::vector<std::string> server_argv, int connections, double seconds) {
    const ServerProcess server(std::move(server_argv));
    return measure(server, connections, seconds);
}

struct Row {
    Measurement ours;
    Measurement libmodbus;
    double ratio() const { return ours.requests_per_second / libmodbus.requests_per_second; }
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const auto middle = values.size() / 2;
    return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

std::string load_average() {
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return fmt::format("{} {} {}", one, five, fifteen);
}

void print_row(const std::string& round, int connections, const std::string& first, const Row& row) {
    std::printf("%-7s %5d  %-9s  %10.0f  %11.1f  %15.0f  %16.1f  %14.2f\n", round.c_str(), connections, first.c_str(),
                row.ours.requests_per_second, row.ours.cpu_us_per_request, row.libmodbus.requests_per_second,
                row.libmodbus.cpu_us_per_request, row.ratio());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == kServeOursOption) return serve_ours();
    const auto options = parse_options(argc, argv);
    if (!options) {
        std::fprintf(stderr, "usage: %s [--rounds=5] [--seconds=2]\n", argv[0]);
        return 2;
    }
    const std::vector<std::string> libmodbus{ZELVOFT_MODBUS_REFERENCE_SERVER};
    const std::string own_path = std::filesystem::read_symlink("/proc/self/exe");
    const std::vector<std::string> ours_argv{own_path, kServeOursOption};
    constexpr std::array kConnections{1, 16};

    std::printf("Modbus TCP server: Read Holding Registers (10), one request after another per connection;\n"
                "%d rounds, %.1f s per side, fresh servers for every measurement; load average %s\n\n",
                options->rounds, options->seconds, load_average().c_str());
    std::printf("%-7s %5s  %-9s  %10s  %11s  %15s  %16s  %14s\n", "round", "conns", "first", "ours req/s", "ours CPU us",
                "libmodbus req/s", "libmodbus CPU us", "ours/libmodbus");
    std::vector<std::vector<Row>> rows(kConnections.size());
    try {
        for (int round = 1; round <= options->rounds; ++round) {
            const bool ours_first = round % 2 == 1;
            for (std::size_t c = 0; c < kConnections.size(); ++c) {
                Row row;
                if (ours_first) {
                    row.ours = measure_fresh(ours_argv, kConnections[c], options->seconds);
                    row.libmodbus = measure_fresh(libmodbus, kConnections[c], options->seconds);
                } else {
                    row.libmodbus = measure_fresh(libmodbus, kConnections[c], options->seconds);
                    row.ours = measure_fresh(ours_argv, kConnections[c], options->seconds);
                }
                rows[c].push_back(row);
                print_row(std::to_string(round), kConnections[c], ours_first ? "ours" : "libmodbus", row);
                std::fflush(stdout);
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "benchmark failed: %s\n", e.what());
        return 1;
    }
    std::printf("\n");
    for (std::size_t c = 0; c < kConnections.size(); ++c) {
        std::vector<double> ours_rate, ours_cpu, libmodbus_rate, libmodbus_cpu, ratio;
        for (const auto& row : rows[c]) {
            ours_rate.push_back(row.ours.requests_per_second);
            ours_cpu.push_back(row.ours.cpu_us_per_request);
            libmodbus_rate.push_back(row.libmodbus.requests_per_second);
            libmodbus_cpu.push_back(row.libmodbus.cpu_us_per_request);
            ratio.push_back(row.ratio());
        }
        std::printf("%-7s %5d  %-9s  %10.0f  %11.1f  %15.0f  %16.1f  %14.2f\n", "median", kConnections[c], "", median(ours_rate),
                    median(ours_cpu), median(libmodbus_rate), median(libmodbus_cpu), median(ratio));
    }
    std::printf("\nours/libmodbus: requests per second of ours over libmodbus's (above 1: ours is faster); CPU us: "
                "each server process's CPU time per request; load average at the end %s\n",
                load_average().c_str());
    return 0;
}
