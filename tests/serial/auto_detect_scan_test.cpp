// The automatic search over ports: the work list, how many ports are probed at once, and,
// with simulated devices on pseudo-terminals, which devices it finds, how a cancel or a newer
// search stops it, and what it does with a port that a connection holds.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <boost/asio/thread_pool.hpp>
#include <algorithm>
#include <memory>
#include <mutex>

#include "serial/auto_detect_scan.hpp"
#include "serial/auto_detect_session.hpp"
#include "serial/fixed_ports.hpp"
#include "support/devsim_client.hpp"
#include "support/log_capture.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/manager.hpp"

namespace {

using brevanta::serial::AutoDetectCandidate;
using brevanta::serial::AutoDetectListener;
using brevanta::serial::AutoDetectRequest;
using brevanta::serial::PortGroup;
using brevanta::serial::SerialFormat;
using zelvoft::test::DevsimClient;
using zelvoft::test::run_to_end;
using Names = std::vector<std::string>;
using namespace std::chrono_literals;

// What one search reported, as the events would carry it.
struct Reported {
    // Guards both vectors: the callbacks write them from the search's coroutines on the pool,
    // while a test body may read from its own thread.
    std::mutex mutex;
    std::vector<Names> port_lists;
    std::vector<AutoDetectCandidate> candidates;

    // Hands out a copy made under the lock, so a caller can sort or compare it freely. The tests
    // read `port_lists` without the lock, and only after `search` has returned.
    std::vector<AutoDetectCandidate> found() {
        std::lock_guard lock(mutex);
        return candidates;
    }
};

// Both callbacks hold the shared pointer, so the record lives as long as the listener does. `also`
// is a hook that lets a test act at the moment a device is found, for example to cancel the search
// or start another.
AutoDetectListener recording(const std::shared_ptr<Reported>& reported,
                             std::function<void(const AutoDetectCandidate&)> also = {}) {
    AutoDetectListener listener;
    listener.on_ports = [reported](const Names& ports) {
        std::lock_guard lock(reported->mutex);
        reported->port_lists.push_back(ports);
    };
    listener.on_candidate = [reported, also](const AutoDetectCandidate& candidate) {
        {
            std::lock_guard lock(reported->mutex);
            reported->candidates.push_back(candidate);
        }
        // Runs after the inner block has released the mutex. `std::mutex` is not recursive, so a
        // hook that called `found()` under the lock would deadlock.
        if (also) also(candidate);
    };
    return listener;
}

// Short settling, and reply deadlines with room for a loaded machine: the simulator answers
// at once, and a slow answer would only cost an attempt.
brevanta::serial::ProbeTiming test_timing() {
    brevanta::serial::ProbeTiming timing;
    timing.settle = 20ms;
    // The allowance still depends on the rate; 400 ms is added on top of what `probe_timeout`
    // gives for it.
    timing.reply_timeout = [](std::uint32_t baud) { return brevanta::serial::probe_timeout(baud) + 400ms; };
    return timing;
}

// Each test installs a port listing, tells its simulated devices how to answer, runs a search on
// the pool and then compares what the listener recorded and what was logged.
class AutoDetectSearch : public ::testing::Test {
protected:
    // Four threads match the largest number of ports that are probed at once, so no probe in these
    // tests has to wait for a thread.
    boost::asio::thread_pool pool_{4};
    zelvoft::test::LogCapture log_;

    void use_ports(Names names) {
        zelvoft::test::FixedPorts::install(std::move(names));
    }
    // GoogleTest runs this even when an ASSERT has left the test body early, so the process-wide
    // listing does not leak into the next test.
    void TearDown() override { zelvoft::test::FixedPorts::reset(); }

    // Blocks until the search coroutine has ended, so the record and the log can be checked
    // straight afterwards. A test that must act from its own thread during a search has to spawn
    // the coroutine itself.
    void search(AutoDetectRequest request, AutoDetectListener listener) {
        run_to_end(pool_.get_executor(),
                   brevanta::serial::run_auto_detect_search(std::move(request), std::move(listener), test_timing()));
    }

