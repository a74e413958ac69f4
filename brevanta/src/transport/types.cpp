/*
 * Carries link records between JSON and their structs in both directions. Outgoing records have
 * two writers, one filling a JSON value and one appending text straight to a string through the
 * small append helpers; a key added, renamed or moved in one has to change in the other as well.
 * Incoming command arguments go through the ArgValue readers, which list their fields in a table
 * and leave the parsing to read_record. Nothing here keeps state between calls.
 */
#include "transport/types.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <iterator>
#include <functional>
#include <span>

#include "base/json_text.hpp"

namespace brevanta::transport {

std::string_view source_name(DataSource source) {
    switch (source) {
        case DataSource::Serial: return "Serial";
        case DataSource::Bluetooth: return "Bluetooth";
        case DataSource::WiFi: return "WiFi";
        case DataSource::Http: return "Http";
    }
    // Reached only by a value cast from a number outside the four kinds; the argument reader below
    // lets none through.
    return "Unknown";
}

void to_json(zelvoft::Json& json, const TransportData& data) {
    json = zelvoft::Json::object();
    json["source"] = static_cast<std::uint8_t>(data.source);
    json["datatime"] = data.datatime;
    // Set before the loop, so that a record without segments still carries an empty list, as the
    // text writer's [] does.
    json["segments"] = zelvoft::Json::array();
    for (const auto& segment : data.segments) json["segments"].push_back(segment);
    json["hex"] = data.hex;
    json["id"] = data.id;
    json["time_diff"] = data.time_diff;
    json["direction"] = data.direction;
}

namespace {

// The key is written without escaping, so it must be a plain literal free of quotes and
// backslashes. Commas between members are the caller's job.
void append_key(std::string& out, std::string_view key) {
    out += '"';
    out += key;
    out += "\":";
}

void append_text_member(std::string& out, std::string_view key, std::string_view text) {
    append_key(out, key);
    zelvoft::append_json_string(out, text);
}

void append_number_member(std::string& out, std::string_view key, std::uint32_t number) {
    append_key(out, key);
    // Ten digits hold the largest 32-bit value, 4294967295, so the conversion cannot run out of
    // room. It writes no terminator, hence the append by range.
    char digits[10];
    const auto end = std::to_chars(std::begin(digits), std::end(digits), number).ptr;
    out.append(digits, end);
}

void append_flag_member(std::string& out, std::string_view key, bool flag) {
    append_key(out, key);
    out += flag ? "true" : "false";
}

// Has to give the same keys in the same order as the JSON value of a TextSegment, which the value
// writer above relies on.
void append_segment(std::string& out, const TextSegment& segment) {
    out += '{';
    append_text_member(out, "text", segment.text);
    out += ',';
    append_text_member(out, "hex", segment.hex);
    out += ',';
    append_number_member(out, "fg", segment.fg);
    out += ',';
    append_number_member(out, "bg", segment.bg);
    out += ',';
    append_flag_member(out, "bold", segment.bold);
    out += ',';
    append_flag_member(out, "dim", segment.dim);
    out += ',';
    append_flag_member(out, "underline", segment.underline);
    out += '}';
}

// Room for the keys and numbers around the texts, so that the text is written in one piece.
constexpr std::size_t kRecordFrame = 96;
// With all three flags false, a segment's fixed characters come to 75, leaving 5 for the digits of
// both colours and the comma between segments. It only sizes the reservation: longer numbers or
// escaped text make the string grow, not fail.
constexpr std::size_t kSegmentFrame = 80;

}  // namespace

std::string to_json_text(const TransportData& data) {
    std::size_t estimate = kRecordFrame + data.datatime.size() + data.hex.size() + data.time_diff.size();
    for (const auto& segment : data.segments) estimate += kSegmentFrame + segment.text.size() + segment.hex.size();
    std::string out;
    out.reserve(estimate);
    out += '{';
    append_number_member(out, "source", static_cast<std::uint8_t>(data.source));
    out += ',';
    append_text_member(out, "datatime", data.datatime);
    out += ',';
    append_key(out, "segments");
    out += '[';
    for (std::size_t at = 0; at < data.segments.size(); ++at) {
        if (at > 0) out += ',';
        append_segment(out, data.segments[at]);
    }
    out += "],";
    append_text_member(out, "hex", data.hex);
    out += ',';
    append_number_member(out, "id", data.id);
    out += ',';
    append_text_member(out, "time_diff", data.time_diff);
    out += ',';
    append_text_member(out, "direction", data.direction);
    out += '}';
    return out;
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
        // The only kind whose cause is left empty, so its text stands alone.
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
    // Makes the cast below valid: 3 is the last kind, while 4 throws "invalid value: 4, expected
    // one of: 0, 1, 2, 3". A new kind needs both the bound and the list extended.
    if (number > 3) throw ArgReason(fmt::format("invalid value: {}, expected one of: {}, {}, {}, {}", number, 0, 1, 2, 3));
    return static_cast<DataSource>(number);
}

SerialConfig ArgValue<SerialConfig>::read(const Json& value) {
    SerialConfig config;
    // Keep the rows in declaration order, since the array form goes by position. Ranges are not
    // checked here: a data_bits of 9 stays 9 in the record.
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
    // Only the source is required, and it is not matched against the settings: source 0 without
    // serial settings reads without complaint, so the user of the record must check for them.
    const RecordField fields[] = {
        required_field("source", config.source),
        optional_field("serial", config.serial),
        optional_field("bluetooth", config.bluetooth),
    };
    read_record(value, "TransportConfig", fields);
    return config;
}

}  // namespace zelvoft
