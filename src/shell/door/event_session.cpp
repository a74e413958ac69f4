#include "shell/door/event_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <fmt/format.h>

#include "shell/event_backlog.hpp"
#include "shell/event_messages.hpp"

namespace zelvoft {
namespace {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using EventSocket = boost::beast::websocket::stream<boost::beast::tcp_stream&>;
// Wakes the writer when events arrive in an empty backlog; one pending wake is enough, and
// closing it ends the writer.
using WakeSignal = boost::asio::experimental::concurrent_channel<void(boost::system::error_code)>;

// Pages send nothing but the closing handshake; a larger message is a misbehaving peer.
constexpr std::size_t kIncomingMessageLimit = 4096;
// What one WebSocket message carries at most when many events are waiting, so that the page
// gets them in pieces it can take in one go.
constexpr std::size_t kBatchBytes = 1024 * 1024;

// Holds the page's place on the event bus for as long as the session runs.
class EventSubscription {
public:
    EventSubscription(EventBus& events, EventBus::PayloadListener listener)
        : events_(events), id_(events.subscribe_payloads(std::move(listener))) {}
    ~EventSubscription() { events_.unsubscribe(id_); }
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

private:
    EventBus& events_;
    EventBus::Subscription id_;
};

// Runs on the emitter's thread, which it never holds: the event only joins the page's backlog.
// The event bus may still call a listener copy after the session ended, hence the shared
// backlog and signal.
EventBus::PayloadListener forward_to(std::shared_ptr<EventBacklog> backlog, std::shared_ptr<WakeSignal> wake) {
    return [backlog = std::move(backlog), wake = std::move(wake)](const std::string& event, const EventPayload& payload) {
        if (!wake->is_open()) return;
        if (backlog->push(event_message(event, payload, EventText::Utf8))) wake->try_send(boost::system::error_code{});
    };
}

// Names the page in the log by its end of the connection, so that two pages are told apart.
std::string page_name(DoorConnection& connection) {
    boost::system::error_code error;
    const auto peer = connection.stream().socket().remote_endpoint(error);
    if (error) return "an event page whose connection has ended";
    return fmt::format("the event page at {}:{}", peer.address().to_string(), peer.port());
}

// Reads only to answer the page's control frames and to notice that it left.
awaitable<void> read_until_closed(EventSocket& socket, WakeSignal& wake) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        auto [error, bytes] = co_await socket.async_read(buffer, as_tuple(use_awaitable));
        if (error) break;
        buffer.clear();
    }
    wake.close();
}

// Sends what is waiting, several events to a message, for as long as the page stays.
awaitable<void> write_events(EventSocket& socket, EventBacklog& backlog, WakeSignal& wake, DoorConnection& connection) {
    socket.text(true);
    std::string message;
    for (;;) {
        auto batch = backlog.take(kBatchBytes);
        if (batch.messages.empty() && batch.dropped == 0) {
            auto [closed] = co_await wake.async_receive(as_tuple(use_awaitable));
            if (closed) break;
            continue;
        }
        write_batch_message(message, batch, EventText::Utf8, false);
        auto [write_error, bytes] = co_await socket.async_write(boost::asio::buffer(message), as_tuple(use_awaitable));
        if (write_error) break;
    }
    // Ends the read as well.
    connection.close();
}

}  // namespace

awaitable<void> serve_event_session(DoorContext& door, std::shared_ptr<DoorConnection> connection,
                                    boost::beast::http::request<boost::beast::http::string_body> upgrade) {
    using namespace boost::asio::experimental::awaitable_operators;
    auto& stream = connection->stream();
    // The WebSocket keeps its own time limits from here on.
    stream.expires_never();
    EventSocket socket(stream);
    socket.set_option(boost::beast::websocket::stream_base::timeout::suggested(boost::beast::role_type::server));
    socket.read_message_max(kIncomingMessageLimit);

    auto backlog = std::make_shared<EventBacklog>(door.limits.event_backlog_bytes, page_name(*connection));
    auto wake = std::make_shared<WakeSignal>(stream.get_executor(), 1);
    connection->set_wait_canceller([wake] { wake->close(); });
    // Subscribed before the handshake answers, so that the page misses no event emitted once
    // its socket is open.
    EventSubscription subscription(door.shell.app().events(), forward_to(backlog, wake));

    auto [error] = co_await socket.async_accept(upgrade, as_tuple(use_awaitable));
    if (!error) co_await (read_until_closed(socket, *wake) && write_events(socket, *backlog, *wake, *connection));
    connection->set_wait_canceller(nullptr);
}

}  // namespace zelvoft
