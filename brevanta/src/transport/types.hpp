#pragma once
// The records that cross between the page and the link layer: the link kind, the connection
// settings read from command arguments, the event payloads, and the transport error whose
// display text commands answer unchanged.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ansi/text_segment.hpp"
#include "base/command_args.hpp"
#include "base/json.hpp"

namespace brevanta::transport {

// Written and read in JSON as its number, never as a name.
enum class DataSource : std::uint8_t { Serial = 0, Bluetooth = 1, WiFi = 2, Http = 3 };

// The name log lines print: "Serial", "Bluetooth", "WiFi", "Http".
std::string_view source_name(DataSource source);

struct SerialConfig {
    std::string port;
    std::uint32_t baud = 0;
    std::uint8_t data_bits = 8;    // 5, 6, 7, anything else 8
    std::uint8_t stop_bits = 1;    // 2, anything else 1
    std::uint8_t parity_bits = 0;  // 1 odd, 2 even, anything else none

    friend bool operator==(const SerialConfig&, const SerialConfig&) = default;
};

struct BluetoothConnectConfig {
    std::string device_id;
    std::optional<std::string> device_name;
    std::optional<std::string> service_uuid;
    std::optional<std::string> rx_characteristic_uuid;
    std::optional<std::string> tx_characteristic_uuid;

    friend bool operator==(const BluetoothConnectConfig&, const BluetoothConnectConfig&) = default;
};

struct TransportConfig {
    DataSource source = DataSource::Serial;
    std::optional<SerialConfig> serial;
    std::optional<BluetoothConnectConfig> bluetooth;

    friend bool operator==(const TransportConfig&, const TransportConfig&) = default;
};

using ansi::TextSegment;

// The payload of `transport_data`: one received unit or one sent message.
struct TransportData {
    DataSource source = DataSource::Serial;
    std::string datatime;
    std::vector<TextSegment> segments;
    std::string hex;
    std::uint32_t id = 0;
    std::string time_diff;
    std::string direction;  // "rx" or "tx"
};

// The payload of `transport_status`.
struct ConnectionStatus {
    bool connected = false;
    DataSource source = DataSource::Serial;
};

void to_json(zelvoft::Json& json, const TransportData& data);
// The same payload's JSON text, written directly: byte for byte what the value above dumps
// to, without building it, since received records come by the thousand per second.
std::string to_json_text(const TransportData& data);
void to_json(zelvoft::Json& json, const ConnectionStatus& status);

class TransportError {
public:
    enum class Kind { ConnectFailed, SendFailed, ReceiveFailed, NotInitialized, Other };

    static TransportError connect_failed(std::string cause) { return {Kind::ConnectFailed, std::move(cause)}; }
    static TransportError send_failed(std::string cause) { return {Kind::SendFailed, std::move(cause)}; }
    static TransportError receive_failed(std::string cause) { return {Kind::ReceiveFailed, std::move(cause)}; }
    static TransportError not_initialized() { return {Kind::NotInitialized, {}}; }
    static TransportError other(std::string cause) { return {Kind::Other, std::move(cause)}; }

    Kind kind() const { return kind_; }
    const std::string& cause() const { return cause_; }
    // "连接失败: {}", "发送失败: {}", "接收失败: {}", "传输层未初始化", "其他错误: {}"
    std::string display() const;

    friend bool operator==(const TransportError&, const TransportError&) = default;

private:
    TransportError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}
    Kind kind_;
    std::string cause_;
};

}  // namespace brevanta::transport

// Readers of command arguments. The settings records accept an object keyed by their field
// names or an array of their fields in declaration order; the reasons are the page's texts.
namespace zelvoft {

template <>
struct ArgValue<brevanta::transport::DataSource> {
    static brevanta::transport::DataSource read(const Json& value);
};
template <>
struct ArgValue<brevanta::transport::SerialConfig> {
    static brevanta::transport::SerialConfig read(const Json& value);
};
template <>
struct ArgValue<brevanta::transport::BluetoothConnectConfig> {
    static brevanta::transport::BluetoothConnectConfig read(const Json& value);
};
template <>
struct ArgValue<brevanta::transport::TransportConfig> {
    static brevanta::transport::TransportConfig read(const Json& value);
};

}  // namespace zelvoft
