#pragma once
// How many end devices one LoRa gateway can carry: the time on air of one uplink (the LoRa
// modem's published formula with an 8-symbol preamble, explicit header, payload CRC and coding
// rate 4/5, spreading factors 5 and 6 treated apart as the newer transceivers do) and the
// uplinks of all channels that fit into one period. Pure arithmetic in IEEE doubles; it cannot
// fail once its argument has been read.
#include <cstdint>
#include <string>

#include "shell/app.hpp"
#include "base/command_args.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::tools {

struct GatewayLoadInput {
    std::uint8_t typ = 0;  // 0 standard gateway, 1 edge gateway (caps the counts at 500)
    std::uint8_t sf = 0;
    std::uint32_t bw = 0;      // Hz
    std::uint32_t period = 0;  // s
    std::uint8_t payload_len = 0;
    std::uint8_t channel = 0;
    // Read and not used: the formula fixes coding rate 4/5, CRC, explicit header and 8 symbols.
    std::uint8_t cr = 0;
    bool adr = false;  // the low-data-rate-optimisation divisor, sf − 2
    bool crc = false;
    bool explicit_header = false;
    std::uint8_t lead_code = 0;
};

struct GatewayLoadResult {
    std::uint32_t up_max = 0;
    std::uint32_t up_min = 0;
    std::uint32_t up_rec = 0;
    std::uint32_t down = 0;
    std::string toa;  // ms, exactly three decimals
    double tim = 0;   // ms
};

GatewayLoadResult calculate_gateway_load(const GatewayLoadInput& input);

// {"up_max", "up_min", "up_rec", "down", "toa", "tim"}; tim null when not finite.
Json to_json(const GatewayLoadResult& result);

// config: GatewayLoadInput
Result<Json> calculate_gateway_load_command(App& app, const CommandArgs& args);

}  // namespace zelvoft::tools

namespace zelvoft {
template <>
struct ArgValue<tools::GatewayLoadInput> {
    static tools::GatewayLoadInput read(const Json& value);
};
}  // namespace zelvoft
