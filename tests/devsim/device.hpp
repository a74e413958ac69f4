#pragma once
// The simulated device's end of the line: the master of a pseudo-terminal whose slave the
// application opens as its serial port. Output is queued and written as the port's reader
// makes room, so a slow reader never stalls the control channel.
#include "event_loop.hpp"
#include "hex.hpp"
#include "support/line_settings.hpp"
#include "support/pty_pair.hpp"

#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>

namespace devsim {

class Device {
public:
    using BytesListener = std::function<void(std::span<const std::uint8_t>)>;

    explicit Device(EventLoop& loop);

    const std::string& port() const { return pty_.slave_path(); }
    bool hung_up() const { return pty_.hung_up(); }

    // What the application set the port to; none after a hang-up.
    std::optional<zelvoft::test::LineSettings> line_settings() const;

    // Everything the application wrote since the start or the last clear.
    const Bytes& received() const { return received_; }
    void clear_received() { received_.clear(); }

    // Bytes the application wrote that wait in the terminal, not yet read by the device.
    std::size_t unread() const;

    // Queues bytes for the application; false once hung up.
    bool send(std::span<const std::uint8_t> bytes);

    // Closes the master: the application's port reports the device gone.
    void hang_up();

    // A device that stops reading leaves what the application writes in the terminal, whose
    // buffer fills until the application's writes are refused.
    void set_reading(bool reading);

    // Called with every chunk the application writes, after it was recorded.
    void on_bytes(BytesListener listener) { listener_ = std::move(listener); }

private:
    EventLoop& loop_;
    zelvoft::test::PtyPair pty_;
    Bytes received_;
    std::deque<std::uint8_t> outgoing_;
    BytesListener listener_;
    bool reading_ = true;

    void watch_master();
    void read_available();
    void write_queued();
};

}  // namespace devsim
