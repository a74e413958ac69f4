/*
 * Groups the results of two link tests under one record, LinkTest, which holds a LoRaWAN result
 * and a script result by value. The script result in turn owns a vector of per-slot items, so
 * copying a LinkTest copies the items too. Status and time are kept per test and again per script
 * item, and no code here keeps those levels in step.
 */
#pragma once
// The link-test results of a device's parameter tree.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// Result of the LoRaWAN link test; updated_at in ms since the epoch.
struct LorawanLinkTest {
    std::string status;
    // Signed, so readings below zero are kept as they are; a fresh record holds 0, which by itself
    // does not tell a missing reading from a measured one.
    std::int64_t rssi = 0;
    std::int64_t snr = 0;
    std::int64_t sf = 0;
    // Milliseconds since the epoch outgrow 32 bits: 1700000000000 is far above 4294967295. The
    // initial 0 reads as the start of 1970.
    std::int64_t updated_at = 0;
};

template <>
struct RecordDeclaration<LorawanLinkTest> {
    static constexpr std::string_view name = "LorawanLinkTest";
    static constexpr std::tuple fields{field("status", &LorawanLinkTest::status), field("rssi", &LorawanLinkTest::rssi),
                                       field("snr", &LorawanLinkTest::snr), field("sf", &LorawanLinkTest::sf),
                                       field("updated_at", &LorawanLinkTest::updated_at)};
};

// One script slot's link test.
struct ScriptLinkTestItem {
    std::string recv;
    std::string send;
    // A plain number in the declaration too, not the ScriptPort enum.
    std::int64_t port = 0;
    std::string status;
    bool visible = false;
    std::int64_t updated_at = 0;
};

template <>
struct RecordDeclaration<ScriptLinkTestItem> {
    static constexpr std::string_view name = "ScriptLinkTestItem";
    static constexpr std::tuple fields{
        field("recv", &ScriptLinkTestItem::recv),       field("send", &ScriptLinkTestItem::send),
        field("port", &ScriptLinkTestItem::port),       field("status", &ScriptLinkTestItem::status),
        field("visible", &ScriptLinkTestItem::visible), field("updated_at", &ScriptLinkTestItem::updated_at)};
};

// Result of the script link test, one item per slot.
struct ScriptLinkTest {
    std::string status;
    // An item carries no slot number, so its position is all that tells which slot it belongs to;
    // dropping or reordering items loses that link. The vector starts empty.
    std::vector<ScriptLinkTestItem> items;
    std::int64_t updated_at = 0;
};

template <>
struct RecordDeclaration<ScriptLinkTest> {
    static constexpr std::string_view name = "ScriptLinkTest";
    static constexpr std::tuple fields{field("status", &ScriptLinkTest::status), field("items", &ScriptLinkTest::items),
                                       field("updated_at", &ScriptLinkTest::updated_at)};
};

// Both results live inside the record and start from their own defaults, so neither is ever null.
struct LinkTest {
    LorawanLinkTest lorawan;
    ScriptLinkTest script;
};

template <>
struct RecordDeclaration<LinkTest> {
    static constexpr std::string_view name = "LinkTest";
    static constexpr std::tuple fields{field("lorawan", &LinkTest::lorawan), field("script", &LinkTest::script)};
};

}  // namespace zelvoft::declared
