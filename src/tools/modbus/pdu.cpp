/*
 * Translates Modbus PDUs, the function byte and its fields without any link framing, to and from
 * typed requests and responses. Decoding reads through a cursor that remembers running out of
 * bytes, so several fields can be read before one check, and malformed input comes back as a
 * failure text. Encoding appends to the caller's buffer and leaves what is already there.
 * Exception responses hold their function without the flag bit: decoding strips it, encoding and
 * the log text put it back.
 */
#include "tools/modbus/pdu.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <optional>

namespace zelvoft::modbus {
namespace {

constexpr std::string_view kShortPdu = "failed to fill whole buffer";
constexpr std::string_view kBadByteCount = "Invalid byte count";

// Reads big-endian fields front to back; a read past the end leaves `short_` set.
class Cursor {
public:
    explicit Cursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

    std::uint8_t u8() {
        if (!take(1)) return 0;
        // `take` has already moved the position past the field, so the bytes are addressed
        // backwards from it.
        return bytes_[position_ - 1];
    }
    std::uint16_t u16() {
        if (!take(2)) return 0;
        return static_cast<std::uint16_t>(bytes_[position_ - 2] << 8 | bytes_[position_ - 1]);
    }
    // Everything not yet read, without moving the position; a failed read does not shorten it.
    std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }
    bool is_short() const { return short_; }

private:
    bool take(std::size_t count) {
        // The position never passes the end, so the unsigned subtraction cannot wrap. On failure
        // it stays where it was.
        if (short_ || bytes_.size() - position_ < count) {
            short_ = true;
            return false;
        }
        position_ += count;
        return true;
    }
    std::span<const std::uint8_t> bytes_;
    std::size_t position_ = 0;
    bool short_ = false;
};

void put_u16(Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value >> 8));
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
}

// Bits packed eight to a byte, the first in the lowest bit.
void put_bits(Bytes& out, const std::vector<bool>& bits) {
    const std::size_t first = out.size();
    // The new bytes must start at zero, because the loop only sets bits. Ten bits take two bytes,
    // and bit 9 is mask 0x02 in the second; the unused high bits stay 0.
    out.resize(first + (bits.size() + 7) / 8, 0);
    for (std::size_t i = 0; i < bits.size(); ++i) {
        if (bits[i]) out[first + i / 8] |= static_cast<std::uint8_t>(1u << (i % 8));
    }
}

// The caller must have checked that `bytes` holds at least `count` bits, as nothing is checked
// here. Padding bits beyond `count` are ignored.
std::vector<bool> unpack_bits(std::span<const std::uint8_t> bytes, std::size_t count) {
    std::vector<bool> bits(count);
    for (std::size_t i = 0; i < count; ++i) bits[i] = (bytes[i / 8] >> (i % 8)) & 1;
    return bits;
}

// Needs two bytes for each of `count` registers, checked by the caller. The high byte comes first:
// 0x12, 0x34 gives 0x1234.
std::vector<std::uint16_t> unpack_registers(std::span<const std::uint8_t> bytes, std::size_t count) {
    std::vector<std::uint16_t> values(count);
    for (std::size_t i = 0; i < count; ++i) values[i] = static_cast<std::uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
    return values;
}

std::string invalid_function(std::uint8_t function) { return fmt::format("Invalid function code: 0x{:02X}", function); }

void skip_u16s(Cursor& cursor, int count) {
    // The values are dropped; the reads serve to advance the cursor and to mark it short when the
    // fields are cut off.
    for (int i = 0; i < count; ++i) cursor.u16();
}

// The data behind a byte count: the count may not exceed what follows it.
std::optional<std::string> check_byte_count(Cursor& cursor) {
    const std::uint8_t count = cursor.u8();
    if (cursor.is_short()) return std::string(kShortPdu);
    if (count > cursor.rest().size()) return std::string(kBadByteCount);
    return std::nullopt;
}

Result<Request> decode_write_multiple_coils(Cursor& cursor) {
    const auto start = cursor.u16();
    const auto quantity = cursor.u16();
    if (auto fault = check_byte_count(cursor)) return fail(*fault);
    const auto data = cursor.rest();
    // The quantity is held against the bytes present: ten coils with one data byte fail, since 8 <
    // 10. This is what makes the unpacking below stay in range.
    if (data.size() * 8 < quantity) {
        return fail(fmt::format("Invalid coil data: {} coils announced in {} data bytes", quantity, data.size()));
    }
    return Request(WriteMultipleCoilsRequest{start, unpack_bits(data, quantity)});
}

