#include "tools/modbus_tcp/tcp_connection.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "base/log/log.hpp"
#include "tools/modbus/io_error_text.hpp"
#include "tools/modbus_tcp/mbap.hpp"

namespace zelvoft::modbus_tcp {
namespace {

using boost::asio::as_tuple;
using boost::asio::use_awaitable;

// A master that keeps the input full is served without waiting; after this many answers the
// connection lets its thread serve the other connections before it goes on.
constexpr int kAnswersBetweenYields = 64;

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

// Reads what the socket has, waiting only when it has nothing: a request that is already
// there costs no trip through the runtime's queue.
boost::asio::awaitable<std::size_t> read_some(boost::asio::ip::tcp::socket& socket, std::span<std::uint8_t> room,
                                              boost::system::error_code& error) {
    for (;;) {
        const auto count = socket.read_some(boost::asio::buffer(room.data(), room.size()), error);
        if (error != boost::asio::error::would_block) co_return count;
        std::tie(error) = co_await socket.async_wait(boost::asio::ip::tcp::socket::wait_read, as_tuple(use_awaitable));
        if (error) co_return 0;
    }
}

// Sends at once what the socket takes and waits only for the rest; the failure's text, empty
// when all was sent.
boost::asio::awaitable<std::string> write_all(boost::asio::ip::tcp::socket& socket, std::span<const std::uint8_t> bytes) {
    boost::system::error_code error;
    const auto sent = socket.write_some(boost::asio::buffer(bytes.data(), bytes.size()), error);
    if (error && error != boost::asio::error::would_block) co_return modbus::io_error_text(error);
    bytes = bytes.subspan(error ? 0 : sent);
    if (bytes.empty()) co_return std::string();
    std::size_t written = 0;
    std::tie(error, written) = co_await boost::asio::async_write(socket, boost::asio::buffer(bytes.data(), bytes.size()),
                                                                 as_tuple(use_awaitable));
    if (error) co_return modbus::io_error_text(error);
    if (written == 0) co_return std::string("failed to write frame to transport");
    co_return std::string();
}

// The reason the connection ended; empty when the peer closed it.
boost::asio::awaitable<std::string> serve(boost::asio::ip::tcp::socket& socket, const modbus::ServerRequestHandler& handler,
                                          ConnectionRegistry::Entry& activity) {
    boost::system::error_code error;
    socket.non_blocking(true, error);
    if (error) co_return modbus::io_error_text(error);
    InputBuffer input;
    modbus::Bytes answer;
    int answers_since_yield = 0;
    for (;;) {
        std::size_t needed = 0;
        auto found = find_mbap_frame(input.pending(), needed);
        if (!found) co_return found.error();
        if (!found.value()) {
            const auto count = co_await read_some(socket, input.room_for(needed), error);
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
        activity.mark_active();

        answer.clear();
        begin_mbap_frame(answer, header);
        modbus::encode_response(handler(request.value()), answer);
        finish_mbap_frame(answer, 0);
        if (auto failure = co_await write_all(socket, answer); !failure.empty()) co_return failure;
        if (++answers_since_yield == kAnswersBetweenYields) {
            answers_since_yield = 0;
            co_await boost::asio::post(socket.get_executor(), use_awaitable);
        }
    }
}

}  // namespace

boost::asio::awaitable<void> modbus_tcp_connection_task(boost::asio::ip::tcp::socket socket,
                                                        modbus::ServerRequestHandler handler,
                                                        ConnectionRegistry::Registration registration) {
    const auto failure = co_await serve(socket, handler, registration.entry());
    if (!failure.empty()) log::target("app_lib::tools::modbus_tcp")->error("Modbus process error: {}", failure);
    // Out of the registry before the descriptor is closed and can be reused.
    { const auto leaving = std::move(registration); }
    boost::system::error_code ignored;
    socket.close(ignored);
}

}  // namespace zelvoft::modbus_tcp
