/*
 * Drives the gate that stands between property changes and the streams that receive them. A value
 * passes only if its characteristic is subscribed; during a read it is held, and when the read
 * ends one copy of the answer is dropped for each stream. Calls go in the order subscribed,
 * read_started, changed, read_ended, with a Stream's address as its identity.
 */
#include <gtest/gtest.h>

#include "bluetooth/platforms/linux/notification_gate.hpp"

namespace brevanta::bluetooth::platforms::bluez {
namespace {

using Bytes = NotificationGate::Bytes;

constexpr const char* kRx = "/org/bluez/hci0/dev_C4/service0010/char0013";
constexpr const char* kTx = "/org/bluez/hci0/dev_C4/service0010/char0011";

struct Stream {
    std::vector<Bytes> received;
    // The callback holds this, so the Stream must stay in place while the gate may still call it.
    NotificationGate::Deliver deliver() {
        return [this](Bytes value) { received.push_back(std::move(value)); };
    }
};

TEST(NotificationGate, OnlySubscribedCharacteristicsNotify) {
    NotificationGate gate;
    Stream stream;
    gate.subscribed(kRx);
    // The change on the unsubscribed path comes first, so a leak would show up as an extra leading
    // value.
    gate.changed(kTx, {0x7E}, &stream, stream.deliver());
    gate.changed(kRx, {0x01}, &stream, stream.deliver());
    EXPECT_EQ(stream.received, (std::vector<Bytes>{{0x01}}));
}

TEST(NotificationGate, AReadsEchoIsDroppedOncePerStreamAndNotificationsDuringTheReadFollowInOrder) {
    struct Case {
        const char* what;
        std::vector<Bytes> during_read;
        std::optional<Bytes> answer;
        std::vector<Bytes> received;
    };
    // With 05 published twice and 05 as the answer, one copy is the echo and the other is
    // delivered. A failed read has no answer to match, so its 05 is delivered too.
    const Case cases[] = {
        {"echo alone", {{0x05}}, Bytes{0x05}, {}},
        {"notification before the echo", {{0x02}, {0x05}}, Bytes{0x05}, {{0x02}}},
        {"notification after the echo", {{0x05}, {0x03}}, Bytes{0x05}, {{0x03}}},
        {"a notification equal to the echo", {{0x05}, {0x05}}, Bytes{0x05}, {{0x05}}},
        {"no echo published", {{0x02}}, Bytes{0x05}, {{0x02}}},
        {"failed read", {{0x05}}, std::nullopt, {{0x05}}},
    };
    for (const auto& c : cases) {
        NotificationGate gate;
        Stream first;
        Stream second;
        gate.subscribed(kRx);
        gate.read_started(kRx);
        for (const auto& value : c.during_read) {
            // Both streams get the same values, since dropping the echo for one must not use it up
            // for the other.
            gate.changed(kRx, value, &first, first.deliver());
            gate.changed(kRx, value, &second, second.deliver());
        }
        EXPECT_TRUE(first.received.empty()) << c.what;
        gate.read_ended(kRx, c.answer);
        EXPECT_EQ(first.received, c.received) << c.what;
        EXPECT_EQ(second.received, c.received) << c.what;
        gate.changed(kRx, {0x09}, &first, first.deliver());
        EXPECT_EQ(first.received.back(), (Bytes{0x09})) << c.what << ": after the read";
    }
}

// Two reads produce two echoes: of 05, 02, 05 both 05s are dropped and 02 remains. The first
// read_ended releases nothing, as one read is still open.
TEST(NotificationGate, OverlappingReadsHoldUntilTheLastEnds) {
    NotificationGate gate;
    Stream stream;
    gate.subscribed(kRx);
    gate.read_started(kRx);
    gate.read_started(kRx);
    gate.changed(kRx, {0x05}, &stream, stream.deliver());
    gate.changed(kRx, {0x02}, &stream, stream.deliver());
    gate.changed(kRx, {0x05}, &stream, stream.deliver());
    gate.read_ended(kRx, Bytes{0x05});
    EXPECT_TRUE(stream.received.empty());
    gate.read_ended(kRx, Bytes{0x05});
    EXPECT_EQ(stream.received, (std::vector<Bytes>{{0x02}}));
}

}  // namespace
}  // namespace brevanta::bluetooth::platforms::bluez
