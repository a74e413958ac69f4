#pragma once
// One behaviour of the simulated device. The raw byte services are one module; each device
// protocol (probe reply, configuration frames, firmware upload, AT commands) becomes another,
// answering what the application writes and offering control operations of its own.
#include "control_server.hpp"

#include <cstdint>
#include <span>
#include <string_view>

namespace devsim {

class DeviceModule {
public:
    virtual ~DeviceModule() = default;

    // Serves the control operation `op` when it is one of this module's (answering through
    // `respond`, now or later) and says whether it was.
    virtual bool handle(std::string_view op, const Json& command, const Respond& respond) = 0;

    // Bytes the application wrote to the device, as they arrived.
    virtual void on_received(std::span<const std::uint8_t> bytes) { (void)bytes; }
};

inline Json failure(std::string text) { return Json{{"ok", false}, {"error", std::move(text)}}; }

}  // namespace devsim