Result<Request> decode_write_multiple_registers(Cursor& cursor) {
    const auto start = cursor.u16();
    const auto quantity = cursor.u16();
    if (auto fault = check_byte_count(cursor)) return fail(*fault);
    const auto data = cursor.rest();
    // Two bytes per register, so three registers need six; this bound is the precondition of
    // `unpack_registers`.
    if (data.size() < 2u * quantity) return fail(std::string(kShortPdu));
    return Request(WriteMultipleRegistersRequest{start, unpack_registers(data, quantity)});
}

// The functions nobody serves are still read with their own fields, so a malformed one is a
// decoding fault like any other.
Result<Request> decode_other(std::uint8_t function, Cursor& cursor) {
    // Taken before the fields are read, so the result keeps every byte after the function code and
    // `encode_request` can write the same bytes back.
    const auto data = cursor.rest();
    switch (function) {
        case function::kMaskWriteRegister:
            skip_u16s(cursor, 3);  // address, AND mask, OR mask
            break;
        case function::kReadWriteMultipleRegisters: {
            skip_u16s(cursor, 3);  // read start, read quantity, write start
            const auto write_quantity = cursor.u16();
            // Also reports the four fields before the count when they are cut off.
            if (auto fault = check_byte_count(cursor)) return fail(*fault);
            if (cursor.rest().size() < 2u * write_quantity) return fail(std::string(kShortPdu));
            break;
        }
        // Other codes have no known layout, so their data is accepted as it stands, even when
        // empty.
        default: break;
    }
    if (cursor.is_short()) return fail(std::string(kShortPdu));
    return Request(OtherRequest{function, Bytes(data.begin(), data.end())});
}

std::string_view function_name(std::uint8_t function) {
    switch (function) {
        case function::kReadCoils: return "ReadCoils";
        case function::kReadDiscreteInputs: return "ReadDiscreteInputs";
        case function::kReadHoldingRegisters: return "ReadHoldingRegisters";
        case function::kReadInputRegisters: return "ReadInputRegisters";
        case function::kWriteSingleCoil: return "WriteSingleCoil";
        case function::kWriteSingleRegister: return "WriteSingleRegister";
        case function::kWriteMultipleCoils: return "WriteMultipleCoils";
        case function::kWriteMultipleRegisters: return "WriteMultipleRegisters";
        // Keeps the text usable for a response built with a code outside the eight above.
        default: return "Function";
    }
}

}  // namespace

// Reads and other requests carry their code, as one type stands for several functions; each write
// type implies its own.
std::uint8_t function_of(const Request& request) {
    struct Visitor {
        std::uint8_t operator()(const ReadRequest& r) const { return r.function; }
        std::uint8_t operator()(const WriteSingleCoilRequest&) const { return function::kWriteSingleCoil; }
        std::uint8_t operator()(const WriteSingleRegisterRequest&) const { return function::kWriteSingleRegister; }
        std::uint8_t operator()(const WriteMultipleCoilsRequest&) const { return function::kWriteMultipleCoils; }
        std::uint8_t operator()(const WriteMultipleRegistersRequest&) const { return function::kWriteMultipleRegisters; }
        std::uint8_t operator()(const OtherRequest& r) const { return r.function; }
    };
    return std::visit(Visitor{}, request);
}

// The byte as it goes on the wire: an exception to function 3 gives 0x83, an ordinary response its
// plain code. Code that compares a response with its request needs the `function` member instead,
// which has no flag.
std::uint8_t function_byte_of(const Response& response) {
    if (const auto* exception = std::get_if<ExceptionResponse>(&response)) {
        return exception->function | function::kExceptionFlag;
    }
    return std::visit([](const auto& r) { return static_cast<std::uint8_t>(r.function); }, response);
}

