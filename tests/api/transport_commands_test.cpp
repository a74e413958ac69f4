// The transport commands and the read-loop bridge, with a pseudo-terminal as the device: what
// the page receives as events and what the commands answer.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <regex>

#include "api/transport_bridge.hpp"
#include "serial/serial_port.hpp"
#include "support/app_fixture.hpp"
#include "support/pty_pair.hpp"
#include "support/temp_folder.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/fake_transport.hpp"
#include "transport/manager.hpp"

namespace {

using brevanta::transport::DataSource;
using brevanta::transport::TransportManager;
using zelvoft::Json;
using zelvoft::test::Answer;
using zelvoft::test::eventually;
using zelvoft::test::FakeTransport;
using zelvoft::test::PtyPair;
using namespace std::chrono_literals;

struct Event {
    std::string name;
    Json payload;
};

class TransportCommandsTest : public ::testing::Test {
protected:
    TransportCommandsTest() {
        subscription_ = app().events().subscribe([this](const std::string& name, const Json& payload) {
            std::lock_guard lock(mutex_);
            events_.push_back(Event{name, payload});
        });
    }
    ~TransportCommandsTest() override {
        fixture_.invoke("transport_disconnect", Json{{"source", 0}});
        fixture_.invoke("transport_disconnect", Json{{"source", 1}});
        TransportManager::instance().set_bluetooth_connect(nullptr);
        app().events().unsubscribe(subscription_);
    }

    zelvoft::App& app() { return fixture_.app(); }

    Answer connect_serial(const std::string& port) {
        return fixture_.invoke("transport_connect", Json{{"config", {{"source", 0}, {"serial", {{"port", port}, {"baud", 115200}, {"data_bits", 8}, {"stop_bits", 1}, {"parity_bits", 0}}}}}});
    }
    Answer connect_bluetooth() {
        return fixture_.invoke("transport_connect", Json{{"config", {{"source", 1}, {"bluetooth", {{"device_id", "AA:BB"}}}}}});
    }
    Answer send(Json arguments) { return fixture_.invoke("transport_send", std::move(arguments)); }
    Answer status(Json arguments) { return fixture_.invoke("transport_status", std::move(arguments)); }

    std::vector<Event> events(const std::string& name) {
        std::lock_guard lock(mutex_);
        std::vector<Event> chosen;
        for (const auto& event : events_) {
            if (event.name == name) chosen.push_back(event);
        }
        return chosen;
    }
    std::vector<Event> wait_for_events(const std::string& name, std::size_t count) {
        EXPECT_TRUE(eventually([&] { return events(name).size() >= count; })) << "waiting for " << count << " " << name;
        return events(name);
    }

    zelvoft::test::AppFixture fixture_;
    std::mutex mutex_;
    std::vector<Event> events_;
    zelvoft::EventBus::Subscription subscription_ = 0;
};

const std::regex kDatatime(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3})");
const std::regex kTimeDiff(R"(([+]|-)\d+\.\d{3})");

TEST_F(TransportCommandsTest, ColouredTextFromTheDeviceBecomesOneRxRecord) {
    PtyPair device;
    ASSERT_TRUE(connect_serial(device.slave_path()).resolved);
    device.write(std::string_view("\x1b[31mRED\x1b[0m\r\n"));
    const auto first = wait_for_events("transport_data", 1).front().payload;
    EXPECT_EQ(first["source"], 0);
    EXPECT_TRUE(std::regex_match(first["datatime"].get<std::string>(), kDatatime)) << first.dump();
    EXPECT_EQ(first["segments"].dump(),
              R"([{"text":"RED","hex":"524544","fg":31,"bg":0,"bold":false,"dim":false,"underline":false}])");
    EXPECT_EQ(first["hex"], "1B5B33316D5245441B5B306D0D0A");
    EXPECT_EQ(first["direction"], "rx");
    const auto first_diff = first["time_diff"].get<std::string>();
    EXPECT_TRUE(first_diff.empty() || std::regex_match(first_diff, kTimeDiff)) << first_diff;

    device.write(std::string_view("\x1b[1;4;32mgo\n"));
    const auto second = wait_for_events("transport_data", 2).back().payload;
    EXPECT_EQ(second["id"], first["id"].get<std::uint32_t>() + 1);
    EXPECT_TRUE(std::regex_match(second["time_diff"].get<std::string>(), kTimeDiff));
    EXPECT_EQ(second["segments"].dump(),
              R"([{"text":"go","hex":"676F0A","fg":32,"bg":0,"bold":true,"dim":false,"underline":true}])");
}

