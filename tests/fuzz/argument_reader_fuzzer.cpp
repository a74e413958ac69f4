// A call's argument object as a page may send it, read the way the commands read theirs.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/command_args.hpp"
#include "base/json_input.hpp"

namespace {

using namespace zelvoft;

// Destinations for the record read below. The optional parity is the one field that may be left
// out, so both kinds of field are exercised.
struct Settings {
    std::string port;
    std::uint32_t baud = 0;
    std::optional<std::uint8_t> parity;
};

template <class Read>
void attempt(Read read) {
    // Both exception types are the normal ways to reject an argument, so they are swallowed here.
    // Anything else that is thrown escapes the harness and ends the run as a crash.
    try {
        read();
    } catch (const ArgError&) {
    } catch (const ArgReason&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parsed = parse_json_input(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!parsed) return 0;
    const CommandArgs args("fuzz_command", parsed.value());
    // Each read gets its own attempt, so a rejected argument does not keep the later reads from
    // running on the same input.
    attempt([&] { args.required<std::string>("data"); });
    attempt([&] { args.required<bool>("sendHex"); });
    attempt([&] { args.optional<std::uint16_t>("source"); });
    attempt([&] { args.required<std::vector<std::uint8_t>>("bytes"); });
    attempt([&] { args.optional<std::vector<std::optional<std::uint64_t>>>("ids"); });
    attempt([&] {
        Settings settings;
        const RecordField fields[] = {required_field("port", settings.port), required_field("baud", settings.baud),
                                      optional_field("parity", settings.parity)};
        read_record(parsed.value(), "Settings", fields);
    });
    // This runs outside attempt, so an exception of either kind counts as a failure here.
    describe_json_value(parsed.value());
    return 0;
}
