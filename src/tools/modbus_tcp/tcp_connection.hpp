#pragma once
// One accepted connection of the Modbus TCP server: reads a frame, has the handler answer it,
// sends the answer, and only then reads the next. A frame that cannot be decoded ends the
// connection ("Modbus process error: {}"); the peer closing it ends it quietly, and so does
// the registry shutting it down to make room for a new master.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tools/modbus/server_handler.hpp"
#include "tools/modbus_tcp/connection_registry.hpp"

namespace zelvoft::modbus_tcp {

boost::asio::awaitable<void> modbus_tcp_connection_task(boost::asio::ip::tcp::socket socket,
                                                        modbus::ServerRequestHandler handler,
                                                        ConnectionRegistry::Registration registration);

}  // namespace zelvoft::modbus_tcp
