/*
 * Joins the records of the parameter headers into one tree that owns all its parts by value, so a
 * copy of the root is an independent copy of everything below it. Single settings are plain
 * members, and whatever a device can have several of is a vector. The root's table names only its
 * direct members; each nested type brings its own table and its own entry in the registry.
 */
#pragma once
// The root record of a device's parameter tree: everything the tool knows about one device.
#include <cstdint>
#include <vector>

#include "protocol/types/declared.hpp"
#include "protocol/types/param_identity.hpp"
#include "protocol/types/param_interfaces.hpp"
#include "protocol/types/param_link_tests.hpp"
#include "protocol/types/param_lorawan.hpp"
#include "protocol/types/param_sensors.hpp"
#include "protocol/types/rtu_event_config.hpp"

namespace zelvoft::declared {

// The root of a device's parameter tree.
struct ProtocolParam {
    BaseInfo info;
    Lorawan lorawan;
    UartConfig uart;
    // Starts empty like the other vectors, so slot 0 does not exist until an element is added, and
    // indexing a fresh record is out of bounds.
    std::vector<Script> script;
    // A separate list beside script, not a member of each Script, so resizing one does not resize
    // the other.
    std::vector<ScriptEventTrigger> script_events;
    Sensor sensor;
    Bluetooth bluetooth;
    DtuHeartbeat dtu_heartbeat;
    TimeoutConfig timeout;
    Extend extend;
    EventConfig event;
    // The element types of relays, analogs, inputs and script_events are registered as interfaces,
    // while this root is registered as a class.
    std::vector<RtuRelayConfig> relays;
    std::vector<RtuAnalogConfig> analogs;
    std::vector<RtuInputConfig> inputs;
    // Independent of dtu_heartbeat.period, which belongs to the last report; setting one leaves
    // the other unchanged.
    std::int64_t heartbeat_interval = 0;
    LinkTest link_test;
    std::vector<std::uint8_t> any_buffer;
};

template <>
struct RecordDeclaration<ProtocolParam> {
    static constexpr std::string_view name = "ProtocolParam";
    // The names here are the paths by which the front end reaches a value, for example
    // lorawan.rx2.channel, so renaming one breaks the code that reads it.
    static constexpr std::tuple fields{field("info", &ProtocolParam::info),
                                       field("lorawan", &ProtocolParam::lorawan),
                                       field("uart", &ProtocolParam::uart),
                                       field("script", &ProtocolParam::script),
                                       field("script_events", &ProtocolParam::script_events),
                                       field("sensor", &ProtocolParam::sensor),
                                       field("bluetooth", &ProtocolParam::bluetooth),
                                       field("dtu_heartbeat", &ProtocolParam::dtu_heartbeat),
                                       field("timeout", &ProtocolParam::timeout),
                                       field("extend", &ProtocolParam::extend),
                                       field("event", &ProtocolParam::event),
                                       field("relays", &ProtocolParam::relays),
                                       field("analogs", &ProtocolParam::analogs),
                                       field("inputs", &ProtocolParam::inputs),
                                       field("heartbeat_interval", &ProtocolParam::heartbeat_interval),
                                       field("link_test", &ProtocolParam::link_test),
                                       field("any_buffer", &ProtocolParam::any_buffer)};
};

}  // namespace zelvoft::declared
