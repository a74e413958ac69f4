#include "serial/read_tasks.hpp"

#include <algorithm>
#include <boost/asio/error.hpp>

#include "async/task.hpp"
#include "base/log/log.hpp"

namespace brevanta::serial {
namespace {

constexpr std::size_t kReadBufferSize = 5120;

// Every serial connection of the process hands its units over one at a time through this
// lock, which also numbers them (the first unit of the process is 1).
struct DeliveryLock {
    async::AsyncMutex lock;
    std::uint32_t counter = 0;
};

DeliveryLock& serial_callback_lock() {
    static DeliveryLock delivery;
    return delivery;
}

boost::asio::awaitable<void> deliver(Bytes unit, const DataCallback& on_data) {
    auto stamp = ansi::stamp_record(std::chrono::system_clock::now());
    auto& delivery = serial_callback_lock();
    auto guard = co_await delivery.lock.lock();
    on_data(std::move(unit), std::move(stamp), ++delivery.counter);
}

// Finds the units of a pending buffer one after the other: each ends at the first LF of
// what is left, else at its first CR. Once no LF is left, none will be found further on, so
// a stream of CR-ended lines is not searched for a LF again for every line.
class LineCutter {
public:
    explicit LineCutter(const Bytes& pending) : pending_(pending) {}

    // The length of the unit that starts at `start`; none when the rest has no line end.
    std::optional<std::size_t> next(std::size_t start) {
        const auto from = pending_.begin() + static_cast<std::ptrdiff_t>(start);
        auto end = pending_.end();
        if (lf_left_) {
            end = std::find(from, pending_.end(), std::uint8_t{'\n'});
            lf_left_ = end != pending_.end();
        }
        if (end == pending_.end()) end = std::find(from, pending_.end(), std::uint8_t{'\r'});
        if (end == pending_.end()) return std::nullopt;
        return static_cast<std::size_t>(end - from) + 1;
    }

private:
    const Bytes& pending_;
    bool lf_left_ = true;
};

Bytes slice(const Bytes& bytes, std::size_t start, std::size_t length) {
    const auto from = bytes.begin() + static_cast<std::ptrdiff_t>(start);
    return Bytes(from, from + static_cast<std::ptrdiff_t>(length));
}

// Delivers every complete line of `pending`, then pieces of `limit` bytes while the rest is
// that long, and keeps what is left.
boost::asio::awaitable<void> deliver_lines(Bytes& pending, std::size_t limit, const DataCallback& on_data) {
    std::size_t start = 0;
    LineCutter cutter(pending);
    while (auto length = cutter.next(start)) {
        co_await deliver(slice(pending, start, *length), on_data);
        start += *length;
    }
    while (pending.size() - start >= limit) {
        co_await deliver(slice(pending, start, limit), on_data);
        start += limit;
    }
    pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(start));
}

// Closes one side of the channel however the task ends, aborted included.
struct ChannelSideCloser {
    std::shared_ptr<ChunkChannel> channel;
    bool sender;
    ~ChannelSideCloser() { sender ? channel->close_sender() : channel->close_receiver(); }
};

}  // namespace

boost::asio::awaitable<void> serial_read_task(std::shared_ptr<PortSlot> slot, std::shared_ptr<ChunkChannel> sender,
                                              StatusCallback on_status, ReadLoopTiming timing) {
    const ChannelSideCloser closer{sender, true};
    const auto log = zelvoft::log::target("brevanta::serial");
    Bytes buffer(kReadBufferSize, 0);
    for (;;) {
        auto guard = co_await slot->lock.lock();
        if (!slot->port) {
            co_await async::sleep_for(timing.idle_pause);
            continue;
        }
        const auto port = slot->port;
        boost::system::error_code error;
        const auto count = port->read_some(buffer, error);
        guard.release();
        if (!error) {
            if (!co_await sender->send(Bytes(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(count)))) break;
            continue;
        }
        if (error == boost::asio::error::would_block) {
            // Nothing there: wait, without the lock, until there is. A wait that fails was
            // ended by the close; the next pass finds the slot empty.
            if (co_await port->wait_readable()) co_await async::sleep_for(timing.idle_pause);
            continue;
        }
        if (!is_transient_read_error(error)) {
            log->warn("Serial read task exiting on fatal read error: kind={} err={}", error_kind_name(error), error_text(error));
            break;
        }
        co_await async::sleep_for(timing.idle_pause);
    }
    on_status(false);
    log->warn("Serial read task exited");
}

boost::asio::awaitable<void> serial_line_task(std::shared_ptr<ChunkChannel> receiver, DataCallback on_data,
                                              ReadLoopTiming timing) {
    const ChannelSideCloser closer{receiver, false};
    Bytes pending;
    for (;;) {
        std::optional<std::chrono::steady_clock::duration> wait_limit;
        if (!pending.empty()) wait_limit = timing.quiet_period;
        auto received = co_await receiver->receive(wait_limit);
        switch (received.status) {
            case async::ReceiveStatus::Value:
                pending.insert(pending.end(), received.value->begin(), received.value->end());
                while (auto more = receiver->try_receive()) pending.insert(pending.end(), more->begin(), more->end());
                co_await deliver_lines(pending, timing.pending_limit, on_data);
                break;
            case async::ReceiveStatus::TimedOut:
                co_await deliver(std::exchange(pending, {}), on_data);
                break;
            case async::ReceiveStatus::Closed:
                if (pending.empty()) {
                    zelvoft::log::target("brevanta::serial")->error("接收通道关闭");
                    co_return;
                }
                // The sender is gone: only the quiet period is left to wait for.
                co_await async::sleep_for(timing.quiet_period);
                co_await deliver(std::exchange(pending, {}), on_data);
                break;
        }
    }
}

}  // namespace brevanta::serial
