/*
 * Stands in for a real device by keeping everything in memory. Starting the read loop only stores
 * the two callbacks and ends; the test later plays the device by calling them through deliver and
 * report, so the loop has to be started first. Coroutines may run on pool threads while the test
 * looks on, hence the mutex around callbacks and sent bytes and the atomic flags and counters.
 * hand_out feeds such links to the manager in a fixed order.
 */
#pragma once
// A link that a test drives by hand: it records what the manager and the bridge do with it,
// and its read loop's callbacks are there for the test to call.
#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>

#include "async/task.hpp"
#include "transport/manager.hpp"

namespace zelvoft::test {

class FakeTransport final : public brevanta::transport::Transport {
public:
    boost::asio::awaitable<void> start_read_loop(brevanta::transport::DataCallback on_data,
                                                 brevanta::transport::StatusCallback on_status) override {
        // Holding this lock in a coroutine works because there is no co_await before the end: the
        // mutex is released on the thread that took it.
        std::lock_guard lock(mutex_);
        on_data_ = std::move(on_data);
        on_status_ = std::move(on_status);
        ++starts;
        co_return;
    }
    boost::asio::awaitable<brevanta::transport::SendOutcome> send(brevanta::transport::Bytes bytes) override {
        std::lock_guard lock(mutex_);
        sent_.push_back(std::move(bytes));
        co_return std::nullopt;
    }
    // The order matters: the call is counted first and the flag cleared last. A close abandoned
    // during the long sleep is therefore counted but leaves connected true, which is how a test
    // can tell that it was cut off.
    boost::asio::awaitable<void> disconnect() override {
        ++disconnects;
        if (hangs_on_disconnect) co_await brevanta::async::sleep_for(std::chrono::hours(1));
        connected = false;
    }
    bool is_connected() const override { return connected; }

    // The read loop's callbacks, once it was started.
    void deliver(std::string_view text, std::uint32_t id) {
        // The stamp is read in the process's own time zone, so the instant passed along with this
        // fixed text differs from zone to zone.
        const std::string datatime = "2026-01-05 09:04:03.007";
        data_callback()(brevanta::transport::Bytes(text.begin(), text.end()),
                        brevanta::ansi::RecordStamp{datatime, brevanta::ansi::parse_datatime(datatime).value_or(0)}, id);
    }
    void report(bool state) { status_callback()(state); }
    std::vector<brevanta::transport::Bytes> sent() const {
        std::lock_guard lock(mutex_);
        return sent_;
    }

    std::atomic<bool> connected{true};
    std::atomic<bool> hangs_on_disconnect{false};
    std::atomic<int> starts{0};
    std::atomic<int> disconnects{0};

private:
    // Returns a copy, so that the callback runs after the mutex is released. Were it called under
    // the lock, a callback that leads to send() would lock the same mutex again.
    brevanta::transport::DataCallback data_callback() const {
        std::lock_guard lock(mutex_);
        return on_data_;
    }
    brevanta::transport::StatusCallback status_callback() const {
        std::lock_guard lock(mutex_);
        return on_status_;
    }

    mutable std::mutex mutex_;
    brevanta::transport::DataCallback on_data_;
    brevanta::transport::StatusCallback on_status_;
    std::vector<brevanta::transport::Bytes> sent_;
};

// Hands out the prepared links, one per Bluetooth connect, through the manager's seam.
inline brevanta::transport::BluetoothConnect hand_out(std::deque<std::shared_ptr<FakeTransport>> links) {
    // The queue is shared so that copies of the returned function draw from the same links;
    // otherwise each copy would start again at the first.
    auto queue = std::make_shared<std::deque<std::shared_ptr<FakeTransport>>>(std::move(links));
    return [queue](const brevanta::transport::TransportConfig&)
               -> boost::asio::awaitable<std::variant<std::shared_ptr<brevanta::transport::Transport>, brevanta::transport::TransportError>> {
        // Running out of links is also how a test provokes a failing connect after a given number
        // of good ones.
        if (queue->empty()) co_return brevanta::transport::TransportError::connect_failed("no device");
        auto link = queue->front();
        queue->pop_front();
        co_return link;
    };
}

}  // namespace zelvoft::test
