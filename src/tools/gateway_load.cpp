/*
 * Turns one radio configuration into a time on air and from it into message counts per period,
 * then into JSON for the command. Intermediate values stay doubles, so a zero divisor or bandwidth
 * gives an infinity instead of a trap, and the counts are brought back into 32 bits only at the
 * end.
 */
#include "tools/gateway_load.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace zelvoft::tools {
namespace {

// Truncated toward zero into 0 … 4294967295; not a number gives 0.
std::uint32_t saturating_count(double value) {
    // Written as a negation so that NaN, which fails every comparison, also lands here; the cast
    // below is undefined outside the target's range.
    if (!(value > 0)) return 0;
    if (value >= 4294967295.0) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(value);
}

// Fixed notation, three decimals, ties to even (the C library rounds the exact binary value).
std::string three_decimals(double value) {
    // The largest finite double has 309 digits before the point, so the text fits.
    char text[400];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

GatewayLoadResult calculate_gateway_load(const GatewayLoadInput& input) {
    const bool low_sf = input.sf == 5 || input.sf == 6;
    // With sf 7, 20 payload bytes and adr off this is 160 − 28 + 44 = 176, over a divisor of 28:
    // 6.29, rounded up to 7 blocks.
    const std::int64_t numerator = 8 * std::int64_t{input.payload_len} - 4 * std::int64_t{input.sf} + (low_sf ? 36 : 44);
    const std::int64_t divisor = input.adr ? 4 * std::max<std::int64_t>(input.sf - 2, 0) : 4 * std::int64_t{input.sf};
    const double blocks = std::ceil(static_cast<double>(numerator) / static_cast<double>(divisor));
    // A negative quotient counts as no blocks: sf 12 with an empty payload gives −4 / 48. A zero
    // divisor saturates instead.
    const double n = saturating_count(blocks);
    const double symbols = n * 5 + (low_sf ? 22.25 : 20.25);
    // Continuing the example, 7 × 5 + 20.25 = 55.25 symbols of 1.024 ms at 125000 Hz make 56.576
    // ms.
    const double toa_ms = symbols * (std::ldexp(1.0, input.sf) / input.bw) * 1000;

    // Widened before the multiplication, as a period above 4294967 s would overflow 32 bits in
    // milliseconds.
    const double down = static_cast<double>(std::uint64_t{input.period} * 1000) / toa_ms;
    double up = std::ceil(input.channel * down);
    // Both shares come from the uncapped total and are capped on their own: a total of 600 gives
    // 500, but 300 and 113 for the shares.
    double up_rec = up * 0.5;
    double up_min = up * 0.189;
    double capped_down = down;
    if (input.typ == 1) {
        up = std::min(up, 500.0);
        up_rec = std::min(up_rec, 500.0);
        up_min = std::min(up_min, 500.0);
        capped_down = std::min(capped_down, 500.0);
    }
    return {saturating_count(up), saturating_count(up_min), saturating_count(up_rec), saturating_count(capped_down),
            three_decimals(toa_ms), toa_ms};
}

Json to_json(const GatewayLoadResult& result) {
    // JSON has no infinity or NaN, hence the null; `toa` is text and needs no such guard.
    return Json{{"up_max", result.up_max},
                {"up_min", result.up_min},
                {"up_rec", result.up_rec},
                {"down", result.down},
                {"toa", result.toa},
                {"tim", std::isfinite(result.tim) ? Json(result.tim) : Json(nullptr)}};
}

Result<Json> calculate_gateway_load_command(App&, const CommandArgs& args) {
    return to_json(calculate_gateway_load(args.required<GatewayLoadInput>("config")));
}

}  // namespace zelvoft::tools

namespace zelvoft {

tools::GatewayLoadInput ArgValue<tools::GatewayLoadInput>::read(const Json& value) {
    tools::GatewayLoadInput input;
    const RecordField fields[] = {
        required_field("typ", input.typ),
        required_field("sf", input.sf),
        required_field("bw", input.bw),
        required_field("period", input.period),
        required_field("payload_len", input.payload_len),
        required_field("channel", input.channel),
        required_field("cr", input.cr),
        required_field("adr", input.adr),
        required_field("crc", input.crc),
        required_field("explicit_header", input.explicit_header),
        required_field("lead_code", input.lead_code),
    };
    read_record(value, "GatewayLoadInput", fields);
    return input;
}

}  // namespace zelvoft
