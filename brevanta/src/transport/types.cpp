#include "transport/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <functional>
#include <span>

namespace brevanta::transport {

std::string_view source_name(DataSource source) {
    switch (source) {
        case DataSource::Serial: return "Serial";
        case DataSource::Bluetooth: return "Bluetooth";
        case DataSource::WiFi: return "WiFi";
        case DataSource::Http: return "Http";
    }
    return "Unknown";
}

void to_json(zelvoft::Json& json, const TransportData& data) {
    json = zelvoft::Json::object();
    json["source"] = static_cast<std::uint8_t>(data.source);
    json["datatime"] = data.datatime;
    json["segments"] = zelvoft::Json::array();
    for (const auto& segment : data.segments) json["segments"].push_back(segment);
    json["hex"] = data.hex;
    json["id"] = data.id;
    json["time_diff"] = data.time_diff;
    json["direction"] = data.direction;
}

void to_json(zelvoft::Json& json, const ConnectionStatus& status) {
    json = zelvoft::Json::object();
    json["connected"] = status.connected;
    json["source"] = static_cast<std::uint8_t>(status.source);
}

std::string TransportError::display() const {
    switch (kind_) {
        case Kind::ConnectFailed: return fmt::format("连接失败: {}", cause_);
        case Kind::SendFailed: return fmt::format("发送失败: {}", cause_);
        case Kind::ReceiveFailed: return fmt::format("接收失败: {}", cause_);
        case Kind::NotInitialized: return "传输层未初始化";
        case Kind::Other: return fmt::format("其他错误: {}", cause_);
    }
    return {};
}

}  // namespace brevanta::transport

namespace zelvoft {
namespace {

using brevanta::transport::BluetoothConnectConfig;
using brevanta::transport::DataSource;
using brevanta::transport::SerialConfig;
using brevanta::transport::TransportConfig;

}  // namespace

DataSource ArgValue<DataSource>::read(const Json& value) {
    const auto number = ArgValue<std::uint8_t>::read(value);
    if (number > 3) throw ArgReason(fmt::format("invalid value: {}, expected one of: {}, {}, {}, {}", number, 0, 1, 2, 3));
    return static_cast<DataSource>(number);
}

SerialConfig ArgValue<SerialConfig>::read(const Json& value) {
    SerialConfig config;
    const RecordField fields[] = {
        required_field("port", config.port),
        required_field("baud", config.baud),
        required_field("data_bits", config.data_bits),
        required_field("stop_bits", config.stop_bits),
        required_field("parity_bits", config.parity_bits),
    };
    read_record(value, "SerialConfig", fields);
    return config;
}

BluetoothConnectConfig ArgValue<BluetoothConnectConfig>::read(const Json& value) {
    BluetoothConnectConfig config;
    const RecordField fields[] = {
        required_field("device_id", config.device_id),
        optional_field("device_name", config.device_name),
        optional_field("service_uuid", config.service_uuid),
        optional_field("rx_characteristic_uuid", config.rx_characteristic_uuid),
        optional_field("tx_characteristic_uuid", config.tx_characteristic_uuid),
    };
    read_record(value, "BluetoothConnectConfig", fields);
    return config;
}

TransportConfig ArgValue<TransportConfig>::read(const Json& value) {
    TransportConfig config;
    const RecordField fields[] = {
        required_field("source", config.source),
        optional_field("serial", config.serial),
        optional_field("bluetooth", config.bluetooth),
    };
    read_record(value, "TransportConfig", fields);
    return config;
}

}  // namespace zelvoft
