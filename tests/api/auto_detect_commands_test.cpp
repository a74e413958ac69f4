// The serial commands as the page calls them: the port list, the search with its two events,
// and the state of the serial connection.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <mutex>

#include "api/auto_detect_commands.hpp"
#include "serial/auto_detect_session.hpp"
#include "serial/port_list.hpp"
#include "support/app_fixture.hpp"
#include "serial/fixed_ports.hpp"
#include "support/devsim_client.hpp"
#include "transport/coroutine_runner.hpp"
#include "transport/manager.hpp"

namespace {

using brevanta::serial::AutoDetectCandidate;
using brevanta::serial::SerialFormat;
using zelvoft::Json;
using zelvoft::test::Answer;
using Names = std::vector<std::string>;

// Records the events of the app's bus so tests can check their order and content. The handler uses
// this object's mutex and list, which are destroyed before the app fixture, so the destructor has
// to unsubscribe first.
class AutoDetectCommands : public ::testing::Test {
protected:
    AutoDetectCommands() {
        subscription_ = fixture_.app().events().subscribe([this](const std::string& name, const Json& payload) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(name, payload);
        });
    }
    ~AutoDetectCommands() override {
        fixture_.app().events().unsubscribe(subscription_);
        // The installed port list lies outside this object and would otherwise carry over into the
        // next test.
        zelvoft::test::FixedPorts::reset();
    }

    void use_ports(Names names) { zelvoft::test::FixedPorts::install(std::move(names)); }

    Answer scan(Json arguments) {
        return fixture_.invoke("scan_serial_auto_detect_stream", std::move(arguments));
    }

    std::vector<std::pair<std::string, Json>> events() {
        std::lock_guard lock(mutex_);
        return events_;
    }

    zelvoft::test::AppFixture fixture_;
    std::mutex mutex_;
    std::vector<std::pair<std::string, Json>> events_;
    zelvoft::EventBus::Subscription subscription_ = 0;
};

// The search takes its config with snake_case keys, while the candidates it reports use camelCase
// ones such as dataBits.
const Json kConfig9600{{"port", ""}, {"baud", 9600}, {"data_bits", 8}, {"stop_bits", 1}, {"parity_bits", 0}};

// Compares the serialized text rather than parsed values, so a changed key order fails too. In the
// second case the two empty optionals must leave their keys out altogether, not appear as null.
TEST(AutoDetectCandidateJson, KeysInOrderWithTypeAndModelOnlyWhenGiven) {
    const AutoDetectCandidate full{"COM3", 9600, SerialFormat{8, 1, 0}, "0011223344556677", 5, "VK-100"};
    EXPECT_EQ(zelvoft::candidate_json(full).dump(),
              R"({"port":"COM3","baud":9600,"dataBits":8,"stopBits":1,"parityBits":0,"devEui":"0011223344556677","deviceType":5,"deviceModel":"VK-100"})");
    const AutoDetectCandidate bare{"COM3", 115200, SerialFormat{8, 1, 0}, "0011223344556677", std::nullopt, std::nullopt};
    EXPECT_EQ(zelvoft::candidate_json(bare).dump(),
              R"({"port":"COM3","baud":115200,"dataBits":8,"stopBits":1,"parityBits":0,"devEui":"0011223344556677"})");
}