Result<Request> decode_request(std::span<const std::uint8_t> pdu) {
    Cursor cursor(pdu);
    const auto code = cursor.u8();
    if (cursor.is_short()) return fail(std::string(kShortPdu));
    // Must come before the switch, whose default would otherwise accept a flagged code as an
    // OtherRequest.
    if (code & function::kExceptionFlag) return fail(invalid_function(code));
    switch (code) {
        case function::kReadCoils:
        case function::kReadDiscreteInputs:
        case function::kReadHoldingRegisters:
        case function::kReadInputRegisters: {
            const auto start = cursor.u16();
            const auto quantity = cursor.u16();
            if (cursor.is_short()) return fail(std::string(kShortPdu));
            return Request(ReadRequest{code, start, quantity});
        }
        case function::kWriteSingleCoil: {
            const auto address = cursor.u16();
            const auto value = cursor.u16();
            if (cursor.is_short()) return fail(std::string(kShortPdu));
            // A single coil is sent as a 16-bit word with just two legal patterns. Any other word
            // is refused instead of being read as on.
            if (value != kCoilOn && value != kCoilOff) return fail(fmt::format("Invalid coil value: {}", value));
            return Request(WriteSingleCoilRequest{address, value == kCoilOn});
        }
        case function::kWriteSingleRegister: {
            const auto address = cursor.u16();
            const auto value = cursor.u16();
            if (cursor.is_short()) return fail(std::string(kShortPdu));
            return Request(WriteSingleRegisterRequest{address, value});
        }
        case function::kWriteMultipleCoils: return decode_write_multiple_coils(cursor);
        case function::kWriteMultipleRegisters: return decode_write_multiple_registers(cursor);
        // An unknown function is not a decoding fault here; it is returned with its raw data.
        default: return decode_other(code, cursor);
    }
}

// Appends the function byte, then the fields, high byte first: reading 2 holding registers from
// address 16 gives 03 00 10 00 02.
void encode_request(const Request& request, Bytes& out) {
    out.push_back(function_of(request));
    struct Visitor {
        Bytes& out;
        void operator()(const ReadRequest& r) const {
            put_u16(out, r.start);
            put_u16(out, r.quantity);
        }
        void operator()(const WriteSingleCoilRequest& r) const {
            put_u16(out, r.address);
            put_u16(out, r.on ? kCoilOn : kCoilOff);
        }
        void operator()(const WriteSingleRegisterRequest& r) const {
            put_u16(out, r.address);
            put_u16(out, r.value);
        }
        void operator()(const WriteMultipleCoilsRequest& r) const {
            put_u16(out, r.start);
            put_u16(out, static_cast<std::uint16_t>(r.bits.size()));
            // The count is a single byte, so the caller must keep the list within the write
            // limits; 1968 coils give 246. `run_client_request` checks this before it sends.
            out.push_back(static_cast<std::uint8_t>((r.bits.size() + 7) / 8));
            put_bits(out, r.bits);
        }
        void operator()(const WriteMultipleRegistersRequest& r) const {
            put_u16(out, r.start);
            put_u16(out, static_cast<std::uint16_t>(r.values.size()));
            // The same one-byte limit: 123 registers give 246, while 128 would wrap to 0.
            out.push_back(static_cast<std::uint8_t>(r.values.size() * 2));
            for (const auto value : r.values) put_u16(out, value);
        }
        // The data already holds all fields in wire order, including a byte count if the function
        // has one.
        void operator()(const OtherRequest& r) const { out.insert(out.end(), r.data.begin(), r.data.end()); }
    };
    std::visit(Visitor{out}, request);
}

