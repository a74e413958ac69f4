#include "transport/api.hpp"

#include "transport/manager.hpp"

namespace brevanta::transport::api {

boost::asio::awaitable<std::optional<DataSource>> active_source() {
    auto& manager = TransportManager::instance();
    auto guard = co_await manager.lock().read();
    co_return manager.active();
}

boost::asio::awaitable<bool> is_connected(std::optional<DataSource> source) {
    auto& manager = TransportManager::instance();
    auto guard = co_await manager.lock().read();
    co_return manager.is_connected(source);
}

boost::asio::awaitable<SendOutcome> send(std::optional<DataSource> source, Bytes data) {
    auto& manager = TransportManager::instance();
    std::shared_ptr<Transport> connection;
    {
        auto guard = co_await manager.lock().read();
        connection = manager.get(source);
    }
    if (!connection || !connection->is_connected()) co_return TransportError::not_initialized();
    // Not under the manager's lock: a send to a slow device must not hold up a disconnect or
    // a connect, which would then close this connection under the send and end it.
    co_return co_await connection->send(std::move(data));
}

}  // namespace brevanta::transport::api
