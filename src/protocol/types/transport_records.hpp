/*
 * Attaches names, field keys and enum labels to the link library's types by specialising templates
 * from this namespace, so the library's structs need no knowledge of it. The configuration types
 * cover what a connection is opened with, while TransportData and ConnectionStatus cover what
 * comes back, and both sides identify the link by a source field. Each field list refers to
 * library members by pointer, so renaming or removing one there stops this header from compiling,
 * whereas a newly added member goes unnoticed until it is listed.
 */
#pragma once
// The transport records the link library exchanges with the page, declared from the library's
// own structs, with the two event names. The library opens a serial port at 8N1 when a setting
// is missing, so its SerialConfig starts from those values; the declaration keeps zeros, which
// is what the page's records start from.
#include <string_view>

#include "ansi/segmenter.hpp"
#include "ansi/text_segment.hpp"
#include "protocol/types/declared.hpp"
#include "transport/types.hpp"

namespace zelvoft::declared {

// Inline constants, so every source file that includes this header shares one definition.
inline constexpr std::string_view LISTEN_TRANSPORT_STATUS = "transport_status";
// The identifier says NAME, but the value is the event that carries TransportData,
// "transport_data".
inline constexpr std::string_view LISTEN_TRANSPORT_NAME = "transport_data";

// The alias inside the specialisation only shortens the entries below; it adds nothing to the
// declared data.
template <>
struct EnumDeclaration<brevanta::transport::DataSource> {
    using DataSource = brevanta::transport::DataSource;
    static constexpr std::string_view name = "DataSource";
    // Label texts are spelled out by hand and not derived from the identifiers, so WiFi is "wi_fi"
    // and not "wifi". Changing a label leaves the enum value untouched.
    static constexpr std::array members{
        labelled("Serial", DataSource::Serial, "serial"),
        labelled("Bluetooth", DataSource::Bluetooth, "bluetooth"),
        labelled("WiFi", DataSource::WiFi, "wi_fi"),
        labelled("Http", DataSource::Http, "http"),
    };
};

// A piece of text together with its style: after text and hex come the same five style keys, in
// the same order, that AnsiState declares. A style attribute added to one declaration probably
// belongs in the other too.
template <>
struct RecordDeclaration<brevanta::ansi::TextSegment> {
    using TextSegment = brevanta::ansi::TextSegment;
    static constexpr std::string_view name = "TextSegment";
    static constexpr std::tuple fields{field("text", &TextSegment::text),
                                       field("hex", &TextSegment::hex),
                                       field("fg", &TextSegment::fg),
                                       field("bg", &TextSegment::bg),
                                       field("bold", &TextSegment::bold),
                                       field("dim", &TextSegment::dim),
                                       field("underline", &TextSegment::underline)};
};

// Only the style is declared here, without text, since this state describes formatting rather than
// content.
template <>
struct RecordDeclaration<brevanta::ansi::AnsiState> {
    using AnsiState = brevanta::ansi::AnsiState;
    static constexpr std::string_view name = "AnsiState";
    static constexpr std::tuple fields{field("fg", &AnsiState::fg), field("bg", &AnsiState::bg),
                                       field("bold", &AnsiState::bold), field("dim", &AnsiState::dim),
                                       field("underline", &AnsiState::underline)};
};

template <>
struct RecordDeclaration<brevanta::transport::SerialConfig> {
    using SerialConfig = brevanta::transport::SerialConfig;
    static constexpr std::string_view name = "SerialConfig";
    static constexpr std::tuple fields{field("port", &SerialConfig::port), field("baud", &SerialConfig::baud),
                                       field("data_bits", &SerialConfig::data_bits),
                                       field("stop_bits", &SerialConfig::stop_bits),
                                       field("parity_bits", &SerialConfig::parity_bits)};
    // SerialConfig{} would bring in the struct's own starting values, such as 8 data bits, so
    // every declared field is set to zero explicitly. A field added to the list above must be
    // added here too, or it silently takes the struct's initialiser. Designators must also keep
    // the struct's member order.
    static SerialConfig defaults() { return {.port = {}, .baud = 0, .data_bits = 0, .stop_bits = 0, .parity_bits = 0}; }
};

template <>
struct RecordDeclaration<brevanta::transport::BluetoothConnectConfig> {
    using BluetoothConnectConfig = brevanta::transport::BluetoothConnectConfig;
    static constexpr std::string_view name = "BluetoothConnectConfig";
    static constexpr std::tuple fields{
        field("device_id", &BluetoothConnectConfig::device_id),
        field("device_name", &BluetoothConnectConfig::device_name),
        field("service_uuid", &BluetoothConnectConfig::service_uuid),
        field("rx_characteristic_uuid", &BluetoothConnectConfig::rx_characteristic_uuid),
        field("tx_characteristic_uuid", &BluetoothConnectConfig::tx_characteristic_uuid)};
};

// Settings are declared for serial and bluetooth only. DataSource also has WiFi and Http, but
// choosing either as the source has no matching settings field in this list.
template <>
struct RecordDeclaration<brevanta::transport::TransportConfig> {
    using TransportConfig = brevanta::transport::TransportConfig;
    static constexpr std::string_view name = "TransportConfig";
    static constexpr std::tuple fields{field("source", &TransportConfig::source),
                                       field("serial", &TransportConfig::serial),
                                       field("bluetooth", &TransportConfig::bluetooth)};
};

// The member order is the key order of the transport_data payload.
template <>
struct RecordDeclaration<brevanta::transport::TransportData> {
    using TransportData = brevanta::transport::TransportData;
    static constexpr std::string_view name = "TransportData";
    static constexpr std::tuple fields{field("source", &TransportData::source),
                                       field("datatime", &TransportData::datatime),
                                       field("segments", &TransportData::segments),
                                       field("hex", &TransportData::hex),
                                       field("id", &TransportData::id),
                                       field("time_diff", &TransportData::time_diff),
                                       field("direction", &TransportData::direction)};
};

// The flag is declared together with its source, so a status says which kind of link it describes.
template <>
struct RecordDeclaration<brevanta::transport::ConnectionStatus> {
    using ConnectionStatus = brevanta::transport::ConnectionStatus;
    static constexpr std::string_view name = "ConnectionStatus";
    static constexpr std::tuple fields{field("connected", &ConnectionStatus::connected),
                                       field("source", &ConnectionStatus::source)};
};

// The two event names, declared as text constants.
std::string listen_transport_status_declaration();
// The definition spells the constant's identifier as a string but reads its value from the
// constant. Renaming the constant therefore means editing that string as well, which the compiler
// will not point out.
std::string listen_transport_name_declaration();

}  // namespace zelvoft::declared
