/*
 * Takes a door through its life: the addresses it refuses, the url it gives while running, a port
 * already taken, and what a stop does to clients. The harness brings a door that is already
 * started, so tests that need a failing start build another over the same shell and assets. A
 * token belongs to one start, so an older one stops working after a restart.
 */
#include <gtest/gtest.h>

#include <future>
#include <regex>

#include "door_fixture.hpp"

namespace zelvoft {
namespace {

using test::DoorHarness;

class DoorAddress : public ::testing::TestWithParam<std::string> {};

TEST_P(DoorAddress, IsRefusedUnlessItIsTheLoopbackWithAPort) {
    DoorHarness harness;
    LoopbackDoor door(harness.shell, harness.assets.provider(), GetParam());
    const auto started = door.start();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find(GetParam()), std::string::npos) << started.error();
    EXPECT_EQ(door.url(), "");
}

INSTANTIATE_TEST_SUITE_P(Cases, DoorAddress,
                         ::testing::Values("0.0.0.0:0", "192.168.1.10:8080", "localhost:0", "127.0.0.10:0",
                                           "[::1]:0", "127.0.0.1", "127.0.0.1:", "127.0.0.1:70000",
                                           "127.0.0.1:-1", "127.0.0.1:80x", " 127.0.0.1:0"),
                         [](const auto& info) { return test::case_name(info.param); });

TEST(DoorLifecycle, PrintsItsAddressWithAFreshTokenAtEachStart) {
    DoorHarness harness;
    const std::regex form(R"(http://127\.0\.0\.1:(\d+)/\?token=[0-9a-f]{32})");
    std::smatch match;
    const std::string first = harness.door.url();
    ASSERT_TRUE(std::regex_match(first, match, form)) << first;
    EXPECT_EQ(std::stoi(match[1]), harness.port());
    const std::string old_token = harness.token();

    harness.door.stop();
    EXPECT_EQ(harness.door.url(), "");
    ASSERT_TRUE(harness.door.start());
    EXPECT_NE(harness.token(), old_token);

    // Built for the restarted door, then given the old token: the 403 here against the 200 of the
    // untouched request shows that the token decides.
    auto stale = test::invoke_request(harness, "echo", "{}");
    stale.set("X-Zelvoft-Token", old_token);
    EXPECT_EQ(test::send(harness, stale).result_int(), 403);
    EXPECT_EQ(test::send(harness, test::invoke_request(harness, "echo", "{}")).result_int(), 200);
}

TEST(DoorLifecycle, APortInUseIsReported) {
    DoorHarness harness;
    LoopbackDoor second(harness.shell, harness.assets.provider(), "127.0.0.1:" + std::to_string(harness.port()));
    const auto started = second.start();
    ASSERT_FALSE(started);
    EXPECT_NE(started.error().find("cannot listen"), std::string::npos) << started.error();
}

TEST(DoorLifecycle, StopClosesPendingCallsAndEventPages) {
    DoorHarness harness;
    auto held_call = std::async(std::launch::async, [&harness] {
        try {
            test::send(harness, test::invoke_request(harness, "hold", "{}"));
            return false;
        } catch (const boost::system::system_error&) {
            return true;  // the connection closed without an answer
        }
    });
    // Taken before the stop, so that the call has reached its command and the stop meets it
    // pending.
    auto held = harness.commands.held_responders(1);
    test::EventPage page(harness);
    ASSERT_TRUE(page.opened());

    harness.door.stop();

    EXPECT_TRUE(held_call.get());
    EXPECT_FALSE(page.next());
    // The command ends after the door has gone; its answer has nowhere to go and is dropped.
    held.back().resolve(Json("late"));
    // No expectation follows: emitting with no page left only has to get through.
    harness.events.emit("after_stop", nullptr);
}

}  // namespace
}  // namespace zelvoft
