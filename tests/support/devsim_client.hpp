#pragma once
// Starts the device simulator (zelvoft-devsim) for one test and steers it over its control
// socket. The simulator watches the pipe on its standard input, so it ends with the test
// process even when a test is killed.
#include "base/json.hpp"
#include "support/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace zelvoft::test {

struct DevsimState {
    std::optional<std::uint32_t> baud;      // none once hung up
    std::optional<std::uint8_t> stop_bits;  // none once hung up
    bool hung_up = false;
    Bytes received;                         // everything written to the device since the last clear
};

class DevsimClient {
public:
    using Milliseconds = std::chrono::milliseconds;

    // `program` is the simulator's path (tests pass ZELVOFT_DEVSIM_PATH). Throws
    // std::runtime_error when it does not start and report its port within `start_limit`.
    explicit DevsimClient(const std::string& program, Milliseconds start_limit = std::chrono::seconds(10));
    ~DevsimClient();
    DevsimClient(const DevsimClient&) = delete;
    DevsimClient& operator=(const DevsimClient&) = delete;

    const std::string& port() const { return port_; }

    // Sends one control command and gives its reply; throws std::runtime_error when the
    // simulator answers an error or no reply comes within `reply_limit`.
    Json command(const Json& request, Milliseconds reply_limit = std::chrono::seconds(30));

    DevsimState state();
    void send(std::span<const std::uint8_t> bytes);
    void send_text(std::string_view text);
    // Plays steps such as {"text": "AB"}, {"pause_ms": 100}, {"hex": "0A"}; returns when done.
    void play(const Json& steps);
    void clear();
    void hang_up();

    // The configuration-protocol device (commands in tests/devsim/config_module.hpp).
    // `options` adds keys such as "baud" or "dev_eui" to the load; gives the load's reply.
    Json config_load(std::string_view profile, const Json& options = Json::object());
    Json config_state();
    // Merges fault settings such as {"drop_replies": 1} or {"clear": true}.
    void config_fault(const Json& faults);
    void config_timing(const Json& timing);
    void config_report(const Json& report);
    void config_set_value(std::string_view key, std::span<const std::uint8_t> bytes);
    void config_clear_sets();

    // Polls until the bytes written to the device satisfy `done` or `limit` passes; gives
    // the bytes last seen.
    Bytes wait_for_received(const std::function<bool(const Bytes&)>& done,
                            Milliseconds limit = std::chrono::seconds(10));

private:
    pid_t pid_ = -1;
    int stdin_fd_ = -1;
    int stdout_fd_ = -1;
    int control_fd_ = -1;
    std::string port_;
    std::string pending_reply_;

    std::string read_line(int fd, std::string& buffer, Milliseconds limit);
    void stop();
};

}  // namespace zelvoft::test
