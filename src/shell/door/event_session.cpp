#include "shell/door/event_session.hpp"

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/experimental/concurrent_channel.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "base/log/log.hpp"

namespace zelvoft {
namespace {

using boost::asio::as_tuple;
using boost::asio::awaitable;
using boost::asio::use_awaitable;
using EventSocket = boost::beast::websocket::stream<boost::beast::tcp_stream&>;
// The events one page has not taken yet, each as its message text. Emitters only ever try to
// add to it, so they never wait for a page.
using EventQueue = boost::asio::experimental::concurrent_channel<void(boost::system::error_code, std::string)>;

// Pages send nothing but the closing handshake; a larger message is a misbehaving peer.
constexpr std::size_t kIncomingMessageLimit = 4096;

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::door");
    return instance;
}

std::string event_message(const std::string& event, const Json& payload) {
    return Json{{"event", event}, {"payload", payload}}.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Holds the page's place on the event bus for as long as the session runs.
class EventSubscription {
public:
    EventSubscription(EventBus& events, EventBus::Listener listener)
        : events_(events), id_(events.subscribe(std::move(listener))) {}
    ~EventSubscription() { events_.unsubscribe(id_); }
    EventSubscription(const EventSubscription&) = delete;
    EventSubscription& operator=(const EventSubscription&) = delete;

private:
    EventBus& events_;
    EventBus::Subscription id_;
};

// Runs on the emitter's thread. A page whose queue is full is dropped rather than waited for;
// the event bus may still call a listener copy after the session ended, hence the weak link.
EventBus::Listener forward_to(std::shared_ptr<EventQueue> queue, std::weak_ptr<DoorConnection> connection) {
    return [queue = std::move(queue), connection = std::move(connection)](const std::string& event, const Json& payload) {
        if (!queue->is_open()) return;
        if (queue->try_send(boost::system::error_code{}, event_message(event, payload))) return;
        logger()->warn("an event page fell behind by more than its queue holds; closing it");
        queue->close();
        if (auto open = connection.lock()) open->request_close();
    };
}

// Reads only to answer the page's control frames and to notice that it left.
awaitable<void> read_until_closed(EventSocket& socket, EventQueue& queue) {
    boost::beast::flat_buffer buffer;
    for (;;) {
        auto [error, bytes] = co_await socket.async_read(buffer, as_tuple(use_awaitable));
        if (error) break;
        buffer.clear();
    }
    queue.close();
}

awaitable<void> write_events(EventSocket& socket, EventQueue& queue, DoorConnection& connection) {
    socket.text(true);
    for (;;) {
        auto [receive_error, message] = co_await queue.async_receive(as_tuple(use_awaitable));
        if (receive_error) break;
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

    auto queue = std::make_shared<EventQueue>(stream.get_executor(), door.limits.event_queue_limit);
    connection->set_wait_canceller([queue] { queue->close(); });
    // Subscribed before the handshake answers, so that the page misses no event emitted once
    // its socket is open.
    EventSubscription subscription(door.shell.app().events(), forward_to(queue, connection));

    auto [error] = co_await socket.async_accept(upgrade, as_tuple(use_awaitable));
    if (!error) co_await (read_until_closed(socket, *queue) && write_events(socket, *queue, *connection));
    connection->set_wait_canceller(nullptr);
}

}  // namespace zelvoft
