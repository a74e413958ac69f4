#include "tools/modbus_tcp/tcp_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "shell/log/log.hpp"
#include "tools/modbus/io_error_text.hpp"
#include "tools/modbus_tcp/mbap.hpp"

namespace zelvoft::modbus_tcp {
namespace {

using boost::asio::as_tuple;
using boost::asio::use_awaitable;

// Bytes of the stream not yet taken as frames: [begin, end) of `bytes`.
struct InputBuffer {
    modbus::Bytes bytes = modbus::Bytes(1024);
    std::size_t begin = 0;
    std::size_t end = 0;

    std::span<const std::uint8_t> pending() const { return {bytes.data() + begin, end - begin}; }
    // Room behind the pending bytes for at least `needed` of them in all.
    std::span<std::uint8_t> room_for(std::size_t needed) {
        if (begin > 0) {
            std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(begin), bytes.begin() + static_cast<std::ptrdiff_t>(end),
                      bytes.begin());
            end -= begin;
            begin = 0;
        }
        if (bytes.size() < needed) bytes.resize(needed);
        return {bytes.data() + end, bytes.size() - end};
    }
};

// The reason the connection ended; empty when the peer closed it.
boost::asio::awaitable<std::string> serve(boost::asio::ip::tcp::socket& socket, const modbus::ServerRequestHandler& handler) {
    InputBuffer input;
    modbus::Bytes answer;
    for (;;) {
        std::size_t needed = 0;
        auto found = find_mbap_frame(input.pending(), needed);
        if (!found) co_return found.error();
        if (!found.value()) {
            const auto room = input.room_for(needed);
            auto [error, count] = co_await socket.async_read_some(boost::asio::buffer(room.data(), room.size()),
                                                                  as_tuple(use_awaitable));
            if (error == boost::asio::error::eof) co_return std::string();
            if (error) co_return modbus::io_error_text(error);
            input.end += count;
            continue;
        }
        const auto& frame = *found.value();
        auto request = modbus::decode_request(frame.pdu);
        if (!request) co_return request.error();
        const auto header = frame.header;
        input.begin += frame.size;

        answer.clear();
        begin_mbap_frame(answer, header);
        modbus::encode_response(handler(request.value()), answer);
        finish_mbap_frame(answer, 0);
        auto [error, written] = co_await boost::asio::async_write(socket, boost::asio::buffer(answer), as_tuple(use_awaitable));
        if (error) co_return modbus::io_error_text(error);
        if (written == 0) co_return std::string("failed to write frame to transport");
    }
}

}  // namespace

boost::asio::awaitable<void> modbus_tcp_connection_task(boost::asio::ip::tcp::socket socket,
                                                        modbus::ServerRequestHandler handler) {
    const auto failure = co_await serve(socket, handler);
    if (!failure.empty()) log::target("app_lib::tools::modbus_tcp")->error("Modbus process error: {}", failure);
    boost::system::error_code ignored;
    socket.close(ignored);
}

}  // namespace zelvoft::modbus_tcp
