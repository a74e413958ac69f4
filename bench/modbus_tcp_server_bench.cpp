// Requests per second of our Modbus TCP server against libmodbus's own server, driven by the
// same client in one run: each benchmark thread holds one connection and sends Read Holding
// Registers (10 registers) one after another, waiting for each answer. Our server emits its
// update event per request, as always, with no page listening.
//   BM_ZelvoftServer/threads:N and BM_LibmodbusServer/threads:N, N = 1 and 16 connections;
//   compare their items_per_second (requests per second).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <array>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include "support/app_fixture.hpp"
#include "support/peer_program.hpp"
#include "tools/modbus_tcp/tcp_server.hpp"

namespace {

constexpr std::array<std::uint8_t, 12> kRequest{0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x00, 0x00, 0x0A};
constexpr std::size_t kAnswerSize = 9 + 20;

std::uint16_t zelvoft_server_port() {
    static zelvoft::test::AppFixture fixture;
    static const std::uint16_t port = [] {
        auto started = boost::asio::co_spawn(fixture.app().runtime().executor(),
                                             zelvoft::modbus_tcp::start_modbus_server(fixture.app(), 0), boost::asio::use_future)
                           .get();
        if (!started) throw std::runtime_error(started.error());
        return *zelvoft::modbus_tcp::modbus_tcp_server_port();
    }();
    return port;
}

std::uint16_t libmodbus_server_port() {
    static zelvoft::test::PeerProgram server({ZELVOFT_MODBUS_REFERENCE_SERVER});
    static const auto port = static_cast<std::uint16_t>(std::stoi(server.read_line()));
    return port;
}

int connect_to(std::uint16_t port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) throw std::runtime_error("connect");
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return fd;
}

void read_holding_registers_in_a_loop(benchmark::State& state, std::uint16_t port) {
    const int fd = connect_to(port);
    std::array<std::uint8_t, 256> answer{};
    for (auto _ : state) {
        if (::send(fd, kRequest.data(), kRequest.size(), 0) != static_cast<ssize_t>(kRequest.size())) {
            state.SkipWithError("send failed");
            break;
        }
        std::size_t received = 0;
        while (received < kAnswerSize) {
            const ssize_t count = ::recv(fd, answer.data() + received, answer.size() - received, 0);
            if (count <= 0) break;
            received += static_cast<std::size_t>(count);
        }
        if (received != kAnswerSize) {
            state.SkipWithError("short answer");
            break;
        }
    }
    ::close(fd);
    state.SetItemsProcessed(state.iterations());
}

void BM_ZelvoftServer(benchmark::State& state) { read_holding_registers_in_a_loop(state, zelvoft_server_port()); }
void BM_LibmodbusServer(benchmark::State& state) { read_holding_registers_in_a_loop(state, libmodbus_server_port()); }

BENCHMARK(BM_ZelvoftServer)->Threads(1)->Threads(16)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_LibmodbusServer)->Threads(1)->Threads(16)->UseRealTime()->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
    // Both servers start before the first measurement, outside any timed region.
    zelvoft_server_port();
    libmodbus_server_port();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
