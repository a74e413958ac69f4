/*
 * Performs one Modbus TCP client call on a connection of its own: parse the address, connect, run
 * the request, close. run_client_request turns the caller's fields into a request and calls back
 * into exchange(), which frames it and waits for a single answer. Connecting and answering each
 * have their own time limit. Failures at each stage come back as text in the Result.
 */
#include "tools/modbus_tcp/tcp_client.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <fmt/format.h>

#include <array>

#include "tools/modbus/client_request.hpp"
#include "tools/modbus/deadline.hpp"
#include "tools/modbus/io_error_text.hpp"
#include "tools/modbus_tcp/mbap.hpp"

namespace zelvoft::modbus_tcp {
namespace {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using boost::asio::ip::tcp;

// No name is looked up and nothing is trimmed: "127.0.0.1" or "[::1]" and nothing else.
Result<tcp::endpoint> parse_socket_address(const std::string& host, std::uint16_t port) {
    boost::system::error_code error;
    // Brackets select IPv6, and an address without them is parsed as IPv4 only, so a bare "::1" is
    // refused.
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        const auto address = boost::asio::ip::make_address_v6(host.substr(1, host.size() - 2), error);
        if (!error) return tcp::endpoint(address, port);
    } else {
        const auto address = boost::asio::ip::make_address_v4(host, error);
        if (!error) return tcp::endpoint(address, port);
    }
    return fail("Invalid address: invalid socket address syntax");
}

awaitable<void> connect(tcp::socket& socket, const tcp::endpoint& endpoint, boost::system::error_code& error) {
    // as_tuple delivers the error as a value instead of an exception, so the caller can word it.
    std::tie(error) = co_await socket.async_connect(endpoint, as_tuple(use_awaitable));
}

// The data bytes that a read answer's frame carries behind its byte count (its length field
// decides them); none for other answers.
std::optional<std::size_t> read_data_carried(std::span<const std::uint8_t> pdu, const modbus::Response& response) {
    if (!std::holds_alternative<modbus::BitsResponse>(response) && !std::holds_alternative<modbus::RegistersResponse>(response)) {
        return std::nullopt;
    }
    // The function byte and the byte count come off: a PDU of 6 bytes carries 4 data bytes.
    return pdu.size() - 2;
}

// Sends the frame and reads the one answer: the decoded answer or the failure's text.
awaitable<void> send_and_receive(tcp::socket& socket, const modbus::Bytes& frame, const MbapHeader& sent,
                                 std::optional<Result<modbus::Response>>& outcome) {
    // The outcome goes through a reference because finish_within reports only whether the work
    // ended in time. Each return below sets it first.
    auto [write_error, written] = co_await boost::asio::async_write(socket, boost::asio::buffer(frame), as_tuple(use_awaitable));
    if (write_error) {
        outcome = fail(modbus::io_error_text(write_error));
        co_return;
    }
    modbus::Bytes input;
    std::array<std::uint8_t, 512> chunk{};
    for (;;) {
        std::size_t needed = 0;
        // The whole buffer is examined again after each read, since an answer may arrive in
        // pieces. Bytes behind the first frame are ignored.
        auto found = find_mbap_frame(input, needed);
        if (!found) {
            outcome = fail(found.error());
            co_return;
        }
        if (found.value()) {
            // The PDU points into input, which must not grow while it is in use; this branch
            // returns before another read.
            const auto& received = *found.value();
            auto response = modbus::decode_response(received.pdu);
            if (!response) {
                outcome = fail(response.error());
            } else if (const auto carried = read_data_carried(received.pdu, response.value()); carried && *carried != received.pdu[1]) {
                // The byte count inside the PDU must agree with the MBAP length. A count of 4 with
                // only 2 data bytes behind it is reported here, even if the headers mismatch as
                // well.
                outcome = fail(fmt::format(modbus::kByteCountMismatchesFrame, received.pdu[1], *carried));
            } else if (received.header.transaction_id != sent.transaction_id || received.header.unit_id != sent.unit_id) {
                outcome = fail(fmt::format("mismatching headers: expected/request = {}, actual/response = {} {}", describe(sent),
                                           describe(received.header), modbus::describe(response.value())));
            } else {
                outcome = std::move(response);
            }
            co_return;
        }
        // A server that closes before its answer is complete shows up here as an error, so a
        // partial frame is never decoded.
        auto [error, count] = co_await socket.async_read_some(boost::asio::buffer(chunk), as_tuple(use_awaitable));
        if (error) {
            outcome = fail(modbus::io_error_text(error));
            co_return;
        }
        input.insert(input.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
    }
}

awaitable<Result<modbus::Response>> exchange(tcp::socket& socket, std::uint8_t unit_id, const modbus::Request& request,
                                             std::chrono::steady_clock::duration reply_limit) {
    // A call sends one request, so its transaction is the first: 0.
    const MbapHeader header{0, unit_id};
    modbus::Bytes frame;
    begin_mbap_frame(frame, header);
    modbus::encode_request(request, frame);
    // The frame starts at offset 0 because this buffer holds nothing else.
    finish_mbap_frame(frame, 0);
    std::optional<Result<modbus::Response>> outcome;
    // The frame, header and outcome are passed by reference and live in this coroutine, which
    // stays suspended until the wait ends.
    if (!co_await modbus::finish_within(send_and_receive(socket, frame, header, outcome), reply_limit)) {
        co_return fail(fmt::format("No answer from the server within {} ms",
                                   std::chrono::duration_cast<std::chrono::milliseconds>(reply_limit).count()));
    }
    // Reached only when send_and_receive finished in time, so outcome holds a value.
    co_return std::move(*outcome);
}

}  // namespace

// The request is held by reference across every suspension, so the caller must keep it alive until
// the awaitable completes.
awaitable<Result<modbus::ModbusClientResult>> modbus_client_request(const ModbusRequest& request, TcpClientTiming timing) {
    const auto endpoint = parse_socket_address(request.host, request.port);
    if (!endpoint) co_return fail(endpoint.error());
    tcp::socket socket(co_await boost::asio::this_coro::executor);
    boost::system::error_code error = boost::asio::error::timed_out;
    if (!co_await modbus::finish_within(connect(socket, endpoint.value(), error), timing.connect_limit)) {
        // Replaces whatever code an interrupted connect may have stored, so that the text names
        // the timeout.
        error = boost::asio::error::timed_out;
    }
    if (error) co_return fail("Connection failed: " + modbus::io_error_text(error));
    boost::system::error_code ignored;
    // Small requests should leave at once instead of waiting to be merged; failing to set this is
    // harmless, so the error is dropped.
    socket.set_option(tcp::no_delay(true), ignored);

    const modbus::ClientRequestFields fields{request.function_code, request.address, request.quantity, request.values};
    // The lambda captures by reference, which holds because run_client_request is awaited right
    // here while socket, request and timing still exist.
    auto result = co_await modbus::run_client_request(fields, [&socket, &request, &timing](const modbus::Request& r) {
        return exchange(socket, request.unit_id, r, timing.reply_limit);
    });
    // Closed on success and failure alike; an error from closing does not change the result
    // already obtained.
    socket.close(ignored);
    co_return result;
}

}  // namespace zelvoft::modbus_tcp

namespace zelvoft {

modbus_tcp::ModbusRequest ArgValue<modbus_tcp::ModbusRequest>::read(const Json& value) {
    modbus_tcp::ModbusRequest request;
    // The fields refer to members of the local request, so read_record must fill them before it is
    // returned. Only values may be left out by the sender.
    const RecordField fields[] = {
        required_field("host", request.host),
        required_field("port", request.port),
        required_field("unit_id", request.unit_id),
        required_field("function_code", request.function_code),
        required_field("address", request.address),
        required_field("quantity", request.quantity),
        optional_field("values", request.values),
    };
    read_record(value, "ModbusRequest", fields);
    return request;
}

}  // namespace zelvoft