    // Starts from `extra` and sets the three fixed keys last, so `op`, `baud` and `dev_eui` win
    // over entries of the same name. Other keys, such as `behaviour` or `model`, reach the
    // simulator as given.
    static void answer_at(DevsimClient& device, std::uint32_t baud, const std::string& dev_eui,
                          zelvoft::Json extra = zelvoft::Json::object()) {
        extra["op"] = "probe_config";
        extra["baud"] = baud;
        extra["dev_eui"] = dev_eui;
        device.command(extra);
    }

    bool logged(const std::string& text) const { return log_.has_line_ending(text); }
};

// Builds an expected candidate with the line format fixed at 8, 1, 0, the one these searches use.
// An empty `type` or `model` stands for a value the device did not report.
AutoDetectCandidate candidate(std::string port, std::uint32_t baud, std::string dev_eui,
                              std::optional<std::uint8_t> type, std::optional<std::string> model) {
    return AutoDetectCandidate{std::move(port), baud, SerialFormat{8, 1, 0}, std::move(dev_eui), type, std::move(model)};
}

// Ports probed at the same time can finish in either order, so both the expected and the reported
// list go through this sort before they are compared. It sorts its own copy.
std::vector<AutoDetectCandidate> by_port(std::vector<AutoDetectCandidate> candidates) {
    std::sort(candidates.begin(), candidates.end(), [](const auto& a, const auto& b) { return a.port < b.port; });
    return candidates;
}

TEST(AutoDetectRules, ConcurrencyIsOneToFour) {
    // No request gives the maximum of 4, 0 is raised to 1 and 10 is lowered to 4. The largest
    // 64-bit value checks that the limit is applied before any narrowing: read as a signed number
    // it would be -1 and could end up as 1.
    const struct {
        std::optional<std::uint64_t> requested;
        std::size_t expected;
    } cases[] = {{std::nullopt, 4}, {0, 1}, {1, 1}, {2, 2}, {4, 4}, {10, 4}, {UINT64_MAX, 4}};
    for (const auto& c : cases) {
        EXPECT_EQ(brevanta::serial::auto_detect_concurrency(c.requested), c.expected);
    }
}

// The first mention of a name wins. COM3 is queued by the first group, so the second shrinks to
// COM5, and the third becomes empty and is dropped instead of staying as an empty group.
TEST(AutoDetectRules, AQueuedNameIsProbedOnce) {
    const std::vector<PortGroup> groups{{"COM3"}, {"COM5", "COM3"}, {"COM3"}, {"COM7"}};
    EXPECT_EQ(brevanta::serial::auto_detect_queue(groups), (std::vector<PortGroup>{{"COM3"}, {"COM5"}, {"COM7"}}));
}

TEST_F(AutoDetectSearch, ProbesPreferredPortsFirstAndReportsThePortsInPortOrder) {
    use_ports({"COM10", "COM3", "usbserial-1", "COM5"});
    // In the last row COM99 is not in the listing and is ignored, so only COM5 moves to the front
    // and COM3, COM10 and usbserial-1 follow in port order.
    const struct {
        Names preferred;
        std::string queue;
    } cases[] = {
        {{}, R"([["COM3"], ["COM5"], ["COM10"], ["usbserial-1"]])"},
        {{"usbserial-1", "COM10"}, R"([["usbserial-1"], ["COM10"], ["COM3"], ["COM5"]])"},
        {{"COM99", "COM5"}, R"([["COM5"], ["COM3"], ["COM10"], ["usbserial-1"]])"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.queue);
        auto reported = std::make_shared<Reported>();
        // No rate to try: every port ends at once, so nothing is opened.
        search(AutoDetectRequest{250000, c.preferred, std::vector<std::uint32_t>{}, std::nullopt}, recording(reported));
        // An ASSERT, because the next line reads element 0 and must not run on an empty list.
        ASSERT_EQ(reported->port_lists.size(), 1u);
        // The reported list is the same for each row: preferences change the order of probing, not
        // the list the listener receives.
        EXPECT_EQ(reported->port_lists[0], (Names{"COM3", "COM5", "COM10", "usbserial-1"}));
        // The counter still holds this search's number, since nothing has cancelled it or started
        // another one. The number also tells the rounds apart in the log, which the loop shares.
        const auto session = brevanta::serial::auto_detect_session().load();
        // The 250000 in the request is not among the rates that are tried, so with an empty extra
        // list `bauds` stays empty. Compare FindsDevicesAtTheirOwnRates, where the 115200 given in
        // the same place is tried.
        EXPECT_TRUE(logged(fmt::format("serial auto-detect start: session={} concurrency=4 ports={} bauds=[] formats=[(8, 1, 0)]",
                                       session, c.queue)));
        EXPECT_TRUE(logged("auto-detect probe complete without match: port=COM5"));
        EXPECT_TRUE(logged(fmt::format("serial auto-detect complete: session={}", session)));
        EXPECT_TRUE(reported->candidates.empty());
    }
}

// An empty listing is still reported, once and as an empty list, and the log gets a line of its
// own for this case.
TEST_F(AutoDetectSearch, NoPortsMeansNoTargets) {
    use_ports({});
    auto reported = std::make_shared<Reported>();
    search(AutoDetectRequest{9600, {}, std::nullopt, std::nullopt}, recording(reported));
    ASSERT_EQ(reported->port_lists.size(), 1u);
    EXPECT_TRUE(reported->port_lists[0].empty());
    EXPECT_TRUE(logged(fmt::format("serial auto-detect no target ports: session={}",
                                   brevanta::serial::auto_detect_session().load())));
}

TEST_F(AutoDetectSearch, FindsDevicesAtTheirOwnRates) {
    DevsimClient slow(ZELVOFT_DEVSIM_PATH), fast(ZELVOFT_DEVSIM_PATH), odd(ZELVOFT_DEVSIM_PATH);
    // The spaces around the model are there on purpose: the candidate expected below carries the
    // trimmed "VK-100".
    answer_at(slow, 9600, "0011223344556677", {{"device_type", 5}, {"model", "  VK-100 "}});
    // This device uses the "junk" behaviour and names no type, so it must still be found, with an
    // empty type.
    answer_at(fast, 115200, "A1B2C3D4E5F60718", {{"behaviour", "junk"}, {"model", "VORK-DTU"}});
    answer_at(odd, 43000, "F0E1D2C3B4A59687");
    use_ports({slow.port(), fast.port(), odd.port()});

    auto reported = std::make_shared<Reported>();
    // The three rates come from two places: 115200 is the request's own rate, 9600 and 43000 are
    // the extra ones. Without any one of them the device set to that rate would be missed.
    search(AutoDetectRequest{115200, {}, std::vector<std::uint32_t>{9600, 43000}, std::nullopt}, recording(reported));

    EXPECT_EQ(by_port(reported->found()),
              by_port({candidate(slow.port(), 9600, "0011223344556677", 5, "VK-100"),
                       candidate(fast.port(), 115200, "A1B2C3D4E5F60718", std::nullopt, "VORK-DTU"),
                       candidate(odd.port(), 43000, "F0E1D2C3B4A59687", std::nullopt, std::nullopt)}));
    // `attempt=1` shows that the first try at the right rate was enough, and the optional values
    // are logged in the `Some(...)` form.
    EXPECT_TRUE(logged(fmt::format("auto-detect success: port={} baud=9600 attempt=1 dev_eui=0011223344556677 "
                                   "device_type=Some(5) device_model=Some(\"VK-100\")",
                                   slow.port())));
    EXPECT_TRUE(logged(fmt::format("serial auto-detect candidate found: session={} port={} baud=43000 fmt=8-1-0 "
                                   "dev_eui=F0E1D2C3B4A59687",
                                   brevanta::serial::auto_detect_session().load(), odd.port())));
}

TEST_F(AutoDetectSearch, ADeviceWithoutDevEuiOrThatAnswersTooLateIsNoMatch) {
    const struct {
        const char* behaviour;
        // Three requests fit the three attempts at 9600, the only rate asked for. A lower count
        // would mean that the search gave up early, a higher one that it kept trying.
        std::uint64_t identity_requests;
    } cases[] = {{"no_dev_eui", 3}, {"silent", 3}, {"late", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.behaviour);
        // A new simulator for each row, so its request counter does not carry over from the row
        // before.
        DevsimClient device(ZELVOFT_DEVSIM_PATH);
        // A late answer comes after the port has been closed and opened at the next rate.
        answer_at(device, 9600, "0011223344556677",
                  {{"device_type", 3}, {"behaviour", c.behaviour}, {"delay_ms", 5000}});
        use_ports({device.port()});
        auto reported = std::make_shared<Reported>();
        search(AutoDetectRequest{9600, {}, std::vector<std::uint32_t>{}, std::nullopt}, recording(reported));
        EXPECT_TRUE(reported->found().empty());
        EXPECT_EQ(device.command({{"op", "probe_state"}})["identity_requests"], c.identity_requests);
        EXPECT_TRUE(logged(fmt::format("auto-detect probe complete without match: port={}", device.port())));
    }
}

TEST_F(AutoDetectSearch, ACancelEndsTheSearchWithoutFurtherCandidates) {
    DevsimClient first(ZELVOFT_DEVSIM_PATH), second(ZELVOFT_DEVSIM_PATH);
    answer_at(first, 9600, "0000000000000001");
    answer_at(second, 9600, "0000000000000002");
    use_ports({first.port(), second.port()});
    auto reported = std::make_shared<Reported>();
    // One port at a time, and the cancel comes with the first device found.
    search(AutoDetectRequest{9600, {first.port(), second.port()}, std::vector<std::uint32_t>{}, 1},
           recording(reported, [](const AutoDetectCandidate&) { brevanta::serial::auto_detect_session().fetch_add(1); }));
    // The hook raises the session counter while the first candidate is being reported, so the
    // search finds its own number outdated before it takes the second port.
    ASSERT_EQ(reported->found().size(), 1u);
    EXPECT_EQ(reported->found()[0].port, first.port());
    EXPECT_TRUE(second.state().received.empty()) << "the second port was never opened";
    // The closing line names the number the search began with. The cancel added one to the
    // counter, so that number is the current value minus 1.
    EXPECT_TRUE(logged(fmt::format("serial auto-detect complete: session={}", brevanta::serial::auto_detect_session().load() - 1)));
}

TEST_F(AutoDetectSearch, ACancelStopsAProbeThatIsUnderWay) {
    DevsimClient device(ZELVOFT_DEVSIM_PATH);
    // The device answers at 1200 only, so a request at another rate stays unanswered and the probe
    // is still waiting when the cancel arrives.
    answer_at(device, 1200, "0000000000000001");
    use_ports({device.port()});
    auto reported = std::make_shared<Reported>();
    // Spawned directly instead of through `search`, which would block this thread until the end
    // and leave nobody to cancel.
    auto done = boost::asio::co_spawn(
        pool_.get_executor(),
        brevanta::serial::run_auto_detect_search(AutoDetectRequest{9600, {}, std::nullopt, std::nullopt},
                                                 recording(reported), test_timing()),
        boost::asio::use_future);
    // Once the probe has written its first request it is under way; then cancel.
    device.wait_for_received([](const auto& bytes) { return !bytes.empty(); });
    brevanta::serial::auto_detect_session().fetch_add(1);
    // The limited wait turns a search that ignores the cancel into a failed test instead of a
    // `get()` that blocks. `get()` then rethrows anything the coroutine threw.
    ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
    done.get();
    EXPECT_TRUE(reported->found().empty());
    // No reply was sent, so the empty result comes from the cancel and not from an answer that was
    // thrown away.
    EXPECT_EQ(device.command({{"op", "probe_state"}})["replies"], 0);
    EXPECT_FALSE(logged(fmt::format("auto-detect probe complete without match: port={}", device.port())))
        << "a retired probe writes no closing line";
}

TEST_F(AutoDetectSearch, ASecondSearchMakesTheFirstStale) {
    DevsimClient first(ZELVOFT_DEVSIM_PATH), second(ZELVOFT_DEVSIM_PATH);
    answer_at(first, 9600, "0000000000000001");
    answer_at(second, 9600, "0000000000000002");
    use_ports({first.port(), second.port()});
    auto older = std::make_shared<Reported>();
    auto newer = std::make_shared<Reported>();
    // The newer search runs on its own and may outlast the older one, so its end needs a separate
    // signal.
    std::promise<void> newer_done;
    const auto executor = pool_.get_executor();
    // Meant to run once, from the older search's only candidate: a second `set_value` on the
    // promise would throw. It refers to locals of the test, which is why the body waits for
    // `newer_done` before it goes on.
    const auto start_newer = [&, executor](const AutoDetectCandidate&) {
        boost::asio::co_spawn(executor,
                              brevanta::serial::run_auto_detect_search(
                                  AutoDetectRequest{9600, {}, std::vector<std::uint32_t>{}, std::nullopt},
                                  recording(newer), test_timing()),
                              [&newer_done](std::exception_ptr) { newer_done.set_value(); });
    };
    // With one port at a time and the first port preferred, the older search has not reached the
    // second port when the newer one begins. The newer search sets no limit and may probe both
    // together.
    search(AutoDetectRequest{9600, {first.port(), second.port()}, std::vector<std::uint32_t>{}, 1},
           recording(older, start_newer));
    ASSERT_EQ(newer_done.get_future().wait_for(30s), std::future_status::ready);
    ASSERT_EQ(older->found().size(), 1u) << "the older search stops at its next finished task";
    EXPECT_EQ(older->found()[0].port, first.port());
    // Both devices are expected here, including the one the older search has already reported:
    // results are not shared between searches.
    const auto newer_found = by_port(newer->found());
    ASSERT_EQ(newer_found.size(), 2u);
    EXPECT_EQ(newer_found, by_port({candidate(first.port(), 9600, "0000000000000001", std::nullopt, std::nullopt),
                                    candidate(second.port(), 9600, "0000000000000002", std::nullopt, std::nullopt)}));
}

TEST_F(AutoDetectSearch, APortHeldByAConnectionIsRetriedThenGivenUp) {
    using brevanta::transport::TransportManager;
    DevsimClient device(ZELVOFT_DEVSIM_PATH);
    answer_at(device, 9600, "0000000000000001");
    use_ports({device.port()});
    // Takes the port through the transport manager as a normal connection would. An empty result
    // means success; otherwise it holds the error whose text is shown.
    const auto failure = run_to_end(
        pool_.get_executor(),
        TransportManager::instance().connect(brevanta::transport::TransportConfig{
            brevanta::transport::DataSource::Serial, brevanta::transport::SerialConfig{device.port(), 9600, 8, 1, 0}}));
    ASSERT_FALSE(failure) << failure->display();

    auto reported = std::make_shared<Reported>();
    search(AutoDetectRequest{9600, {}, std::vector<std::uint32_t>{}, std::nullopt}, recording(reported));
    // Disconnects before the checks, so the port is released whatever they find and the search at
    // the end can open it.
    run_to_end(pool_.get_executor(), TransportManager::instance().disconnect(brevanta::transport::DataSource::Serial));

    EXPECT_TRUE(reported->found().empty());
    // A port that is in use is tried three times at the same rate, and each failed open logs its
    // attempt number with the system's text for EBUSY.
    for (int attempt = 1; attempt <= 3; ++attempt) {
        EXPECT_TRUE(logged(fmt::format("auto-detect open failed: port={} baud=9600 attempt={} err=Device or resource busy",
                                       device.port(), attempt)));
    }
    EXPECT_TRUE(logged(fmt::format("auto-detect probe complete without match: port={}", device.port())));

    // The same request against the same device now succeeds, which shows that the held port alone
    // caused the earlier miss.
    auto after = std::make_shared<Reported>();
    search(AutoDetectRequest{9600, {}, std::vector<std::uint32_t>{}, std::nullopt}, recording(after));
    EXPECT_EQ(after->found().size(), 1u) << "the port is free again once the connection is closed";
}

}  // namespace
