// The JSON forms of the transport records: what the readers accept, their exact failure
// texts, and the payloads the page receives.
#include <gtest/gtest.h>

#include "base/command_args.hpp"
#include "ansi/hex.hpp"
#include "ansi/segmenter.hpp"
#include "transport/types.hpp"

namespace {

using brevanta::transport::BluetoothConnectConfig;
using brevanta::transport::ConnectionStatus;
using brevanta::transport::DataSource;
using brevanta::transport::SerialConfig;
using brevanta::transport::TextSegment;
using brevanta::transport::TransportConfig;
using brevanta::transport::TransportData;
using brevanta::transport::TransportError;
using zelvoft::ArgReason;
using zelvoft::ArgValue;
using zelvoft::Json;

// Parses the text, runs T's reader on it and returns the reason of the refusal. A value that was
// accepted gives "(read)", so a row that should fail but is read shows up as an ordinary mismatch.
// Only ArgReason is caught: text that is not JSON at all makes the parse throw its own exception,
// which ends the test.
template <class T>
std::string reason_of(const char* json_text) {
    try {
        ArgValue<T>::read(Json::parse(json_text));
    } catch (const ArgReason& reason) {
        // The text is copied into the returned string while the exception that owns it is still
        // alive.
        return reason.what();
    }
    return "(read)";
}

struct FailureCase {
    const char* json;
    const char* reason;
};

// A source is checked in two steps: 4 fits a u8 and fails on the list of known sources, while 256
// already fails on the u8 range and never reaches that list. A null source is a type error, not a
// missing field, whereas a null serial passes and leaves only the absent source to report.
TEST(TransportConfigReader, RejectsWithTheReadersTexts) {
    const FailureCase cases[] = {
        {R"({"source":"0"})", "invalid type: string \"0\", expected u8"},
        {R"({"source":4})", "invalid value: 4, expected one of: 0, 1, 2, 3"},
        {R"({"source":256})", "invalid value: integer `256`, expected u8"},
        {R"({"source":null})", "invalid type: null, expected u8"},
        {R"({"serial":null})", "missing field `source`"},
        {R"([0])", "invalid length 1, expected struct TransportConfig with 3 elements"},
        {R"([0,null,null,null])", "invalid length 4, expected fewer elements in array"},
        {R"("config")", "invalid type: string \"config\", expected struct TransportConfig"},
        {R"(null)", "invalid type: null, expected struct TransportConfig"},
        {R"({"source":0,"serial":5})", "invalid type: integer `5`, expected struct SerialConfig"},
        {R"({"source":1,"bluetooth":{}})", "missing field `device_id`"},
        {R"({"source":1,"bluetooth":["id"]})", "invalid length 1, expected struct BluetoothConnectConfig with 5 elements"},
    };
    // EXPECT lets the remaining rows run after a mismatch, and the JSON printed with it tells
    // which row failed.
    for (const auto& c : cases) EXPECT_EQ(reason_of<TransportConfig>(c.json), c.reason) << c.json;
}

// A wrong type wins over an absent field: with baud "9600" and no port, the baud is reported. The
// order in the text does not decide either, since baud "x" is reported although a stop_bits of 300
// is written before it. The baud limit is tested one past the largest u32, 4294967295.
TEST(SerialConfigReader, TypeErrorsComeInKeyOrderBeforeMissingFields) {
    const FailureCase cases[] = {
        {R"({"data_bits":8,"stop_bits":1,"parity_bits":0})", "missing field `port`"},
        {R"({"baud":"9600","data_bits":8})", "invalid type: string \"9600\", expected u32"},
        {R"({"stop_bits":300,"baud":"x","port":"COM1"})", "invalid type: string \"x\", expected u32"},
        {R"({"port":"COM1","baud":4294967296,"data_bits":8,"stop_bits":1,"parity_bits":0})",
         "invalid value: integer `4294967296`, expected u32"},
        {R"({"port":3,"baud":1,"data_bits":8,"stop_bits":1,"parity_bits":0})", "invalid type: integer `3`, expected a string"},
        {R"({"port":"COM1","baud":9600,"data_bits":-1,"stop_bits":1,"parity_bits":0})",
         "invalid value: integer `-1`, expected u8"},
    };
    for (const auto& c : cases) EXPECT_EQ(reason_of<SerialConfig>(c.json), c.reason) << c.json;
}

TEST(SerialConfigReader, RejectsAFloatingPointBaudEvenWhenWhole) {
    // Only the start is compared, so the way the number itself is printed in the message stays
    // open.
    EXPECT_TRUE(reason_of<SerialConfig>(R"({"port":"COM1","baud":9600.0,"data_bits":8,"stop_bits":1,"parity_bits":0})")
                    .starts_with("invalid type: floating point"));
}

TEST(TransportConfigReader, ReadsBothFormsAndSkipsUndeclaredKeys) {
    const auto only_source = ArgValue<TransportConfig>::read(Json::parse(R"({"source":0})"));
    EXPECT_EQ(only_source, (TransportConfig{DataSource::Serial, std::nullopt, std::nullopt}));

    // A null serial reads like an absent one. The object form needs only device_id, the other
    // fields keeping their defaults, while the array form of the same struct is refused unless it
    // has 5 elements.
    const auto bluetooth = ArgValue<TransportConfig>::read(
        Json::parse(R"({"source":1,"serial":null,"bluetooth":{"device_id":"AA:BB","extra":[1,{}]}})"));
    EXPECT_EQ(bluetooth, (TransportConfig{DataSource::Bluetooth, std::nullopt, BluetoothConnectConfig{"AA:BB"}}));

    // The array form has to fill all three places, with null for an absent link. The result equals
    // a default-built config, which also pins Serial, number 0, as the default source.
    EXPECT_EQ(ArgValue<TransportConfig>::read(Json::parse("[0,null,null]")), TransportConfig{});

    // Positions carry the meaning here: port, baud, data bits, stop bits, parity bits. Reordering
    // the fields would silently change what such an array says.
    const auto serial = ArgValue<SerialConfig>::read(Json::parse(R"(["COM3",115200,8,1,0])"));
    EXPECT_EQ(serial, (SerialConfig{"COM3", 115200, 8, 1, 0}));

    // Values are not mapped when read: a 9 data bits setting or baud 0 come through as given.
    const auto unmapped = ArgValue<SerialConfig>::read(
        Json::parse(R"({"parity_bits":7,"port":"","baud":0,"data_bits":9,"stop_bits":3,"flow":"none"})"));
    EXPECT_EQ(unmapped, (SerialConfig{"", 0, 9, 3, 7}));
}

// Unlike the source inside a TransportConfig, this argument may be null. A number that is present
// still has to name a known source.
TEST(SourceArgument, AbsentOrNullIsNoneAndOtherwiseASource) {
    const zelvoft::CommandArgs absent("transport_status", Json::object());
    EXPECT_EQ(absent.optional<DataSource>("source"), std::nullopt);
    const zelvoft::CommandArgs null_source("transport_status", Json{{"source", nullptr}});
    EXPECT_EQ(null_source.optional<DataSource>("source"), std::nullopt);
    const zelvoft::CommandArgs http("transport_status", Json{{"source", 3}});
    EXPECT_EQ(http.optional<DataSource>("source"), DataSource::Http);

    const zelvoft::CommandArgs seven("transport_status", Json{{"source", 7}});
    try {
        (void)seven.optional<DataSource>("source");
        // Without this line the test would pass when nothing is thrown.
        FAIL() << "source 7 was read";
    } catch (const zelvoft::ArgError& error) {
        // The reader's reason is kept whole behind a prefix naming the argument and the command.
        // STREQ compares characters, where EXPECT_EQ on two C strings would compare pointers.
        EXPECT_STREQ(error.what(),
                     "invalid args `source` for command `transport_status`: invalid value: 7, expected one of: 0, 1, 2, 3");
    }
}

TEST(TransportData, IsWrittenCompactlyWithItsKeysInOrder) {
    TransportData record;
    record.source = DataSource::Bluetooth;
    record.datatime = "2026-01-05 09:04:03.007";
    record.segments = {TextSegment{"a\"\x1b\n", "61221B0A", 31, 0, true, false, false}};
    record.hex = "61221B0A";
    // The largest 32-bit id must come out as a positive number; passing through a signed 32-bit
    // type would give -1.
    record.id = 4294967295u;
    record.time_diff = "+0.005";
    record.direction = "rx";
    EXPECT_EQ(Json(record).dump(),
              R"({"source":1,"datatime":"2026-01-05 09:04:03.007","segments":[{"text":"a\"\u001b\n","hex":"61221B0A",)"
              R"("fg":31,"bg":0,"bold":true,"dim":false,"underline":false}],"hex":"61221B0A","id":4294967295,)"
              R"("time_diff":"+0.005","direction":"rx"})");

