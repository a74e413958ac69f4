#include "transport/serial_transport.hpp"

#include <fmt/format.h>

#include <boost/asio/error.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <span>

#include "base/log/log.hpp"

namespace brevanta::transport {

SerialTransport::SerialTransport(SerialPortState state, serial::ReadLoopTiming timing,
                                 std::chrono::steady_clock::duration write_stall_limit)
    : state_(std::move(state)), timing_(timing), write_stall_limit_(write_stall_limit) {}

boost::asio::awaitable<void> SerialTransport::adopt_port(serial::SerialPort port, std::string normalized_name) {
    port_executor_ = port.executor();
    {
        auto guard = co_await port_slot_->lock.lock();
        port_slot_->port = std::make_shared<serial::SerialPort>(std::move(port));
    }
    state_.port = std::move(normalized_name);
    open_ = true;
}

boost::asio::awaitable<void> SerialTransport::start_read_loop(DataCallback on_data, StatusCallback on_status) {
    auto guard = co_await transport_lock_.lock();
    // Reading, line cutting and the records of one link run where the port's waits complete,
    // one thing at a time, so a line does not hop between threads on its way from the port to
    // the page. A link whose port was never opened has nothing to read; its tasks only idle.
    // Awaited apart from the choice: g++ 12 mishandles a co_await inside a conditional.
    const auto caller = co_await boost::asio::this_coro::executor;
    const auto executor = port_executor_ ? *port_executor_ : boost::asio::any_io_executor(boost::asio::make_strand(caller));
    auto channel = serial::ChunkChannel::create(serial::kChunkChannelCapacity);
    auto read_task =
        async::Task::spawn(executor, serial::serial_read_task(port_slot_, channel, std::move(on_status), timing_));
    {
        auto slot_guard = co_await read_task_lock_.lock();
        read_task_ = std::move(read_task);
    }
    auto line_task = async::Task::spawn(executor, serial::serial_line_task(channel, std::move(on_data), timing_));
    {
        auto slot_guard = co_await line_task_lock_.lock();
        line_task_ = std::move(line_task);
    }
}

boost::asio::awaitable<SendOutcome> SerialTransport::send(Bytes bytes) {
    auto send_guard = co_await send_lock_.lock();
    std::span<const std::uint8_t> rest(bytes);
    while (!rest.empty()) {
        std::shared_ptr<serial::SerialPort> port;
        boost::system::error_code error;
        {
            auto port_guard = co_await port_slot_->lock.lock();
            if (!port_slot_->port) co_return TransportError::send_failed("串口未打开");
            port = port_slot_->port;
            rest = rest.subspan(port->write_some(rest, error));
        }
        if (!error) continue;
        if (error != boost::asio::error::would_block) co_return TransportError::send_failed(serial::error_text(error));
        // The port takes no more for now: wait without the locks, so reading and the close go on.
        error = co_await port->wait_writable(write_stall_limit_);
        if (error == boost::asio::error::timed_out) {
            const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(write_stall_limit_).count();
            co_return TransportError::send_failed(fmt::format("the port took nothing for {} ms", limit_ms));
        }
        // Any other failure is the close; the next pass finds the slot empty.
    }
    co_return std::nullopt;
}

boost::asio::awaitable<void> SerialTransport::disconnect() {
    auto guard = co_await transport_lock_.lock();
    open_ = false;
    const auto log = zelvoft::log::target("brevanta::serial");
    log->info("串口 {} 已关闭", state_.port);
    // The line task goes before the port and the read task after it, so nothing read from
    // the port is delivered once the close has begun.
    co_await stop_task(line_task_lock_, line_task_);
    {
        auto port_guard = co_await port_slot_->lock.lock();
        // Closed here, not when the last handle goes: a read or a send waiting on the port
        // ends now, and the device is free for the next open.
        if (port_slot_->port) port_slot_->port->close();
        port_slot_->port.reset();
    }
    co_await stop_task(read_task_lock_, read_task_);
    log->info("串口 {} 已关闭", state_.port);
}

boost::asio::awaitable<void> SerialTransport::stop_task(async::AsyncMutex& slot_lock, std::optional<async::Task>& slot) {
    auto guard = co_await slot_lock.lock();
    if (!slot) co_return;
    auto task = *std::exchange(slot, std::nullopt);
    task.abort();
    co_await task.wait();
}

}  // namespace brevanta::transport