Result<Response> decode_response(std::span<const std::uint8_t> pdu) {
    Cursor cursor(pdu);
    const auto code = cursor.u8();
    if (cursor.is_short()) return fail(std::string(kShortPdu));
    // The flag marks a refusal, whatever the function under it, so this is settled before the
    // codes are told apart. One exception code byte must follow.
    if (code & function::kExceptionFlag) {
        const auto exception = cursor.u8();
        if (cursor.is_short()) return fail(std::string(kShortPdu));
        // Removing the flag turns 0x83 back into 3, which lets the client match the refusal to its
        // request.
        return Response(ExceptionResponse{static_cast<std::uint8_t>(code & ~function::kExceptionFlag), exception});
    }
    switch (code) {
        case function::kReadCoils:
        case function::kReadDiscreteInputs:
        case function::kReadHoldingRegisters:
        case function::kReadInputRegisters: {
            if (auto fault = check_byte_count(cursor)) return fail(*fault);
            // The check consumed the count without returning it, so it is read again from its
            // fixed place; having passed, it proves that this byte and `count` more behind it
            // exist.
            const auto count = pdu[1];
            const auto data = cursor.rest();
            if (code == function::kReadCoils || code == function::kReadDiscreteInputs) {
                // The answer does not say how many bits were asked for, so whole bytes are
                // unpacked, padding included. The client cuts the list to its own quantity.
                return Response(BitsResponse{code, unpack_bits(data, count * 8u)});
            }
            // Registers are two bytes each, so a count of 3, for example, cannot be divided into
            // them.
            if (count % 2 != 0) return fail(std::string(kBadByteCount));
            return Response(RegistersResponse{code, unpack_registers(data, count / 2u)});
        }
        case function::kWriteSingleCoil:
        case function::kWriteSingleRegister: {
            const auto address = cursor.u16();
            const auto value = cursor.u16();
            if (cursor.is_short()) return fail(std::string(kShortPdu));
            // Only the coil function restricts the echoed word; a register may hold any value.
            if (code == function::kWriteSingleCoil && value != kCoilOn && value != kCoilOff) {
                return fail(fmt::format("Invalid coil value: {}", value));
            }
            return Response(WriteSingleResponse{code, address, value});
        }
        case function::kWriteMultipleCoils:
        case function::kWriteMultipleRegisters: {
            const auto start = cursor.u16();
            const auto quantity = cursor.u16();
            if (cursor.is_short()) return fail(std::string(kShortPdu));
            return Response(WriteMultipleResponse{code, start, quantity});
        }
        // Unlike requests, responses with other function codes are refused, since no response type
        // carries raw data.
        default: return fail(invalid_function(code));
    }
}

// Appends the flagged or plain function byte first, then the fields of whichever type is held.
void encode_response(const Response& response, Bytes& out) {
    out.push_back(function_byte_of(response));
    struct Visitor {
        Bytes& out;
        void operator()(const BitsResponse& r) const {
            // Ten bits announce 2 bytes, matching what `put_bits` appends. The count is one byte,
            // so at most 2040 bits fit.
            out.push_back(static_cast<std::uint8_t>((r.bits.size() + 7) / 8));
            put_bits(out, r.bits);
        }
        void operator()(const RegistersResponse& r) const {
            // At most 127 registers fit the one-byte count; 128 would announce 0.
            out.push_back(static_cast<std::uint8_t>(r.values.size() * 2));
            for (const auto value : r.values) put_u16(out, value);
        }
        void operator()(const WriteSingleResponse& r) const {
            put_u16(out, r.address);
            put_u16(out, r.value);
        }
        void operator()(const WriteMultipleResponse& r) const {
            put_u16(out, r.start);
            put_u16(out, r.quantity);
        }
        void operator()(const ExceptionResponse& r) const { out.push_back(r.code); }
    };
    std::visit(Visitor{out}, response);
}

// Produces one line of text for messages, such as "ReadHoldingRegisters([1, 2])"; the client uses
// it to show an answer that does not match its request.
std::string describe(const Response& response) {
    struct Visitor {
        std::string operator()(const BitsResponse& r) const {
            // Copied to integers so that the bits print as 1 and 0, not as true and false. A
            // decoded answer shows its padding bits too.
            std::vector<int> bits(r.bits.begin(), r.bits.end());
            return fmt::format("{}([{}])", function_name(r.function), fmt::join(bits, ", "));
        }
        std::string operator()(const RegistersResponse& r) const {
            return fmt::format("{}([{}])", function_name(r.function), fmt::join(r.values, ", "));
        }
        std::string operator()(const WriteSingleResponse& r) const {
            return fmt::format("{}({}, {})", function_name(r.function), r.address, r.value);
        }
        std::string operator()(const WriteMultipleResponse& r) const {
            return fmt::format("{}({}, {})", function_name(r.function), r.start, r.quantity);
        }
        std::string operator()(const ExceptionResponse& r) const {
            // Shows the function byte as it was on the wire and the code in decimal: function 3
            // refused with code 2 reads "Exception(0x83, 2)".
            return fmt::format("Exception(0x{:02X}, {})", r.function | function::kExceptionFlag, r.code);
        }
    };
    return std::visit(Visitor{}, response);
}

}  // namespace zelvoft::modbus
