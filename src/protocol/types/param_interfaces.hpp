#pragma once
// The interface records of a device's parameter tree: serial ports, scripts, Bluetooth
// advertising, the DTU heartbeat and the emergency alarm.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The port of a script slot; slot 0, the heartbeat packet, always goes over LoRa.
enum class ScriptPort : std::uint8_t {
    RS485 = 0,
    RS232 = 1,
    LORA = 2,
};

template <>
struct EnumDeclaration<ScriptPort> {
    static constexpr std::string_view name = "ScriptPort";
    static constexpr std::array members{
        labelled("RS485", ScriptPort::RS485, "RS485"),
        labelled("RS232", ScriptPort::RS232, "RS232"),
        labelled("LORA", ScriptPort::LORA, "LORA"),
    };
};

// Line settings of one serial port as the device codes them.
struct UartCfg {
    std::int64_t baud = 0;
    std::int64_t data = 0;
    std::int64_t stop = 0;
    std::int64_t parity = 0;
};

template <>
struct RecordDeclaration<UartCfg> {
    static constexpr std::string_view name = "UartCfg";
    static constexpr std::tuple fields{field("baud", &UartCfg::baud), field("data", &UartCfg::data),
                                       field("stop", &UartCfg::stop), field("parity", &UartCfg::parity)};
};

// Serial interface timing in ms and the line settings per port.
struct UartConfig {
    std::int64_t wait_delay = 0;
    std::int64_t power_wait_time = 0;
    std::vector<UartCfg> cfg;
};

template <>
struct RecordDeclaration<UartConfig> {
    static constexpr std::string_view name = "UartConfig";
    static constexpr std::tuple fields{field("wait_delay", &UartConfig::wait_delay),
                                       field("power_wait_time", &UartConfig::power_wait_time),
                                       field("cfg", &UartConfig::cfg)};
};

// One script slot: payload as text and hex, switch, period in seconds, ScriptPort code.
struct Script {
    std::string script;
    bool is_open = false;
    std::string hex;
    std::int64_t period = 0;
    std::int64_t port = 0;
};

template <>
struct RecordDeclaration<Script> {
    static constexpr std::string_view name = "Script";
    static constexpr std::tuple fields{field("script", &Script::script), field("is_open", &Script::is_open),
                                       field("hex", &Script::hex), field("period", &Script::period),
                                       field("port", &Script::port)};
};

// Bluetooth advertising: name, interval in ms, power in dBm.
struct Bluetooth {
    std::string name;
    std::int64_t broadcast_cycle = 0;
    std::int64_t power = 0;
};

template <>
struct RecordDeclaration<Bluetooth> {
    static constexpr std::string_view name = "Bluetooth";
    static constexpr std::tuple fields{field("name", &Bluetooth::name),
                                       field("broadcast_cycle", &Bluetooth::broadcast_cycle),
                                       field("power", &Bluetooth::power)};
};

// The last heartbeat report of a DTU.
struct DtuHeartbeat {
    std::int64_t period = 0;
    std::int64_t temperature = 0;
    std::int64_t battery_mv = 0;
    std::int64_t script_switch = 0;
    std::int64_t script_exec_state = 0;
};

template <>
struct RecordDeclaration<DtuHeartbeat> {
    static constexpr std::string_view name = "DtuHeartbeat";
    static constexpr std::tuple fields{
        field("period", &DtuHeartbeat::period), field("temperature", &DtuHeartbeat::temperature),
        field("battery_mv", &DtuHeartbeat::battery_mv), field("script_switch", &DtuHeartbeat::script_switch),
        field("script_exec_state", &DtuHeartbeat::script_exec_state)};
};

// The emergency alarm's settings.
struct EventConfig {
    std::int64_t mode = 0;
    std::int64_t pkg_period = 0;
    std::int64_t cycle_period = 0;
    std::int64_t sostimeout = 0;
};

template <>
struct RecordDeclaration<EventConfig> {
    static constexpr std::string_view name = "EventConfig";
    static constexpr std::tuple fields{field("mode", &EventConfig::mode), field("pkg_period", &EventConfig::pkg_period),
                                       field("cycle_period", &EventConfig::cycle_period),
                                       field("sostimeout", &EventConfig::sostimeout)};
};

}  // namespace zelvoft::declared
