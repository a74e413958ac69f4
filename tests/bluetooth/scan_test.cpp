// Scans over a scripted adapter: the lists, the streamed updates, the final event and the stop.
#include "bluetooth/link_fixture.hpp"
#include "bluetooth/scan.hpp"

namespace {

using namespace zelvoft::test;
using namespace std::chrono_literals;

class ScanTest : public LinkFixture {
protected:
    // Runs a streamed scan in the background, collecting its updates.
    struct StreamedScan {
        // Guards updates, which the scan appends to on a pool thread while the test reads it.
        std::mutex mutex;
        std::vector<std::vector<BluetoothDeviceInfo>> updates;
        std::future<Outcome<void>> answer;
        std::size_t count() {
            std::lock_guard lock(mutex);
            return updates.size();
        }
    };
    std::unique_ptr<StreamedScan> start_stream(std::optional<std::uint64_t> seconds) {
        // On the heap, so the address that the collector captures stays the same when the pointer
        // is returned.
        auto scan = std::make_unique<StreamedScan>();
        auto* collected = scan.get();
        const ScanUpdate collect = [collected](const std::vector<BluetoothDeviceInfo>& devices) {
            std::lock_guard lock(collected->mutex);
            collected->updates.push_back(devices);
        };
        scan->answer = boost::asio::co_spawn(pool, scan_stream(collect, seconds), boost::asio::use_future);
        // Waits until discovery has started, so that a test does not report events before the scan
        // is running.
        EXPECT_TRUE(eventually([&] { return adapter->scan_starts > 0; }));
        return scan;
    }
    void report(AdapterEventKind kind, std::string id) {
        AdapterEvent event{kind, std::move(id)};  // named: see the fake's notify
        run(adapter->stream()->send(std::move(event)));
    }
};

TEST_F(ScanTest, AStreamReportsChangesAndSendsItsLastListWhenStopped) {
    // The blanks around the name are there to be trimmed: the final list must say "Sensor A".
    device->advertise("  Sensor A ", -60);
    auto other = std::make_shared<FakePeripheral>("0A:00:00:00:00:02");
    adapter->add(other);
    auto scan = start_stream(std::numeric_limits<std::uint64_t>::max());  // cut to a sane window
    report(AdapterEventKind::DeviceDiscovered, kDeviceId);
    report(AdapterEventKind::DeviceDiscovered, "0A:00:00:00:00:02");
    // Each report may bring an update of its own, so the wait is for a list holding both devices.
    // The check for empty protects back().
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(scan->mutex);
        return !scan->updates.empty() && scan->updates.back().size() == 2;
    }));
    device->advertise(std::nullopt, -50);  // a name no longer advertised is kept
    // No event is reported for the new signal strength, so the scan has to notice it by looking at
    // the device again. Index 1 is kDeviceId, because "0A" sorts before "AA".
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(scan->mutex);
        return scan->updates.back().size() == 2 && scan->updates.back()[1].rssi == -50;
    }));
    // Taken once the list has settled, so the one further update must be the final list.
    const auto before_stop = scan->count();
    run(stop_scan());
    // The limit keeps a scan that ignores the stop from blocking the test forever in get.
    ASSERT_EQ(scan->answer.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(scan->answer.get());
    std::lock_guard lock(scan->mutex);
    ASSERT_EQ(scan->updates.size(), before_stop + 1) << "the final list follows the stop";
    const auto& last = scan->updates.back();
    ASSERT_EQ(last.size(), 2u);
    EXPECT_EQ(last[0].id, "0A:00:00:00:00:02") << "sorted by id";
    // This device never advertised, so it shows the defaults for a missing name and signal
    // strength.
    EXPECT_EQ(last[0].name, "Unknown");
    EXPECT_EQ(last[0].rssi, 0);
    EXPECT_EQ(last[1].name, "Sensor A");
    EXPECT_EQ(last[1].rssi, -50);
    EXPECT_EQ(zelvoft::Json(last[1]).dump(),
              R"({"name":"Sensor A","id":"AA:BB:CC:DD:EE:01","address":"AA:BB:CC:DD:EE:01","rssi":-50,"services":[]})");
}

TEST_F(ScanTest, ADisconnectedDeviceLeavesTheList) {
    auto scan = start_stream(std::nullopt);
    report(AdapterEventKind::DeviceDiscovered, kDeviceId);
    // Waiting for exact counts works because a list that has not changed is not sent again;
    // otherwise the count could run past the number between two looks.
    ASSERT_TRUE(eventually([&] { return scan->count() == 1; }));
    report(AdapterEventKind::DeviceDisconnected, kDeviceId);
    ASSERT_TRUE(eventually([&] { return scan->count() == 2; }));
    std::lock_guard lock(scan->mutex);
    EXPECT_TRUE(scan->updates.back().empty());
}

TEST_F(ScanTest, AnEndedEventStreamStillLetsTheScanRunToItsStop) {
    auto scan = start_stream(std::nullopt);
    // Only the event source ends here. The scan must neither fail nor finish early, but wait for
    // stop_scan and then answer with success.
    adapter->stream()->close_sender();
    run(stop_scan());
    ASSERT_EQ(scan->answer.wait_for(20s), std::future_status::ready);
    EXPECT_TRUE(scan->answer.get());
    EXPECT_EQ(scan->count(), 1u) << "only the final, empty list";
}

TEST_F(ScanTest, FailuresOfTheDiscoveryAreAnswered) {
    adapter->start_script.set({Script::fails("radio off")});
    // A window of zero seconds makes the scan end at once, so the test need not stop it.
    EXPECT_EQ(run(scan(0)).error(), "Start scan error: radio off");
    adapter->start_script.set({Script::ok()});
    // The first stop succeeds and the second fails, so the expected error also shows that a scan
    // makes two stops and answers the failure of the later one.
    adapter->stop_script.set({Script::ok(), Script::fails("busy")});
    EXPECT_EQ(run(scan(0)).error(), "Stop scan error: busy");
}

TEST_F(ScanTest, TheAdapterIsCachedAndItsAbsenceAnswered) {
    EXPECT_TRUE(run(scan(0)));
    EXPECT_TRUE(run(scan(0)));
    // Two scans, one query: the second used the cached adapter.
    EXPECT_EQ(central->queries, 1);
    // Installing another central must also drop the cached adapter, or the next scan would still
    // succeed with the old one.
    use_central(std::make_shared<FakeCentral>(std::vector<AdapterHandle>{}));
    EXPECT_EQ(run(scan(0)).error(), "No Bluetooth adapters found");
    run(stop_scan());  // no adapter: nothing to stop, no failure
}

}  // namespace
