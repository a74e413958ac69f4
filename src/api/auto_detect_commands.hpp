#pragma once
// The serial port commands beside the transport: the port list, the automatic device search
// with its events, and whether the serial connection is open. The search's cancel is a
// one-line body of the dispatcher.
#include <boost/asio/awaitable.hpp>

#include "base/command_args.hpp"
#include "serial/auto_detect_probe.hpp"
#include "shell/app.hpp"
#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft {

// none: the listed port names in port order
Result<Json> get_serial_ports_command(App& app, const CommandArgs& args);

// config: SerialConfig; preferredPorts: optional list of text; preferredBauds: optional list
// of u32; maxConcurrency: optional u64. Answers null once the search has ended; meanwhile
// emits `serial_auto_detect_ports` once and `serial_auto_detect_candidate` per device.
boost::asio::awaitable<Result<Json>> scan_serial_auto_detect_stream_command(App& app, CommandArgs args);

// none: {"connected", "port": null, "baud": null}
boost::asio::awaitable<Result<Json>> get_serial_connection_info_command(App& app, CommandArgs args);

// The payload of `serial_auto_detect_candidate`: the device's type and model only when it
// gave them.
Json candidate_json(const brevanta::serial::AutoDetectCandidate& candidate);

}  // namespace zelvoft
