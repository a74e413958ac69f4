#include "transport/serial_transport.hpp"

#include <boost/asio/this_coro.hpp>

#include "base/log/log.hpp"

namespace brevanta::transport {

SerialTransport::SerialTransport(SerialPortState state, serial::ReadLoopTiming timing)
    : state_(std::move(state)), timing_(timing) {}

boost::asio::awaitable<void> SerialTransport::adopt_port(serial::SerialPort port, std::string normalized_name) {
    {
        auto guard = co_await port_slot_->lock.lock();
        port_slot_->port.emplace(std::move(port));
    }
    state_.port = std::move(normalized_name);
    open_ = true;
}

boost::asio::awaitable<void> SerialTransport::start_read_loop(DataCallback on_data, StatusCallback on_status) {
    auto guard = co_await transport_lock_.lock();
    const auto executor = co_await boost::asio::this_coro::executor;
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
    auto guard = co_await transport_lock_.lock();
    auto port_guard = co_await port_slot_->lock.lock();
    if (!port_slot_->port) co_return TransportError::send_failed("串口未打开");
    auto written = co_await port_slot_->port->write_all(bytes);
    if (!written) co_return TransportError::send_failed(written.error());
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
