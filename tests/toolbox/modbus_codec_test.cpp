// The Modbus codec against raw bytes: every function's request and answer, the exception
// answer, the faults that end a connection, MBAP framing and RTU framing with its CRC.
#include <gtest/gtest.h>

#include "base/log/log.hpp"
#include "support/log_capture.hpp"
#include "toolbox_support.hpp"
#include "tools/modbus/crc16.hpp"
#include "tools/modbus/pdu.hpp"
#include "tools/modbus_rtu/rtu_frame.hpp"
#include "tools/modbus_tcp/mbap.hpp"

namespace zelvoft::modbus {
namespace {

using test::hex_bytes;

// The buffer starts empty, so what comes back is the bare PDU: function code and fields, without
// unit id, header or CRC.
Bytes encoded(const Request& request) {
    Bytes out;
    encode_request(request, out);
    return out;
}

// Picked by overload for an answer. encode_response appends to what the buffer already holds, as
// the MBAP test uses it behind a header, so a fresh buffer is needed to compare the PDU alone.
Bytes encoded(const Response& response) {
    Bytes out;
    encode_response(response, out);
    return out;
}

TEST(ModbusCodec, Crc16OfTheCheckStringIs4B37) {
    EXPECT_EQ(crc16(test::bytes_of("123456789")), 0x4B37);
    // With no input byte the register keeps its starting value, 0xFFFF.
    EXPECT_EQ(crc16({}), 0xFFFF);
}

TEST(ModbusCodec, RequestsOfEveryServedFunctionDecodeAndEncodeToTheSameBytes) {
    // Quantities of zero and a start of 0xFFFF pass, so the decoder checks layout, not whether a
    // quantity makes sense. The coil write survives the round trip because the six unused bits of
    // its last byte, 0x01, are zero.
    for (const auto* pdu : {"01 00 13 00 25", "02 00 C4 00 16", "03 00 6B 00 03", "04 00 08 00 01", "05 00 AC FF 00",
                            "05 00 AC 00 00", "06 00 01 00 03", "0F 00 13 00 0A 02 CD 01", "10 00 01 00 02 04 00 0A 01 02",
                            "03 FF FF 00 00", "0F 00 00 00 00 00", "10 00 00 00 00 00"}) {
        SCOPED_TRACE(pdu);
        const auto request = decode_request(hex_bytes(pdu));
        ASSERT_TRUE(request) << request.error();
        EXPECT_EQ(encoded(request.value()), hex_bytes(pdu));
    }
}

TEST(ModbusCodec, WriteMultipleCoilsTakesExactlyTheAnnouncedBitsLowestBitFirst) {
    const auto request = decode_request(hex_bytes("0F 00 13 00 0A 02 CD 01"));
    ASSERT_TRUE(request);
    const auto& coils = std::get<WriteMultipleCoilsRequest>(request.value());
    EXPECT_EQ(coils.start, 0x13);
    // 0xCD is 1100 1101, read from the lowest bit as 1,0,1,1,0,0,1,1. The last two coils come from
    // the low bits of 0x01, and its other six bits are dropped because ten coils were announced.
    EXPECT_EQ(coils.bits, (std::vector<bool>{1, 0, 1, 1, 0, 0, 1, 1, 1, 0}));
}

TEST(ModbusCodec, FunctionsNobodyServesAreReadWithTheirOwnFieldsOrCarriedRaw) {
    // These codes are below 0x80, so they decode without a fault. The server needs the function
    // code kept to answer with an exception that names it.
    for (const auto* pdu : {"11", "16 00 04 00 F2 00 25", "17 00 03 00 06 00 0E 00 03 06 00 FF 00 FF 00 FF", "2B 0E 01 00",
                            "07", "7F"}) {
        SCOPED_TRACE(pdu);
        const auto request = decode_request(hex_bytes(pdu));
        ASSERT_TRUE(request) << request.error();
        EXPECT_TRUE(std::holds_alternative<OtherRequest>(request.value()));
        EXPECT_EQ(function_of(request.value()), hex_bytes(pdu)[0]);
    }
}

TEST(ModbusCodec, MalformedRequestsAreDecodingFaultsWithTheirTexts) {
    // Two length faults are told apart. "Invalid byte count" stands where the count byte promises
    // more than follows: 5 against 4 data bytes, 2 against 1, 7 against 6. Where the count matches
    // the data but the quantity asks for more, as with 3 registers (6 bytes) in 4 bytes, reading
    // runs off the end and gives the "whole buffer" text. Coils have their own text: 16 need 2
    // bytes and 1 came.
    const struct {
        const char* pdu;
        const char* fault;
    } cases[] = {
        {"", "failed to fill whole buffer"},
        {"80 00 00", "Invalid function code: 0x80"},
        {"AB 01", "Invalid function code: 0xAB"},
        {"03 00 00 00", "failed to fill whole buffer"},
        {"05 00 01 12 34", "Invalid coil value: 4660"},
        {"06 00 01", "failed to fill whole buffer"},
        {"10 00 00 00 02 05 00 01 00 02", "Invalid byte count"},
        {"10 00 00 00 03 04 00 01 00 02", "failed to fill whole buffer"},
        {"10 00 00", "failed to fill whole buffer"},
        {"0F 00 00 00 03 02 01", "Invalid byte count"},
        {"0F 00 00 00 10 01 FF", "Invalid coil data: 16 coils announced in 1 data bytes"},
        {"16 00 04 00 F2", "failed to fill whole buffer"},
        {"17 00 03 00 06 00 0E 00 03 07 00 FF 00 FF 00 FF", "Invalid byte count"},
        {"17 00 03 00 06 00 0E 00 04 06 00 FF 00 FF 00 FF", "failed to fill whole buffer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        const auto request = decode_request(hex_bytes(c.pdu));
        ASSERT_FALSE(request);
        EXPECT_EQ(request.error(), c.fault);
    }
}

TEST(ModbusCodec, AnswersEncodeAsTheApplicationProtocolLaysThemOut) {
    // Nineteen coils take three bytes: 1,1,0,1,0,1,1,0 packs lowest bit first into 0x6B, and the
    // last three, 1,0,1, give 0x05 with zeros above. An exception is built with the plain function
    // code and the encoder sets the high bit, so 0x2B goes out as 0xAB.
    const struct {
        Response response;
        const char* pdu;
    } cases[] = {
        {BitsResponse{0x01, {1, 0, 1, 1, 0, 0, 1, 1, 1, 1, 0, 1, 0, 1, 1, 0, 1, 0, 1}}, "01 03 CD 6B 05"},
        {BitsResponse{0x02, {}}, "02 00"},
        {RegistersResponse{0x03, {0x022B, 0x0000, 0x0064}}, "03 06 02 2B 00 00 00 64"},
        {RegistersResponse{0x04, {0x000A}}, "04 02 00 0A"},
        {WriteSingleResponse{0x05, 0x00AC, 0xFF00}, "05 00 AC FF 00"},
        {WriteSingleResponse{0x06, 0x0001, 0x0003}, "06 00 01 00 03"},
        {WriteMultipleResponse{0x0F, 0x0013, 0x000A}, "0F 00 13 00 0A"},
        {WriteMultipleResponse{0x10, 0x0001, 0x0002}, "10 00 01 00 02"},
        {ExceptionResponse{0x2B, 1}, "AB 01"},
        {ExceptionResponse{0x03, 3}, "83 03"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        EXPECT_EQ(encoded(c.response), hex_bytes(c.pdu));
    }
}

TEST(ModbusCodec, AnswersDecodeForTheClientWithTheirDescription) {
    // A bit answer carries no quantity, so two data bytes give 16 bits, padding included; a client
    // that asked for ten must cut the list itself. Unlike ExceptionResponse in the encoding test,
    // the description shows the code with its high bit set.
    const struct {
        const char* pdu;
        const char* description;
    } cases[] = {
        {"01 02 CD 01", "ReadCoils([1, 0, 1, 1, 0, 0, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0])"},
        {"03 04 00 07 00 08", "ReadHoldingRegisters([7, 8])"},
        {"04 00", "ReadInputRegisters([])"},
        {"05 00 01 FF 00", "WriteSingleCoil(1, 65280)"},
        {"10 00 01 00 03", "WriteMultipleRegisters(1, 3)"},
        {"83 02", "Exception(0x83, 2)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pdu);
        const auto response = decode_response(hex_bytes(c.pdu));
        ASSERT_TRUE(response) << response.error();
        EXPECT_EQ(describe(response.value()), c.description);
    }
    // A count of 4 with two data bytes fails, and so does a count of 3 with three, since an odd
    // count holds no whole number of registers. 0x07 passes as a request but is refused as an
    // answer.
    for (const auto& [pdu, fault] : std::vector<std::pair<const char*, const char*>>{{"03 04 00 07", "Invalid byte count"},
                                                                                      {"03 03 00 07 00", "Invalid byte count"},
                                                                                      {"07 00", "Invalid function code: 0x07"},
                                                                                      {"83", "failed to fill whole buffer"},
                                                                                      {"05 00 01 12 34", "Invalid coil value: 4660"}}) {
        SCOPED_TRACE(pdu);
        const auto response = decode_response(hex_bytes(pdu));
        ASSERT_FALSE(response);
        EXPECT_EQ(response.error(), fault);
    }
}

TEST(ModbusCodec, MbapFramesAreCutByTheirLengthAndTheirHeaderFaultsNamed) {
    std::size_t needed = 0;
    // The length field counts the unit id and the PDU: 6 here, so the frame ends after 6 + 6 = 12
    // bytes. The second frame behind it must stay out of the first one's PDU.
    const auto two_frames = hex_bytes("00 01 00 00 00 06 11 03 00 6B 00 03 00 02 00 00 00 02 FF 07");
    const auto first = modbus_tcp::find_mbap_frame(two_frames, needed);
    ASSERT_TRUE(first && first.value());
    EXPECT_EQ(first.value()->header.transaction_id, 1);
    EXPECT_EQ(first.value()->header.unit_id, 0x11);
    EXPECT_EQ(Bytes(first.value()->pdu.begin(), first.value()->pdu.end()), hex_bytes("03 00 6B 00 03"));
    EXPECT_EQ(first.value()->size, 12u);

    // Nine bytes hold the whole seven-byte header but not the PDU. That is no fault: the result is
    // good but empty, and needed gives the total frame size, 12, not the three bytes still to
    // come.
    const auto partial = modbus_tcp::find_mbap_frame(std::span(two_frames).first(9), needed);
    ASSERT_TRUE(partial);
    EXPECT_FALSE(partial.value());
    EXPECT_EQ(needed, 12u);

    // A length of 0 leaves no room even for the unit id, so waiting for more bytes could not
    // complete this frame.
    const auto zero_length = modbus_tcp::find_mbap_frame(hex_bytes("00 01 00 00 00 00 01"), needed);
    ASSERT_FALSE(zero_length);
    EXPECT_EQ(zero_length.error(), "Invalid data length: 0");
    const auto protocol_one = modbus_tcp::find_mbap_frame(hex_bytes("00 01 00 01 00 06 01 03 00 00 00 01"), needed);
    ASSERT_FALSE(protocol_one);
    EXPECT_EQ(protocol_one.error(), "Invalid protocol identifier: expected = 0, actual = 1");

    Bytes frame;
    // These three calls must keep this order. The length is known once the PDU has been appended:
    // one unit byte and four PDU bytes give 00 05.
    modbus_tcp::begin_mbap_frame(frame, {0xBEEF, 0xFF});
    encode_response(RegistersResponse{0x03, {7}}, frame);
    modbus_tcp::finish_mbap_frame(frame, 0);
    EXPECT_EQ(frame, hex_bytes("BE EF 00 00 00 05 FF 03 02 00 07"));
}

TEST(ModbusCodec, RtuFramesCarryTheirCrcLowByteFirst) {
    Bytes frame;
    // The CRC is 0xCDC5, so C5 goes on the line before CD.
    modbus_rtu::encode_rtu_frame(0x01, hex_bytes("03 00 00 00 0A"), frame);
    EXPECT_EQ(frame, hex_bytes("01 03 00 00 00 0A C5 CD"));
}

TEST(ModbusCodec, RtuFinderCutsRequestsByFunctionCodeAndSkipsNoiseOneByteAtATime) {
    test::LogCapture log;
    modbus_rtu::RtuFrameFinder finder(modbus_rtu::FrameKind::Request, log::target("app_lib::tools::modbus_rtu"));
    // One byte of noise (0xAA starts no frame), then a request whose CRC was damaged, then two
    // good requests, one of them with a byte count.
    finder.add(hex_bytes("01 AA 01 03 00 00 00 0A C5 CE 01 03 00 00 00 0A C5 CD 07 10 00 01 00 01 02 00 2A"));
    Bytes more;
    modbus_rtu::encode_rtu_frame(0x07, hex_bytes("10 00 01 00 01 02 00 2A"), more);
    // The second good request lacked its CRC so far. Its last two bytes come from the encoder and
    // arrive in a later add, so the finder must keep an unfinished frame between calls.
    finder.add(std::span(more).last(2));
    std::vector<Bytes> frames;
    modbus_rtu::RtuFrame frame;
    // The PDU is copied before consume gives the frame's bytes up. Another status than Found ends
    // the loop, so the size check below also catches a finder that gave up early.
    while (finder.next(frame) == modbus_rtu::RtuFrameFinder::Status::Found) {
        frames.push_back(Bytes(frame.pdu.begin(), frame.pdu.end()));
        finder.consume(frame);
    }
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0], hex_bytes("03 00 00 00 0A"));
    EXPECT_EQ(frames[1], hex_bytes("10 00 01 00 01 02 00 2A"));
    EXPECT_TRUE(log.has_line_ending("[WARN][app_lib::tools::modbus_rtu] Failed to decode request frame: Invalid function code: 0xAA"));
    // The text prints both CRCs in line order, not as numbers: "expected" is the pair the frame
    // carried, "actual" the pair computed from its bytes.
    EXPECT_TRUE(log.has_line_ending(
        "[WARN][app_lib::tools::modbus_rtu] Failed to decode request frame: Invalid CRC: expected = 0xC5CE, actual = 0xC5CD"));
}

TEST(ModbusCodec, RtuFinderGivesUpAfterTwentyFailedAttemptsInARow) {
    test::LogCapture log;
    modbus_rtu::RtuFrameFinder finder(modbus_rtu::FrameKind::Response, log::target("app_lib::tools::modbus_rtu"));
    // Read as an answer, 01 01 01 is unit, function and a count of one, which makes a six-byte
    // frame. Moving on one byte per failure, the twentieth attempt still has 21 bytes, so the
    // finder stops for its limit and not for want of input.
    finder.add(Bytes(40, 0x01));  // every attempt is a read answer with a wrong CRC
    modbus_rtu::RtuFrame frame;
    EXPECT_EQ(finder.next(frame), modbus_rtu::RtuFrameFinder::Status::GaveUp);
    EXPECT_TRUE(log.has_line_ending("[ERROR][app_lib::tools::modbus_rtu] Giving up to decode frame after 20 retries"));
    // Clearing drops the leftover bytes, so the finder asks for input again instead of repeating
    // its failure.
    finder.clear();
    EXPECT_EQ(finder.next(frame), modbus_rtu::RtuFrameFinder::Status::NeedMore);
}

}  // namespace
}  // namespace zelvoft::modbus
