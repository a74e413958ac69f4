// How long the automatic search takes on N simulated ports, with every device at the first
// rate tried (the fastest case) or at the last one (1200 baud, the slowest), next to what the
// probe's own waits add up to: settling, reply deadlines and retry pauses of every attempt
// before the device answers. Real pseudo-terminals and the real probe; one search per run.
#include <benchmark/benchmark.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_future.hpp>
#include <memory>
#include <vector>

#include "serial/auto_detect_scan.hpp"
#include "serial/fixed_ports.hpp"
#include "support/devsim_client.hpp"

namespace {

using namespace std::chrono;
using brevanta::serial::kDefaultBaudOrder;

// The probe's waits on one port until a device at position `found_at` of the list answers:
// three silent attempts at every earlier rate, then one settling wait and the replies.
milliseconds waits_until_found(std::size_t found_at) {
    const brevanta::serial::ProbeTiming timing;
    milliseconds total{0};
    for (std::size_t index = 0; index < found_at; ++index) {
        const auto attempt = duration_cast<milliseconds>(timing.settle + timing.reply_timeout(kDefaultBaudOrder[index]));
        total += 3 * attempt + 2 * duration_cast<milliseconds>(timing.retry_pause);
    }
    return total + duration_cast<milliseconds>(timing.settle);
}

void search_ports(benchmark::State& state, std::size_t found_at) {
    const auto port_count = static_cast<std::size_t>(state.range(0));
    std::vector<std::unique_ptr<zelvoft::test::DevsimClient>> devices;
    std::vector<std::string> ports;
    for (std::size_t index = 0; index < port_count; ++index) {
        devices.push_back(std::make_unique<zelvoft::test::DevsimClient>(ZELVOFT_DEVSIM_PATH));
        devices.back()->command({{"op", "probe_config"}, {"baud", kDefaultBaudOrder[found_at]}, {"dev_eui", "0011223344556677"}, {"model", "VK-100"}});
        ports.push_back(devices.back()->port());
    }
    zelvoft::test::FixedPorts::install(ports);
    boost::asio::thread_pool pool(2);
    std::size_t found = 0;
    for (auto _ : state) {
        found = 0;
        brevanta::serial::AutoDetectListener listener;
        listener.on_candidate = [&found](const auto&) { ++found; };
        // The first rate of the search's list is the configured one.
        brevanta::serial::AutoDetectRequest request{kDefaultBaudOrder[0], {}, std::nullopt, std::nullopt};
        boost::asio::co_spawn(pool, brevanta::serial::run_auto_detect_search(request, listener), boost::asio::use_future).get();
    }
    zelvoft::test::FixedPorts::reset();
    if (found != port_count) state.SkipWithError("not every device was found");
    const auto rounds = (port_count + brevanta::serial::kMaxProbeTasks - 1) / brevanta::serial::kMaxProbeTasks;
    state.counters["waits_ms"] = static_cast<double>(rounds * waits_until_found(found_at).count());
}

void BM_SearchFastestRate(benchmark::State& state) { search_ports(state, 0); }
void BM_SearchSlowestRate(benchmark::State& state) { search_ports(state, kDefaultBaudOrder.size() - 1); }

}  // namespace

BENCHMARK(BM_SearchFastestRate)->Arg(1)->Arg(4)->Arg(8)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchSlowestRate)->Arg(1)->Arg(4)->Arg(8)->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
