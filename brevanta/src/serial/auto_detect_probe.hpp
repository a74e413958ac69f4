#pragma once
// The probe of the automatic device search: on one port it tries each baud rate in turn,
// sends the fixed identity request in the device frame format and waits a short,
// baud-dependent time for a reply that carries a DevEUI; the device that answers is then
// asked for its model. Every step gives up as soon as its search has been retired.
#include <array>
#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "serial/port_list.hpp"
#include "serial/serial_port.hpp"
#include "base/result.hpp"

namespace brevanta::serial {

using ProbeBytes = std::vector<std::uint8_t>;

// One line format to try, with the numbers of a serial configuration (parity 0 none, 1 odd,
// 2 even).
struct SerialFormat {
    std::uint8_t data_bits = 8;
    std::uint8_t stop_bits = 1;
    std::uint8_t parity_bits = 0;

    friend bool operator==(const SerialFormat&, const SerialFormat&) = default;
};

// What one reply frame tells about the device; it counts only when something is present.
struct ProbeReply {
    std::optional<std::string> dev_eui;  // 16 upper-case hex digits
    std::optional<std::string> device_model;
    std::optional<std::uint8_t> device_type;

    bool has_any() const { return dev_eui || device_model || device_type; }
    friend bool operator==(const ProbeReply&, const ProbeReply&) = default;
};

// A reply found in a buffer and the offset just after its frame.
struct ParsedProbeFrame {
    ProbeReply reply;
    std::size_t end = 0;
};

// A device that answered: where, at which line settings, and who it is.
struct AutoDetectCandidate {
    std::string port;
    std::uint32_t baud = 0;
    SerialFormat format;
    std::string dev_eui;
    std::optional<std::uint8_t> device_type;
    std::optional<std::string> device_model;

    friend bool operator==(const AutoDetectCandidate&, const AutoDetectCandidate&) = default;
};

// Ascending.
inline constexpr std::array<std::uint32_t, 14> kSupportedBauds{1200,  2400,  4800,   9600,   14400,  19200,  38400,
                                                                 43000, 57600, 76800, 115200, 230400, 460800, 921600};
// The order tried when the caller prefers none: the rates devices ship with come first.
inline constexpr std::array<std::uint32_t, 14> kDefaultBaudOrder{115200, 9600,  230400, 460800, 921600, 76800, 57600,
                                                                  43000,  38400, 19200,  14400,  4800,   2400,  1200};

// Header CE DE, command, data, XOR of command and data, trailer EC ED.
ProbeBytes build_probe_frame(std::uint8_t command, std::span<const std::uint8_t> data);
// A batch asking for the DevEUI and the device type.
const ProbeBytes& identity_request();
// A single read of the device model.
const ProbeBytes& model_request();

// The first frame in `buffer` that passes its check and names at least one known field. Data
// holding the trailer bytes EC ED do not end a frame there: it is read on to a later trailer.
std::optional<ParsedProbeFrame> parse_probe_frame(std::span<const std::uint8_t> buffer);
void apply_probe_field(ProbeReply& reply, std::uint8_t code, std::span<const std::uint8_t> value);
// Drops what can no longer start a frame, so a stream of noise cannot grow the buffer.
void resync_probe_buffer(ProbeBytes& buffer);

// How long a reply may take at `baud`: 120 ms plus the time of about 310 kbit at that rate,
// the latter at most 580 ms.
std::chrono::milliseconds probe_timeout(std::uint32_t baud);
// The rates to try: the configured one first when supported, then the preferred ones, or
// when none are given, the default order.
std::vector<std::uint32_t> auto_detect_bauds(std::uint32_t config_baud,
                                             const std::optional<std::vector<std::uint32_t>>& preferred);

struct ProbeTiming {
    // Left to a freshly opened port before the request is written.
    std::chrono::steady_clock::duration settle = std::chrono::milliseconds(140);
    // Between two attempts at one rate after a failed open or a silent device.
    std::chrono::steady_clock::duration retry_pause = std::chrono::milliseconds(12);
    // The longest single wait for bytes, so the deadline and the session are looked at often.
    std::chrono::steady_clock::duration read_slice = std::chrono::milliseconds(20);
    // After a read that gave nothing.
    std::chrono::steady_clock::duration empty_read_pause = std::chrono::milliseconds(10);
    // How often a port is looked at while waiting within a slice.
    std::chrono::steady_clock::duration readable_poll = std::chrono::milliseconds(2);
    std::function<std::chrono::steady_clock::duration(std::uint32_t baud)> reply_timeout = probe_timeout;
};

// A reply, none (no reply in time or the search was retired), or the text of a read error.
using ReplyOutcome = zelvoft::Result<std::optional<ProbeReply>>;
// A candidate, none, or the text of a read error that ended the probe.
using ProbeOutcome = zelvoft::Result<std::optional<AutoDetectCandidate>>;

boost::asio::awaitable<ReplyOutcome> read_reply_frame(SerialPort& port, std::chrono::steady_clock::duration timeout,
                                                      std::uint64_t session, const ProbeTiming& timing = {});

// Works through the group's ports and every format at every rate; stops at the first device.
boost::asio::awaitable<ProbeOutcome> probe_port(PortGroup group, std::vector<SerialFormat> formats,
                                                std::vector<std::uint32_t> bauds, std::uint64_t session,
                                                ProbeTiming timing = {});

}  // namespace brevanta::serial
