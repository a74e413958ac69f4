// The gateway load arithmetic: the worked examples, the edge cases of its number forms, and a
// sweep against the published LoRa time-on-air formula written out here on its own.
#include <gtest/gtest.h>

#include <cmath>

#include "toolbox_support.hpp"
#include "tools/gateway_load.hpp"

namespace zelvoft::tools {
namespace {

// The tests start from this input and change single fields; what is not set here keeps the
// defaults of GatewayLoadInput.
GatewayLoadInput page_defaults() {
    GatewayLoadInput input;
    input.sf = 7;
    input.bw = 125000;
    input.period = 60;
    input.payload_len = 51;
    input.channel = 8;
    return input;
}

// Writes out all eleven fields, because the command refuses a config with one missing. Their order
// is also the one the positional array form uses in the last test.
Json with(GatewayLoadInput input) {
    return Json{{"typ", input.typ},       {"sf", input.sf},   {"bw", input.bw},   {"period", input.period},
                {"payload_len", input.payload_len}, {"channel", input.channel}, {"cr", input.cr},
                {"adr", input.adr},       {"crc", input.crc}, {"explicit_header", input.explicit_header},
                {"lead_code", input.lead_code}};
}

// The LoRa modem's time on air (SX126x data sheet form): preamble, header and CRC symbols,
// coding rate 4/(4+cr), low data rate optimisation `de`; spreading factors 5 and 6 without the
// two extra symbols' term and with 2 more preamble symbols.
double published_time_on_air_ms(int sf, double bw_hz, int payload, bool de) {
    const int preamble = 8, cr = 1, crc = 1, header = 1;
    const double symbol_ms = std::pow(2.0, sf) / bw_hz * 1000.0;
    const bool low = sf == 5 || sf == 6;
    const double bits = 8.0 * payload + 16 * crc - 4.0 * sf + (low ? 0 : 8) + 20 * header;
    // `bits` can be negative: spreading factor 12 with no payload gives 16 - 48 + 8 + 20 = -4,
    // which must count as zero blocks. The divisor is the bits in one block, 48 for factor 12 and
    // 40 with `de`.
    const double blocks = std::ceil(std::max(bits, 0.0) / (4.0 * (sf - 2 * (de ? 1 : 0))));
    return (preamble + (low ? 6.25 : 4.25) + 8 + blocks * (cr + 4)) * symbol_ms;
}

TEST(GatewayLoad, ThePagesDefaultsGiveTheWorkedExample) {
    test::AppFixture fixture;
    const auto answer = fixture.invoke("calculate_gateway_load", Json{{"config", with(page_defaults())}});
    ASSERT_TRUE(answer.resolved) << answer.value;
    // One symbol lasts 1.024 ms; 424 bits over 28 make 16 blocks, so (20.25 + 80) * 1.024 =
    // 102.656 ms. Comparing the dumped text also fixes the key order and shows that `toa` is
    // rounded text while `tim` is the raw double.
    EXPECT_EQ(answer.value.dump(), R"({"up_max":4676,"up_min":883,"up_rec":2338,"down":584,"toa":"102.656","tim":102.65599999999999})");
    auto edge = page_defaults();
    // With typ 1 no count goes above 500; the table below has a typ 1 row whose smaller counts
    // stay as they are.
    edge.typ = 1;
    EXPECT_EQ(to_json(calculate_gateway_load(edge)).dump(),
              R"({"up_max":500,"up_min":500,"up_rec":500,"down":500,"toa":"102.656","tim":102.65599999999999})");
}

// In the first row 8 channels * 60000 ms / 2138.112 ms is 224.5 and `up_max` is 225, so it rounds
// up; `up_rec` is half of that, rounded down to 112. `down` leaves the channels out: 60000 /
// 2138.112 gives 28, and the row with no channels still has 584.
TEST(GatewayLoad, WorkedEdgeCases) {
    const struct {
        std::uint8_t sf;
        std::uint32_t bw;
        std::uint8_t payload;
        bool adr;
        std::uint8_t typ;
        std::uint8_t channel;
        std::uint32_t period;
        const char* toa;
        std::uint32_t up_max, up_min, up_rec, down;
    } cases[] = {
        {12, 125000, 51, false, 0, 8, 60, "2138.112", 225, 42, 112, 28},
        {12, 125000, 51, true, 0, 8, 60, "2465.792", 195, 36, 97, 24},
        {5, 125000, 222, false, 0, 8, 60, "120.896", 3971, 750, 1985, 496},
        {12, 125000, 0, false, 0, 8, 60, "663.552", 724, 136, 362, 90},
        {12, 125000, 51, false, 1, 8, 60, "2138.112", 225, 42, 112, 28},
        {7, 125000, 51, false, 2, 8, 60, "102.656", 4676, 883, 2338, 584},
        {7, 125000, 51, false, 0, 0, 60, "102.656", 0, 0, 0, 584},
        {7, 125000, 51, false, 0, 8, 0, "102.656", 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        auto input = page_defaults();
        input.sf = c.sf, input.bw = c.bw, input.payload_len = c.payload, input.adr = c.adr, input.typ = c.typ;
        input.channel = c.channel, input.period = c.period;
        SCOPED_TRACE(with(input).dump());
        const auto result = calculate_gateway_load(input);
        EXPECT_EQ(result.toa, c.toa);
        EXPECT_EQ((std::array{result.up_max, result.up_min, result.up_rec, result.down}),
                  (std::array{c.up_max, c.up_min, c.up_rec, c.down}));
    }
}

TEST(GatewayLoad, ZeroBandwidthGivesAnInfiniteTimeOnAirAndNoCounts) {
    auto input = page_defaults();
    input.bw = 0;
    // Dividing by the zero bandwidth makes the time infinite. The text form says "inf", but JSON
    // has no number for it, so `tim` is written as null.
    EXPECT_EQ(to_json(calculate_gateway_load(input)).dump(), R"({"up_max":0,"up_min":0,"up_rec":0,"down":0,"toa":"inf","tim":null})");
}

TEST(GatewayLoad, DivisorZeroSaturatesTheBlockCount) {
    auto input = page_defaults();
    input.sf = 2;
    input.adr = true;
    const auto result = calculate_gateway_load(input);
    // With `adr` the divisor is 4 * (2 - 2) = 0 while the bits stay positive, so the block count
    // goes to the largest 32-bit value, 4294967295, at 5 symbols each.
    const double expected = (4294967295.0 * 5 + 20.25) * (4.0 / 125000) * 1000;
    EXPECT_EQ(result.tim, expected);
}

TEST(GatewayLoad, ToaIsRoundedTiesToEven) {
    // Bandwidths that are powers of two make the time on air exact: 789.0625 and 632.8125 ms.
    for (const auto& [sf, bw, toa] : std::vector<std::tuple<std::uint8_t, std::uint32_t, const char*>>{
             {7, 4096, "789.062"}, {11, 65536, "632.812"}}) {
        auto input = page_defaults();
        input.sf = sf;
        input.bw = bw;
        input.payload_len = 0;
        // In the first case a symbol is 31.25 ms and 16 bits need one block: 25.25 * 31.25 =
        // 789.0625. Rounding halves up would give 789.063, so the even last digit shows the rule.
        EXPECT_EQ(calculate_gateway_load(input).toa, toa);
    }
}

TEST(GatewayLoad, AgreesWithThePublishedTimeOnAirFormula) {
    for (const int sf : {5, 6, 7, 8, 9, 10, 11, 12}) {
        for (const std::uint32_t bw : {125000u, 250000u, 500000u}) {
            // The counter is an int because an 8-bit one would wrap after 255 and never end the
            // loop.
            for (int payload = 0; payload <= 255; ++payload) {
                for (const bool adr : {false, true}) {
                    auto input = page_defaults();
                    input.sf = static_cast<std::uint8_t>(sf), input.bw = bw, input.adr = adr;
                    input.payload_len = static_cast<std::uint8_t>(payload);
                    // `adr` is passed as the formula's low data rate flag, since that is the
                    // effect it has on the time on air in the calculation.
                    const double expected = published_time_on_air_ms(sf, bw, payload, adr);
                    ASSERT_NEAR(calculate_gateway_load(input).tim, expected, expected * 1e-12)
                        << "sf " << sf << " bw " << bw << " payload " << payload << " adr " << adr;
                }
            }
        }
    }
}

TEST(GatewayLoad, EveryFieldIsRequiredAndReadWithinItsWidth) {
    test::AppFixture fixture;
    auto config = with(page_defaults());
    config.erase("lead_code");
    EXPECT_EQ(fixture.invoke("calculate_gateway_load", Json{{"config", config}}).value,
              "invalid args `config` for command `calculate_gateway_load`: missing field `lead_code`");
    // Each value breaks one rule: 60.5 is no whole number, 300 does not fit in 8 bits and 1 is not
    // a boolean. Every round starts from a good config, so only that field can cause the refusal.
    for (const auto& [key, value] : std::vector<std::pair<const char*, Json>>{{"period", 60.5}, {"payload_len", 300}, {"adr", 1}}) {
        auto bad = with(page_defaults());
        bad[key] = value;
        const auto answer = fixture.invoke("calculate_gateway_load", Json{{"config", bad}});
        EXPECT_FALSE(answer.resolved) << key;
    }
    // The config may also come as an array with the values in field order; these give the same
    // `up_max` as the defaults.
    const auto as_array = fixture.invoke("calculate_gateway_load",
                                         Json{{"config", Json::array({0, 7, 125000, 60, 51, 8, 1, false, true, true, 8})}});
    EXPECT_EQ(as_array.value["up_max"], 4676);
}

}  // namespace
}  // namespace zelvoft::tools
