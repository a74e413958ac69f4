#pragma once
// One accepted connection of the Modbus TCP server: reads a frame, has the handler answer it,
// sends the answer, and only then reads the next. A frame that cannot be decoded ends the
// connection ("Modbus process error: {}"); the peer closing it ends it quietly.
#include <boost/asio/awaitable.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "tools/modbus/server_handler.hpp"

namespace zelvoft::modbus_tcp {

boost::asio::awaitable<void> modbus_tcp_connection_task(boost::asio::ip::tcp::socket socket,
                                                        modbus::ServerRequestHandler handler);

}  // namespace zelvoft::modbus_tcp