    TransportData empty;
    empty.direction = "tx";
    // Empty members are still written, and no segments gives [] instead of null.
    EXPECT_EQ(Json(empty).dump(), R"({"source":0,"datatime":"","segments":[],"hex":"","id":0,"time_diff":"","direction":"tx"})");
}

// Received records are written as text directly; the page must get what the value dumps to.
TEST(TransportData, WrittenTextIsWhatTheValueDumpsTo) {
    const auto record = [](std::vector<TextSegment> segments, std::string hex, std::string datatime = "2026-01-05 09:04:03.007") {
        TransportData data;
        data.datatime = std::move(datatime);
        data.segments = std::move(segments);
        data.hex = std::move(hex);
        data.id = 7;
        data.time_diff = "+0.005";
        data.direction = "rx";
        return data;
    };
    // The control-character row gives its length, 9, because a string built from the bare literal
    // would stop at the leading zero byte. A later row holds broken UTF-8: a lone lead byte, a cut
    // sequence, an encoded surrogate and FF.
    std::vector<TransportData> cases = {
        TransportData{},
        record({}, ""),
        record({TextSegment{"", "0D0A", 0, 0, false, false, false}}, "0D0A"),
        record({TextSegment{std::string("\0\x01\b\t\x0b\f\x1b\x1f\x7f", 9), "", 0, 0, false, false, false}}, "00"),
        record({TextSegment{"say \"hi\" C:\\dir\\", "", 37, 40, true, true, true}}, "22"),
        record({TextSegment{"caf\xe9 \xe6\xad \xed\xa0\x80 \xff", "", 0, 0, false, false, false}}, "FF", "\xff\xfe"),
        record({TextSegment{"正在启动… \xf0\x9f\x93\xa1", "E6", 92, 104, false, true, false},
                TextSegment{"red", "1B5B33316D726564", 31, 0, true, false, true},
                TextSegment{"", "1B5B306D0D0A", 0, 0, false, false, false}},
               "E6"),
    };
    // These edits go by position, so the default-built record and the one without segments have to
    // stay first in the list.
    cases[0].direction = "tx";
    cases[1].source = DataSource::Http;
    cases[1].id = 4294967295u;
    cases[1].time_diff = "";
    for (const auto& data : cases) {
        // The arguments ask for one line without indentation, non-ASCII text left as UTF-8, and
        // U+FFFD in place of invalid bytes. With the default handler the dump would throw on the
        // broken UTF-8 row.
        EXPECT_EQ(to_json_text(data), Json(data).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

// The same for records cut by the segmenter from what a device really sends.
TEST(TransportData, WrittenTextOfSegmentedDeviceBytesIsWhatTheValueDumpsTo) {
    // The third unit also needs its length, 13, because it starts with a zero byte. It has a lead
    // byte followed by a plain bracket and ends inside an unfinished escape sequence.
    const std::string units[] = {
        "OK\r\n",
        "\x1b[1;31mALARM\x1b[0m level=\"9\" \\ \x1b[4mnext\r\n",
        std::string("\x00\x01\x7f\x80\xff\xc3(\x1b[\x1b[99", 13),
        "\xe6\xb8\xa9\xe5\xba\xa6 23.5\xe2\x84\x83\r",
        "\x1b[32m\r\n",
    };
    // Declared outside the loop so that every unit is parsed with the same style object. The
    // second unit ends with underline switched on and not reset.
    brevanta::ansi::AnsiState style;
    for (const auto& unit : units) {
        // The span only views the unit's characters, which outlive it because the array lasts for
        // the whole test.
        const std::span bytes(reinterpret_cast<const std::uint8_t*>(unit.data()), unit.size());
        TransportData data;
        data.segments = brevanta::ansi::parse_ansi(bytes, style);
        data.hex = brevanta::ansi::bytes_to_hex(bytes);
        data.direction = "rx";
        EXPECT_EQ(to_json_text(data), Json(data).dump(-1, ' ', false, Json::error_handler_t::replace));
    }
}

TEST(ConnectionStatus, IsConnectedThenSource) {
    // The source goes out as its number, not as a name.
    EXPECT_EQ(Json(ConnectionStatus{false, DataSource::Serial}).dump(), R"({"connected":false,"source":0})");
}

// Each text is a fixed prefix, a colon with a space, and the detail passed in; not_initialized
// takes no detail and has no colon.
TEST(TransportError, DisplaysTheTextsCommandsAnswer) {
    EXPECT_EQ(TransportError::connect_failed("x").display(), "连接失败: x");
    EXPECT_EQ(TransportError::send_failed("串口未打开").display(), "发送失败: 串口未打开");
    EXPECT_EQ(TransportError::receive_failed("y").display(), "接收失败: y");
    EXPECT_EQ(TransportError::not_initialized().display(), "传输层未初始化");
    EXPECT_EQ(TransportError::other("暂不支持此数据源类型").display(), "其他错误: 暂不支持此数据源类型");
}

}  // namespace
