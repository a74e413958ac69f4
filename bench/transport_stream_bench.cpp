// A simulated device streaming into transport_data events, through the real serial link: the
// port, the read and line tasks, the bridge with its segmenter, and the event bus.
//   BM_StreamToEvents: lines of 64 bytes written as fast as the terminal takes them; bytes
//     per second and the process's CPU time for each megabyte.
//   BM_LineEndToEvent: one line at a time; the time from its line end reaching the port to
//     its event (the read task waits for the port to be readable, so no poll period adds to it).
#include <benchmark/benchmark.h>

#include <atomic>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <chrono>
#include <string>
#include <thread>

#include "api/transport_commands.hpp"
#include "desktop/command_table.hpp"
#include "support/app_fixture.hpp"
#include "support/pty_pair.hpp"

namespace {

using namespace std::chrono;

// One connected serial link on a pseudo-terminal, counting what arrives as events.
class StreamingLink {
public:
    StreamingLink() {
        // Takes the payload as the doors do, as written text, without reading it back.
        subscription_ = fixture_.app().events().subscribe_payloads(
            [this](const std::string& name, const zelvoft::EventPayload& payload) {
                if (name != "transport_data") return;
                received_bytes_ += record_hex(payload.text()).size() / 2;
                ++events_;
            });
        const auto answer = run(zelvoft::transport_connect_command,
                                zelvoft::CommandArgs("transport_connect",
                                                     zelvoft::Json{{"config",
                                                                    {{"source", 0},
                                                                     {"serial",
                                                                      {{"port", device_.slave_path()},
                                                                       {"baud", 921600},
                                                                       {"data_bits", 8},
                                                                       {"stop_bits", 1},
                                                                       {"parity_bits", 0}}}}}}));
        if (!answer.empty()) throw std::runtime_error("connect failed: " + answer);
    }
    ~StreamingLink() {
        run(zelvoft::transport_disconnect_command, zelvoft::CommandArgs("transport_disconnect", zelvoft::Json{{"source", 0}}));
        fixture_.app().events().unsubscribe(subscription_);
    }

    zelvoft::test::PtyPair& device() { return device_; }
    std::uint64_t received_bytes() const { return received_bytes_; }
    std::uint64_t events() const { return events_; }

    void wait_for_bytes(std::uint64_t total) const {
        // Sleeps rather than spins, so the process CPU time is the link's, not this wait's.
        while (received_bytes_ < total) std::this_thread::sleep_for(microseconds(200));
    }

private:
    // The record's own hex, the last "hex" member of its text: the segments' come before it, and
    // a quotation mark inside a text is escaped, so no text can end a "hex" key.
    static std::string_view record_hex(std::string_view text) {
        constexpr std::string_view key = R"(,"hex":")";
        const auto start = text.rfind(key) + key.size();
        return text.substr(start, text.find('"', start) - start);
    }

    // The command's failure text; empty when it succeeded.
    std::string run(zelvoft::AsyncCommand command, zelvoft::CommandArgs args) {
        auto call = [](zelvoft::App& app, zelvoft::AsyncCommand entry, zelvoft::CommandArgs arguments) -> boost::asio::awaitable<std::string> {
            auto result = co_await entry(app, std::move(arguments));
            co_return result ? std::string() : result.error();
        };
        return boost::asio::co_spawn(fixture_.app().runtime().executor(), call(fixture_.app(), command, std::move(args)),
                                     boost::asio::use_future)
            .get();
    }

    zelvoft::test::AppFixture fixture_;
    zelvoft::test::PtyPair device_;
    zelvoft::EventBus::Subscription subscription_ = 0;
    std::atomic<std::uint64_t> received_bytes_{0};
    std::atomic<std::uint64_t> events_{0};
};

void BM_StreamToEvents(benchmark::State& state) {
    StreamingLink link;
    std::string block;
    const std::string line = std::string(63, 'x') + "\n";
    while (block.size() < 256 * 1024) block += line;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        link.device().write(block);
        expected += block.size();
        link.wait_for_bytes(expected);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(expected));
    state.counters["events/s"] = benchmark::Counter(static_cast<double>(link.events()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StreamToEvents)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_LineEndToEvent(benchmark::State& state) {
    StreamingLink link;
    std::uint64_t expected = 0;
    for (auto _ : state) {
        const auto start = steady_clock::now();
        link.device().write(std::string_view("ping\r\n"));
        expected += 6;
        link.wait_for_bytes(expected);
        state.SetIterationTime(duration<double>(steady_clock::now() - start).count());
        std::this_thread::sleep_for(milliseconds(3));  // let the port fall idle again
    }
}
BENCHMARK(BM_LineEndToEvent)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(300);

}  // namespace

BENCHMARK_MAIN();