TEST_F(TransportCommandsTest, SentHexReachesTheDeviceAndMakesTxRecords) {
    PtyPair device;
    ASSERT_TRUE(connect_serial(device.slave_path()).resolved);
    const auto sent = send(Json{{"data", "01 02 0a"}, {"sendHex", true}});
    ASSERT_TRUE(sent.resolved) << sent.value;
    EXPECT_EQ(sent.value, Json());
    EXPECT_EQ(device.read_until([](const auto& got) { return got.size() >= 3; }, 10s), (zelvoft::test::Bytes{1, 2, 0x0A}));
    ASSERT_TRUE(send(Json{{"data", "AT\r\n"}, {"sendHex", false}, {"source", 0}}).resolved);
    EXPECT_EQ(device.read_until([](const auto& got) { return got.size() >= 4; }, 10s), zelvoft::test::bytes_of("AT\r\n"));

    const auto records = wait_for_events("transport_data", 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].payload["hex"], "01020A");
    EXPECT_EQ(records[0].payload["direction"], "tx");
    EXPECT_EQ(records[0].payload["source"], 0);
    EXPECT_EQ(records[1].payload["hex"], "41540D0A");
    EXPECT_EQ(records[1].payload["segments"][0]["text"], "AT");
    EXPECT_EQ(records[1].payload["id"], records[0].payload["id"].get<std::uint32_t>() + 1);
    EXPECT_TRUE(std::regex_match(records[1].payload["time_diff"].get<std::string>(), kTimeDiff));
}

TEST_F(TransportCommandsTest, BadHexAndMissingLinksAreAnsweredWithoutRecords) {
    struct Case {
        Json arguments;
        const char* answer;
    };
    const Case cases[] = {
        {Json{{"data", "0g"}, {"sendHex", true}}, "Invalid hex: Invalid character 'g' at position 1"},
        {Json{{"data", "0 g"}, {"sendHex", true}}, "Invalid hex: Invalid character 'g' at position 1"},
        {Json{{"data", "1 2 3"}, {"sendHex", true}}, "Invalid hex: Odd number of digits"},
        {Json{{"data", "zz1"}, {"sendHex", true}}, "Invalid hex: Odd number of digits"},
        {Json{{"data", "0102"}, {"sendHex", true}}, "传输层未初始化"},
        {Json{{"data", "AT"}, {"sendHex", false}, {"source", 0}}, "传输层未初始化"},
        {Json{{"data", "AT"}}, "invalid args `sendHex` for command `transport_send`: command transport_send missing required key sendHex"},
        {Json{{"data", "AT"}, {"sendHex", false}, {"source", 4}},
         "invalid args `source` for command `transport_send`: invalid value: 4, expected one of: 0, 1, 2, 3"},
    };
    for (const auto& c : cases) {
        const auto answer = send(c.arguments);
        EXPECT_FALSE(answer.resolved) << c.arguments.dump();
        EXPECT_EQ(answer.value, c.answer) << c.arguments.dump();
    }
    EXPECT_TRUE(events("transport_data").empty());
    EXPECT_EQ(status(Json::object()).value, false);
    EXPECT_EQ(status(Json{{"source", 2}}).value, false);
    EXPECT_EQ(fixture_.invoke("transport_disconnect", Json::object()).value, Json());

    const auto refused = fixture_.invoke("transport_connect", Json{{"config", {{"source", 0}}}});
    EXPECT_FALSE(refused.resolved);
    EXPECT_EQ(refused.value, "连接失败: Missing serial config");
}

TEST_F(TransportCommandsTest, APathThatIsNoCharacterDeviceIsRefusedBeforeItIsOpened) {
    zelvoft::test::TempFolder folder;
    zelvoft::test::write_text_file(folder.path() / "file", "untouched");
    ASSERT_EQ(mkfifo((folder.path() / "pipe").c_str(), 0600), 0);
    PtyPair device;
    ASSERT_TRUE(connect_serial(device.slave_path()).resolved);

    for (const auto& path : {folder.path() / "file", folder.path() / "pipe", folder.path()}) {
        const auto refused = connect_serial(path.string());
        EXPECT_FALSE(refused.resolved) << path;
        EXPECT_EQ(refused.value, "连接失败: 打开串口失败: " + path.string() + " is not a character device");
    }
    EXPECT_EQ(zelvoft::test::read_text_file(folder.path() / "file"), "untouched");
    EXPECT_EQ(status(Json{{"source", 0}}).value, true) << "the open port stays connected";
}

TEST_F(TransportCommandsTest, ASecondConnectOfASourceReplacesTheFirst) {
    PtyPair first_device;
    PtyPair second_device;
    ASSERT_TRUE(connect_serial(first_device.slave_path()).resolved);
    ASSERT_TRUE(connect_serial(second_device.slave_path()).resolved);
    EXPECT_TRUE(brevanta::serial::SerialPort::open(app().runtime().executor(), first_device.slave_path(), {}))
        << "the first port was closed and given free";

    second_device.write(std::string_view("one\n"));
    wait_for_events("transport_data", 1);
    second_device.write(std::string_view("two\n"));
    wait_for_events("transport_data", 2);
    const auto records = events("transport_data");
    ASSERT_EQ(records.size(), 2u) << "one read loop for the new connection";
    EXPECT_EQ(records[1].payload["segments"][0]["text"], "two");
    EXPECT_EQ(status(Json{{"source", 0}}).value, true);
}

