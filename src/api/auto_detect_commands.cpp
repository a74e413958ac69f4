/*
 * Answers the page's commands for finding serial ports and for asking whether the serial link is
 * up. A search reports its ports and candidates as events while it runs, and the command's own
 * answer, an empty value, comes only after the search has ended.
 */
#include "api/auto_detect_commands.hpp"

#include "serial/auto_detect_scan.hpp"
#include "serial/port_list.hpp"
#include "transport/manager.hpp"
#include "transport/types.hpp"

namespace zelvoft {

Result<Json> get_serial_ports_command(App&, const CommandArgs&) { return Json(brevanta::serial::list_serial_ports()); }

boost::asio::awaitable<Result<Json>> scan_serial_auto_detect_stream_command(App& app, CommandArgs args) {
    // Read as a whole record although only its baud enters the request, so the other fields must
    // be present too.
    const auto config = args.required<brevanta::transport::SerialConfig>("config");
    auto preferred_ports = args.optional<std::vector<std::string>>("preferredPorts");
    auto preferred_bauds = args.optional<std::vector<std::uint32_t>>("preferredBauds");
    const auto max_concurrency = args.optional<std::uint64_t>("maxConcurrency");

    brevanta::serial::AutoDetectRequest request;
    request.config_baud = config.baud;
    // Missing ports become an empty list, while missing bauds and concurrency stay unset for the
    // search to see.
    request.preferred_ports = std::move(preferred_ports).value_or(std::vector<std::string>{});
    request.preferred_bauds = std::move(preferred_bauds);
    request.max_concurrency = max_concurrency;
    brevanta::serial::AutoDetectListener listener;
    // Both listeners hold the app by reference, so it must outlive the awaited search.
    listener.on_ports = [&app](const std::vector<std::string>& ports) {
        app.emit("serial_auto_detect_ports", Json{{"ports", ports}});
    };
    listener.on_candidate = [&app](const brevanta::serial::AutoDetectCandidate& candidate) {
        app.emit("serial_auto_detect_candidate", candidate_json(candidate));
    };
    co_await brevanta::serial::run_auto_detect_search(std::move(request), std::move(listener));
    co_return Json();
}

boost::asio::awaitable<Result<Json>> get_serial_connection_info_command(App&, CommandArgs) {
    auto& manager = brevanta::transport::TransportManager::instance();
    bool connected = false;
    {
        // The read lock covers the lookup and the query, and is released before the answer is
        // built. No serial connection leaves the result false.
        auto guard = co_await manager.lock().read();
        if (const auto connection = manager.get(brevanta::transport::DataSource::Serial)) {
            connected = connection->is_connected();
        }
    }
    co_return Json{{"connected", connected}, {"port", nullptr}, {"baud", nullptr}};
}

Json candidate_json(const brevanta::serial::AutoDetectCandidate& candidate) {
    Json json{{"port", candidate.port},
              {"baud", candidate.baud},
              {"dataBits", candidate.format.data_bits},
              {"stopBits", candidate.format.stop_bits},
              {"parityBits", candidate.format.parity_bits},
              {"devEui", candidate.dev_eui}};
    // An unknown type or model leaves its key out instead of sending null.
    if (candidate.device_type) json["deviceType"] = *candidate.device_type;
    if (candidate.device_model) json["deviceModel"] = *candidate.device_model;
    return json;
}

}  // namespace zelvoft
