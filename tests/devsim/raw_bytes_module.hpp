#pragma once
// The raw byte services: report the line settings and what arrived, send bytes now or as a
// script with pauses between them, forget what arrived, stop or resume reading, hang up.
//
//   {"op":"state"}                     -> {"ok":true,"port":…,"baud":…,"stop_bits":…,"hung_up":…,"received_hex":…,
//                                          "unread":…}   (bytes written to the device, not read by it yet)
//   {"op":"send","hex":"0D0A"}         -> {"ok":true}
//   {"op":"send_text","text":"OK\r\n"} -> {"ok":true}
//   {"op":"script","steps":[{"text":"AB"},{"pause_ms":100},{"hex":"0A"}]}
//                                      -> {"ok":true} once every step has played
//   {"op":"clear"}                     -> {"ok":true}
//   {"op":"reading","on":false}        -> {"ok":true}
//   {"op":"hang_up"}                   -> {"ok":true}
#include "device.hpp"
#include "device_module.hpp"

namespace devsim {

class RawBytesModule : public DeviceModule {
public:
    RawBytesModule(EventLoop& loop, Device& device) : loop_(loop), device_(device) {}

    bool handle(std::string_view op, const Json& command, const Respond& respond) override;

private:
    EventLoop& loop_;
    Device& device_;

    Json state() const;
    Json send(const Json& command);
    void play_script(const Json& steps, std::size_t next, const Respond& respond);
};

}  // namespace devsim
