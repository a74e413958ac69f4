#pragma once
// A device that answers the automatic search's probe: the identity request (a batch asking
// for the DevEUI and the device type) with its DevEUI and type, the model request with its
// model. Like a real device it understands the application only when the port is set to its
// own baud (and stop bits); at any other rate it stays silent. Silent until given a baud.
//
//   {"op":"probe_config","baud":9600,"stop_bits":1,"dev_eui":"0011223344556677",
//    "device_type":5,"model":"VK-100","behaviour":"answer","delay_ms":0}
//                                      -> {"ok":true}  (keys left out keep their value;
//                                         device_type and model null remove them)
//   behaviour: "answer", "silent", "late" (after delay_ms), "junk" (noise around the frame),
//              "no_dev_eui" (the identity reply carries only the type)
//   {"op":"probe_state"}               -> {"ok":true,"identity_requests":…,"model_requests":…,"replies":…}
//
// The same settings can be given at start: --probe-baud=N --probe-dev-eui=HEX
// --probe-type=N --probe-model=TEXT --probe-behaviour=NAME --probe-delay-ms=N.
#include "device.hpp"
#include "device_module.hpp"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace devsim {

struct ProbeIdentity {
    std::optional<std::uint32_t> baud;  // none: never answers
    std::uint8_t stop_bits = 1;
    Bytes dev_eui = {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    std::optional<std::uint8_t> device_type;
    std::optional<std::string> model;
    std::string behaviour = "answer";
    std::uint32_t delay_ms = 0;
};

class ProbeModule : public DeviceModule {
public:
    ProbeModule(EventLoop& loop, Device& device) : loop_(loop), device_(device) {}

    // A "--probe-…" option; false when `argument` is not one or its value is bad.
    bool apply_option(std::string_view argument);

    // While `standing_by` holds another module plays the device, and this one stays silent.
    void stand_by_while(std::function<bool()> standing_by) { standing_by_ = std::move(standing_by); }

    bool handle(std::string_view op, const Json& command, const Respond& respond) override;
    void on_received(std::span<const std::uint8_t> bytes) override;

private:
    EventLoop& loop_;
    Device& device_;
    ProbeIdentity identity_;
    std::function<bool()> standing_by_;
    Bytes pending_;
    std::uint64_t identity_requests_ = 0;
    std::uint64_t model_requests_ = 0;
    std::uint64_t replies_ = 0;

    std::optional<std::string> configure(const Json& command);
    bool line_matches() const;
    void answer(std::uint8_t command, std::span<const std::uint8_t> data);
    void reply(Bytes frame);
};

}  // namespace devsim