TEST_F(AutoDetectCommands, ASearchEmitsThePortsThenEachCandidateAndAnswersNull) {
    zelvoft::test::DevsimClient device(ZELVOFT_DEVSIM_PATH);
    // Has to come before the scan: the candidate expected below carries this baud rate, identifier
    // and model. No type is given here, and deviceType is expected to be missing.
    device.command({{"op", "probe_config"}, {"baud", 9600}, {"dev_eui", "0011223344556677"}, {"model", "VK-100"}});
    use_ports({device.port(), "/dev/zelvoft-no-such-port"});
    const auto answer = scan({{"config", kConfig9600}, {"preferredPorts", Names{device.port()}},
                              {"preferredBauds", Json::array()}, {"maxConcurrency", nullptr}});
    ASSERT_TRUE(answer.resolved) << answer.value.dump();
    EXPECT_TRUE(answer.value.is_null());
    // Read without waiting, so both events must have been delivered by the time the command
    // answers. The port that does not exist is listed in the first event but causes neither a
    // candidate nor a rejection.
    const auto seen = events();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, "serial_auto_detect_ports");
    EXPECT_EQ(seen[0].second, (Json{{"ports", Names{device.port(), "/dev/zelvoft-no-such-port"}}}));
    EXPECT_EQ(seen[1].first, "serial_auto_detect_candidate");
    EXPECT_EQ(seen[1].second.dump(),
              fmt::format(R"({{"port":"{}","baud":9600,"dataBits":8,"stopBits":1,"parityBits":0,"devEui":"0011223344556677","deviceModel":"VK-100"}})",
                          device.port()));
}

// Covers a missing config, text where a list is expected, a negative baud rate and a fractional
// count. The unchanged session value and the empty event list show that each rejection came before
// a search began.
TEST_F(AutoDetectCommands, ABadArgumentRejectsBeforeASearchStarts) {
    use_ports({});
    const auto session = brevanta::serial::auto_detect_session().load();
    const struct {
        Json arguments;
        std::string key;
    } cases[] = {
        {Json::object(), "config"},
        {{{"config", kConfig9600}, {"preferredPorts", "COM3"}}, "preferredPorts"},
        {{{"config", kConfig9600}, {"preferredBauds", {-1}}}, "preferredBauds"},
        {{{"config", kConfig9600}, {"maxConcurrency", 1.5}}, "maxConcurrency"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const auto answer = scan(c.arguments);
        EXPECT_FALSE(answer.resolved);
        EXPECT_TRUE(answer.value.get<std::string>().starts_with(
            fmt::format("invalid args `{}` for command `scan_serial_auto_detect_stream`: ", c.key)))
            << answer.value.dump();
    }
    EXPECT_EQ(brevanta::serial::auto_detect_session().load(), session);
    EXPECT_TRUE(events().empty());
}

TEST_F(AutoDetectCommands, PortListAndConnectionInfo) {
    use_ports({"COM10", "COM2"});
    const auto ports = zelvoft::get_serial_ports_command(fixture_.app(), zelvoft::CommandArgs("get_serial_ports", Json::object()));
    ASSERT_TRUE(ports);
    // Installed as COM10, COM2 and expected in numeric order; sorting as plain text would put
    // COM10 first, because the character 1 sorts before 2.
    EXPECT_EQ(ports.value(), Json(Names{"COM2", "COM10"}));

    const auto info = fixture_.invoke("get_serial_connection_info", Json::object());
    ASSERT_TRUE(info.resolved);
    EXPECT_EQ(info.value.dump(), R"({"connected":false,"port":null,"baud":null})");

    zelvoft::test::DevsimClient device(ZELVOFT_DEVSIM_PATH);
    auto& manager = brevanta::transport::TransportManager::instance();
    const auto failure = zelvoft::test::run_to_end(
        fixture_.app().runtime().executor(),
        manager.connect(brevanta::transport::TransportConfig{
            brevanta::transport::DataSource::Serial, brevanta::transport::SerialConfig{device.port(), 9600, 8, 1, 0}}));
    // The message is built only when the assertion fails, so the empty optional is not
    // dereferenced on success.
    ASSERT_FALSE(failure) << failure->display();
    const auto connected = fixture_.invoke("get_serial_connection_info", Json::object());
    // The manager is one instance for the whole process, so the connection is closed here before
    // it can show up in another test. The answer checked below was taken while it was still open.
    zelvoft::test::run_to_end(fixture_.app().runtime().executor(), manager.disconnect(brevanta::transport::DataSource::Serial));
    EXPECT_EQ(connected.value.dump(), R"({"connected":true,"port":null,"baud":null})");
}

}  // namespace
