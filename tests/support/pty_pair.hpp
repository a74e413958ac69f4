#pragma once
// A pseudo-terminal that stands in for a device on a serial port: the code under test opens
// slave_path() as its port, the test plays the device on the master. Both ends start raw, so
// bytes pass unchanged; the line settings the code gives the port are read back through the
// master (Linux answers the slave's settings there).
#include "support/bytes.hpp"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zelvoft::test {

class PtyPair {
public:
    // Throws std::system_error when no pseudo-terminal can be made.
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    const std::string& slave_path() const { return slave_path_; }
    int master_fd() const { return master_fd_; }  // -1 after hang_up()
    bool hung_up() const { return master_fd_ < 0; }

    // The baud the port is set to now (non-standard rates set with BOTHER included); none
    // after hang_up() or when the settings cannot be read.
    std::optional<std::uint32_t> current_baud() const;

    // Writes everything, as the device sending it; throws std::system_error on failure.
    void write(std::span<const std::uint8_t> bytes);
    void write(std::string_view text);

    // Everything that arrives from the port until `timeout` passes.
    Bytes read_for(std::chrono::milliseconds timeout);

    // Reads until `done` holds for all bytes read so far, or `timeout` passes.
    Bytes read_until(const std::function<bool(const Bytes&)>& done, std::chrono::milliseconds timeout);

    // Closes the master: the port's user sees the device go away (EOF, EIO or HUP).
    void hang_up();

private:
    int master_fd_ = -1;
    int slave_fd_ = -1;  // held so the master never reads EIO while the port is closed
    std::string slave_path_;
};

}  // namespace zelvoft::test
