#pragma once
// One TCP connection of the door. It is used on its own strand only; other threads close it
// through request_close(). Closing the socket ends every read and write, and the wait
// canceller ends what the socket alone would not: the wait for a command's answer or for the
// next event.
#include <boost/beast/core/tcp_stream.hpp>
#include <functional>
#include <memory>

namespace zelvoft {

class DoorConnection : public std::enable_shared_from_this<DoorConnection> {
public:
    // The socket's executor must be a strand of its own.
    explicit DoorConnection(boost::asio::ip::tcp::socket socket) : stream_(std::move(socket)) {}

    boost::beast::tcp_stream& stream() { return stream_; }
    bool closed() const { return closed_; }

    // On the strand: what to call when the connection closes while it waits; empty to clear.
    void set_wait_canceller(std::function<void()> cancel) { cancel_wait_ = std::move(cancel); }

    // On the strand.
    void close() {
        closed_ = true;
        stream_.close();
        if (cancel_wait_) cancel_wait_();
    }

    // From any thread.
    void request_close() {
        boost::asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
    }

private:
    boost::beast::tcp_stream stream_;
    std::function<void()> cancel_wait_;
    bool closed_ = false;
};

}  // namespace zelvoft