TEST_F(TransportCommandsTest, AHangUpIsReportedTwiceAndLeavesTheSourceUnconnected) {
    PtyPair device;
    ASSERT_TRUE(connect_serial(device.slave_path()).resolved);
    device.write(std::string_view("bye\n"));
    wait_for_events("transport_data", 1);
    device.hang_up();
    const auto reports = wait_for_events("transport_status", 2);
    ASSERT_EQ(reports.size(), 2u);
    for (const auto& report : reports) EXPECT_EQ(report.payload.dump(), R"({"connected":false,"source":0})");
    EXPECT_EQ(status(Json{{"source", 0}}).value, false);
    EXPECT_EQ(send(Json{{"data", "AT"}, {"sendHex", false}}).value, "传输层未初始化");
    EXPECT_EQ(TransportManager::instance().get(DataSource::Serial), nullptr);
}

TEST_F(TransportCommandsTest, BluetoothUnitsAlsoGoOutAsHexAndALostLinkIsAnnounced) {
    auto link = std::make_shared<FakeTransport>();
    TransportManager::instance().set_bluetooth_connect(zelvoft::test::hand_out({link}));
    ASSERT_TRUE(connect_bluetooth().resolved);
    ASSERT_TRUE(eventually([&] { return link->starts == 1; }));
    link->deliver("\x1b[31m", 0);
    link->deliver("red", 1);
    const auto records = wait_for_events("transport_data", 2);
    EXPECT_EQ(records[1].payload["segments"][0]["fg"], 31) << "the style carries from unit to unit of one loop";
    EXPECT_EQ(records[1].payload["source"], 1);
    const auto hex = wait_for_events("bluetooth_data", 2);
    EXPECT_EQ(hex[1].payload, records[1].payload["hex"]);

    link->report(false);
    wait_for_events("transport_status", 2);
    EXPECT_EQ(events("bluetooth_disconnect").size(), 1u);
    EXPECT_EQ(events("bluetooth_disconnect").front().payload, Json());
    EXPECT_EQ(status(Json{{"source", 1}}).value, false);
}

TEST_F(TransportCommandsTest, TheCleanUpOfALinkThatWasReplacedLeavesTheNewOneAlone) {
    auto old_link = std::make_shared<FakeTransport>();
    auto new_link = std::make_shared<FakeTransport>();
    TransportManager::instance().set_bluetooth_connect(zelvoft::test::hand_out({old_link, new_link}));
    ASSERT_TRUE(connect_bluetooth().resolved);
    ASSERT_TRUE(eventually([&] { return old_link->starts == 1; }));
    ASSERT_TRUE(connect_bluetooth().resolved);
    ASSERT_TRUE(eventually([&] { return new_link->starts == 1; }));

    // The old link's end is cleaned up only after the new one was registered.
    zelvoft::test::run_to_end(app().runtime().executor(),
                              zelvoft::handle_transport_closed(app(), DataSource::Bluetooth, old_link));
    EXPECT_EQ(TransportManager::instance().get(DataSource::Bluetooth), new_link);
    EXPECT_EQ(status(Json{{"source", 1}}).value, true);
    EXPECT_TRUE(events("transport_status").empty()) << "the source is still connected";
    zelvoft::test::run_to_end(app().runtime().executor(), zelvoft::read_loop_task(app(), DataSource::Bluetooth));
    EXPECT_EQ(new_link->starts, 1) << "the new link's read-loop claim was kept";

    zelvoft::test::run_to_end(app().runtime().executor(),
                              zelvoft::handle_transport_closed(app(), DataSource::Bluetooth, new_link));
    EXPECT_EQ(TransportManager::instance().get(DataSource::Bluetooth), nullptr);
    EXPECT_EQ(new_link->disconnects, 0) << "a link that ended by itself is dropped, not closed";
    EXPECT_EQ(wait_for_events("transport_status", 1).front().payload.dump(), R"({"connected":false,"source":1})");
}

TEST_F(TransportCommandsTest, AReadLoopStartsOncePerConnection) {
    auto link = std::make_shared<FakeTransport>();
    TransportManager::instance().set_bluetooth_connect(zelvoft::test::hand_out({link}));
    // No connection yet: the claim is withdrawn and a later start goes ahead.
    zelvoft::test::run_to_end(app().runtime().executor(), zelvoft::read_loop_task(app(), DataSource::Bluetooth));
    ASSERT_TRUE(connect_bluetooth().resolved);
    ASSERT_TRUE(eventually([&] { return link->starts == 1; }));
    zelvoft::test::run_to_end(app().runtime().executor(), zelvoft::read_loop_task(app(), DataSource::Bluetooth));
    EXPECT_EQ(link->starts, 1);
}

}  // namespace
