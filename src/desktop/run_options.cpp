/*
 * Turns the argument list, without the program name, into RunOptions in one pass, stopping at the
 * first argument it doesn't know. When an option is repeated, the last value wins.
 */
#include "desktop/run_options.hpp"

#include <fmt/format.h>

namespace zelvoft {

Result<RunOptions> parse_run_options(const std::vector<std::string>& arguments) {
    RunOptions options;
    for (std::size_t index = 0; index < arguments.size(); ++index) {
        const auto& argument = arguments[index];
        if (argument == "--headless") {
            options.headless = true;
        } else if (argument == "--door") {
            // The value is the next argument, and the increment below keeps the loop from reading
            // it as an option.
            if (index + 1 >= arguments.size()) return fail("--door needs an address, for example 127.0.0.1:0");
            options.door_address = arguments[++index];
        } else if (argument.starts_with("--door=")) {
            options.door_address = argument.substr(7);
        } else if (argument == "--help" || argument == "-h") {
            options.help = true;
        } else {
            return fail(fmt::format("unknown argument: {}", argument));
        }
    }
    return options;
}

}  // namespace zelvoft
