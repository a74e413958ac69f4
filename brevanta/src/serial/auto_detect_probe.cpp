/*
 * Looks for a device on serial ports by sending a framed request and parsing what comes back. A
 * probe goes through ports, line formats and baud rates, nested in that order, until a reply
 * carries a DevEUI; a second request then tries to add the model. Reading gathers chunks in a
 * buffer, tries to parse a frame after each chunk and trims the buffer when there is none. The
 * session number given to a probe is compared with a shared value at many steps, and once they
 * differ the probe gives up without an error.
 */
#include "serial/auto_detect_probe.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/asio/error.hpp>
#include <boost/asio/this_coro.hpp>

#include "ansi/hex.hpp"
#include "async/task.hpp"
#include "serial/auto_detect_session.hpp"
#include "serial/auto_detect_log_text.hpp"
#include "serial/port_names.hpp"
#include "base/log/log.hpp"
#include "base/text/utf8_lossy.hpp"

namespace brevanta::serial {
namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint8_t kHeader[2]{0xCE, 0xDE};
constexpr std::uint8_t kTrailer[2]{0xEC, 0xED};
// Two header bytes, the command, the check byte and two trailer bytes: 2 + 1 + 1 + 2.
constexpr std::size_t kFrameOverhead = 6;
constexpr std::uint8_t kBatchCommand = 0xFF;
constexpr std::uint8_t kWakeOrGetConfig = 0x02;
constexpr std::uint8_t kDevTypeField = 0x03;
constexpr std::uint8_t kModelField = 0x09;
constexpr std::uint8_t kDevEuiField = 0x11;
constexpr std::size_t kDevEuiSize = 8;
constexpr std::size_t kReadChunk = 128;
constexpr std::size_t kResyncKeep = 15;
// One more than the bytes kept, so a buffer just cut to its tail is left alone until something new
// arrives.
constexpr std::size_t kResyncThreshold = 16;
constexpr std::size_t kBufferLimit = 4096;
constexpr int kAttemptsPerBaud = 3;

bool is_current(std::uint64_t session) { return auto_detect_session().load() == session; }

// A success that holds nothing, which callers must tell apart from a failure: it lets the search
// go on, while a failure ends it.
ProbeOutcome no_match() { return std::optional<AutoDetectCandidate>{}; }
ReplyOutcome no_reply() { return std::optional<ProbeReply>{}; }

// The length of a batch item's value, fixed by its code; none for a code the probe does not read.
std::optional<std::size_t> batch_value_size(std::uint8_t code) {
    switch (code) {
        case kDevTypeField: return 1;
        case kModelField: return 8;
        case kDevEuiField: return kDevEuiSize;
        default: return std::nullopt;
    }
}

// The buffer's size stands for "not found". Writing the bound as at + 1 keeps it right for an
// empty buffer, where size() - 1 would wrap around.
std::size_t find_pair(std::span<const std::uint8_t> buffer, std::size_t from, const std::uint8_t (&pair)[2]) {
    for (std::size_t at = from; at + 1 < buffer.size(); ++at) {
        if (buffer[at] == pair[0] && buffer[at + 1] == pair[1]) return at;
    }
    return buffer.size();
}

// Reads the items of a batch reply into `reply`; false when the length byte breaks its rule.
bool read_batch(std::span<const std::uint8_t> data, ProbeReply& reply) {
    // The first byte counts the item bytes after it, so it must be smaller than the whole: with 4
    // bytes of data it may be at most 3. Bytes beyond that count are ignored.
    if (data.empty() || data[0] >= data.size()) return false;
    const std::size_t length = data[0];
    const auto items = data.subspan(1);
    std::size_t offset = 0;
    while (offset < length) {
        const auto size = batch_value_size(items[offset]);
        // An unknown code has no known size, so the next item cannot be located. Reading stops
        // there, or at a value that is cut off, and keeps the fields read so far. A DevEUI item at
        // offset 2, for example, needs a length of at least 11.
        if (!size || offset + 1 + *size > length) break;
        apply_probe_field(reply, items[offset], items.subspan(offset + 1, *size));
        offset += 1 + *size;
    }
    return true;
}

// The XOR of every run of a buffer's bytes in constant time: entry i holds the XOR of the first
// i bytes, so a frame can be checked again at each later trailer without reading it again.
std::vector<std::uint8_t> running_xor(std::span<const std::uint8_t> buffer) {
    // One entry longer than the buffer, because entry 0 stands for no bytes: 02 11 gives 00 02 13.
    // The XOR of the bytes from a up to b is then entry a ^ entry b.
    std::vector<std::uint8_t> prefix(buffer.size() + 1, 0);
    for (std::size_t at = 0; at < buffer.size(); ++at) prefix[at + 1] = prefix[at] ^ buffer[at];
    return prefix;
}

// The frame from `header` to the end of the trailer at `trailer`, when it passes its check.
std::optional<ProbeReply> read_frame(std::span<const std::uint8_t> buffer, std::span<const std::uint8_t> prefix_xor,
                                     std::size_t header, std::size_t trailer) {
    // Also guards the subtraction below. With the header at 0, a trailer at 4 gives empty data,
    // while one at 3 would make the length wrap around.
    if (trailer + 2 - header < kFrameOverhead) return std::nullopt;
    const std::uint8_t command = buffer[header + 2];
    const auto data = buffer.subspan(header + 3, trailer - 1 - (header + 3));
    // Command and data run from header + 2 up to the check byte just before the trailer.
    if (buffer[trailer - 1] != (prefix_xor[trailer - 1] ^ prefix_xor[header + 2])) return std::nullopt;
    ProbeReply reply;
    if (command == kBatchCommand) {
        if (!read_batch(data, reply)) return std::nullopt;
    } else {
        // A command the probe does not read leaves the reply empty, and the caller then treats the
        // frame as no answer.
        apply_probe_field(reply, command, data);
    }
    return reply;
}

// A read of what the port has, waiting at most `slice` for the first byte.
boost::asio::awaitable<std::size_t> read_within(SerialPort& port, std::span<std::uint8_t> chunk, Clock::duration slice,
                                                const ProbeTiming& timing, boost::system::error_code& error) {
    const auto slice_end = Clock::now() + slice;
    for (;;) {
        const auto count = port.read_some(chunk, error);
        if (error != boost::asio::error::would_block) co_return count;
        const auto now = Clock::now();
        // `error` still holds would_block here, so the caller has to take it as a reason to try
        // again, not as a failure.
        if (now >= slice_end) co_return 0;
        // The shorter of the two waits is used, so the last sleep does not run past the end of the
        // slice.
        co_await async::sleep_for(std::min<Clock::duration>(timing.readable_poll, slice_end - now));
    }
}

// One line format on one port: every rate, up to three attempts each.
boost::asio::awaitable<ProbeOutcome> probe_format(const std::string& port_name, const SerialFormat& format,
                                                  const std::vector<std::uint32_t>& bauds, std::uint64_t session,
                                                  const ProbeTiming& timing) {
    const auto log = zelvoft::log::target("brevanta::serial");
    const auto executor = co_await boost::asio::this_coro::executor;
    log->info("auto-detect probe start: port={} bauds=[{}] fmt={}-{}-{}", port_name, fmt::join(bauds, ", "),
              format.data_bits, format.stop_bits, format.parity_bits);
    for (const auto baud : bauds) {
        if (!is_current(session)) co_return no_match();
        const auto timeout = timing.reply_timeout(baud);
        for (int attempt = 1; attempt <= kAttemptsPerBaud; ++attempt) {
            if (!is_current(session)) co_return no_match();
            auto opened =
                open_serial_port(executor, port_name, format.data_bits, format.stop_bits, format.parity_bits, baud);
            if (!opened) {
                log->warn("auto-detect open failed: port={} baud={} attempt={} err={}", port_name, baud, attempt,
                          opened.error());
                // No pause after the last attempt: the next rate follows at once.
                if (attempt < kAttemptsPerBaud) co_await async::sleep_for(timing.retry_pause);
                continue;
            }
            // The port closes whenever `opened` leaves scope: at the next attempt, rate or answer.
            auto& port = opened.value();
            co_await async::sleep_for(timing.settle);
            if (const auto written = co_await port.write_all(identity_request()); !written) {
                log->warn("auto-detect write failed: port={} baud={} attempt={} err={}", port_name, baud, attempt,
                          written.error());
                // Unlike a failed open, a failed write gives up the remaining attempts at this
                // rate and moves on to the next one.
                break;
            }
            auto identity = co_await read_reply_frame(port, timeout, session, timing);
            // A read error that is not transient ends more than this rate: the caller passes it on
            // and tries no further format or port.
            if (!identity) co_return zelvoft::fail(identity.error());
            if (!identity.value()) {
                if (attempt < kAttemptsPerBaud) co_await async::sleep_for(timing.retry_pause);
                continue;
            }
            // A well-formed reply without a DevEUI does not identify a device. It uses up an
            // attempt, and the next one starts without the retry pause.
            if (!identity.value()->dev_eui) continue;
            if (!is_current(session)) co_return no_match();

            // The model is optional. A failed write, a failed read or silence leaves it empty, and
            // the candidate is still returned.
            std::optional<std::string> model;
            if (const auto written = co_await port.write_all(model_request()); !written) {
                log->warn("auto-detect model write failed: port={} baud={} err={}", port_name, baud, written.error());
            } else if (auto model_reply = co_await read_reply_frame(port, timeout, session, timing); !model_reply) {
                log->warn("auto-detect model read failed: port={} baud={} err={}", port_name, baud, model_reply.error());
            } else if (model_reply.value()) {
                model = model_reply.value()->device_model;
            }
            AutoDetectCandidate candidate{port_name, baud, format, *identity.value()->dev_eui,
                                          identity.value()->device_type, std::move(model)};
            log->info("auto-detect success: port={} baud={} attempt={} dev_eui={} device_type={} device_model={}",
                      port_name, baud, attempt, candidate.dev_eui, debug_optional(candidate.device_type),
                      debug_optional(candidate.device_model));
            co_return std::optional{std::move(candidate)};
        }
    }
    log->info("auto-detect probe complete without match: port={}", port_name);
    co_return no_match();
}

}  // namespace

// The check byte is the XOR of the command and the data; header and trailer stay out of it, and
// read_frame checks replies by the same rule.
ProbeBytes build_probe_frame(std::uint8_t command, std::span<const std::uint8_t> data) {
    ProbeBytes frame;
    frame.reserve(data.size() + kFrameOverhead);
    frame.insert(frame.end(), std::begin(kHeader), std::end(kHeader));
    frame.push_back(command);
    frame.insert(frame.end(), data.begin(), data.end());
    std::uint8_t check = command;
    for (const auto byte : data) check ^= byte;
    frame.push_back(check);
    frame.insert(frame.end(), std::begin(kTrailer), std::end(kTrailer));
    return frame;
}

const ProbeBytes& identity_request() {
    static const ProbeBytes frame = [] {
        // The leading 6 counts the bytes after it, two groups of three, as the length byte of a
        // batch does. The check byte comes out as EB.
        const std::uint8_t items[]{6, kWakeOrGetConfig, kDevEuiField, 0x00, kWakeOrGetConfig, kDevTypeField, 0x00};
        return build_probe_frame(kBatchCommand, items);
    }();
    return frame;
}

const ProbeBytes& model_request() {
    static const ProbeBytes frame = [] {
        // The whole frame is CE DE 02 09 00 0B EC ED, where 0B is 02 ^ 09 ^ 00.
        const std::uint8_t field[]{kModelField, 0x00};
        return build_probe_frame(kWakeOrGetConfig, field);
    }();
    return frame;
}

// Answers the first frame that yields at least one field, together with the index just past its
// trailer. No value means that nothing usable is there yet, and the caller may try again with more
// bytes.
std::optional<ParsedProbeFrame> parse_probe_frame(std::span<const std::uint8_t> buffer) {
    const auto prefix_xor = running_xor(buffer);
    std::size_t start = 0;
    // `start` is at most one past a header found inside the buffer, so it never exceeds the size
    // and the subtraction cannot wrap around.
    while (buffer.size() - start >= kFrameOverhead) {
        const auto header = find_pair(buffer, start, kHeader);
        if (header == buffer.size() || buffer.size() - (header + 2) < 2) return std::nullopt;
        auto trailer = find_pair(buffer, header + 2, kTrailer);
        if (trailer == buffer.size()) return std::nullopt;  // not complete yet
        // Data may hold the trailer bytes themselves (a DevEUI such as 70B3ECED...), which cut the
        // frame short. A frame that gives no reply at one trailer is read again up to the next,
        // as long as no new header came between; the page's frame reader does the same.
        // Each step reads on from where the last one stopped, so a buffer full of trailers costs
        // one pass per header.
        const auto next_header = find_pair(buffer, trailer + 2, kHeader);
        for (;;) {
            if (auto reply = read_frame(buffer, prefix_xor, header, trailer); reply && reply->has_any()) {
                return ParsedProbeFrame{std::move(*reply), trailer + 2};
            }
            const auto next_trailer = find_pair(buffer, trailer + 2, kTrailer);
            // When no header follows, next_header equals the buffer's size and is never below a
            // trailer that was found, so the search goes on to the last trailer.
            if (next_trailer == buffer.size() || next_header < next_trailer) break;
            trailer = next_trailer;
        }
        // Moves on by one byte only, not past the trailer: the real header may lie within the
        // stretch just rejected.
        start = header + 1;
    }
    return std::nullopt;
}

// Stores one field if its value is usable and otherwise leaves the reply as it was. A code that
// appears twice keeps the later usable value.
void apply_probe_field(ProbeReply& reply, std::uint8_t code, std::span<const std::uint8_t> value) {
    switch (code) {
        case kDevTypeField:
            if (!value.empty()) reply.device_type = value[0];
            break;
        case kModelField: {
            // The text ends at the first zero byte, or fills the whole value if there is none. A
            // text that is blank after trimming does not set the model.
            const auto text_end = std::find(value.begin(), value.end(), std::uint8_t{0});
            const auto text = zelvoft::utf8_lossy(value.first(static_cast<std::size_t>(text_end - value.begin())));
            if (const auto trimmed = trim_unicode_space(text); !trimmed.empty()) reply.device_model = std::string(trimmed);
            break;
        }
        case kDevEuiField:
            // Longer values are accepted and cut to their first 8 bytes, giving 16 hex digits;
            // shorter ones are ignored.
            if (value.size() >= kDevEuiSize) reply.dev_eui = ansi::bytes_to_hex(value.first(kDevEuiSize));
            break;
        default:
            break;
    }
}

void resync_probe_buffer(ProbeBytes& buffer) {
    if (buffer.size() < kResyncThreshold) return;
    const auto keep_tail = [&buffer] { buffer.erase(buffer.begin(), buffer.end() - kResyncKeep); };
    const auto header = find_pair(buffer, 0, kHeader);
    // The tail is kept because its last byte may be the first half of a header whose other half is
    // still to come.
    if (header == buffer.size()) return keep_tail();
    buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(header));
    // Bounds the memory when a header is followed by endless bytes without a usable frame. The cut
    // drops that header too, and the search starts afresh from the tail.
    if (buffer.size() > kBufferLimit) keep_tail();
}

std::chrono::milliseconds probe_timeout(std::uint32_t baud) {
    const std::uint64_t rate = baud == 0 ? 1 : baud;
    // Divides rounding up and caps the result: 9600 baud gives 33 and so 153 ms in total, while
    // 300 baud gives 1034, cut to 580, and so 700 ms. A rate of 0 counts as 1 and also ends at 700
    // ms.
    const auto transfer_ms = std::min<std::uint64_t>((310000 + rate - 1) / rate, 580);
    return std::chrono::milliseconds(120 + transfer_ms);
}

// The configured rate comes first, and repeated or unsupported rates are left out. A given
// preferred list replaces the default order even when it is empty, so the result can be empty, and
// then no port is opened.
std::vector<std::uint32_t> auto_detect_bauds(std::uint32_t config_baud,
                                             const std::optional<std::vector<std::uint32_t>>& preferred) {
    const auto supported = [](std::uint32_t baud) {
        return std::find(kSupportedBauds.begin(), kSupportedBauds.end(), baud) != kSupportedBauds.end();
    };
    std::vector<std::uint32_t> bauds;
    const auto add = [&](std::uint32_t baud) {
        if (supported(baud) && std::find(bauds.begin(), bauds.end(), baud) == bauds.end()) bauds.push_back(baud);
    };
    add(config_baud);
    if (preferred) {
        for (const auto baud : *preferred) add(baud);
    } else {
        for (const auto baud : kDefaultBaudOrder) add(baud);
    }
    return bauds;
}

boost::asio::awaitable<ReplyOutcome> read_reply_frame(SerialPort& port, std::chrono::steady_clock::duration timeout,
                                                      std::uint64_t session, const ProbeTiming& timing) {
    ProbeBytes buffer;
    buffer.reserve(256);
    std::array<std::uint8_t, kReadChunk> chunk{};
    const auto start = Clock::now();
    for (;;) {
        if (!is_current(session)) co_return no_reply();
        const auto elapsed = Clock::now() - start;
        if (elapsed >= timeout) co_return no_reply();
        boost::system::error_code error;
        // The slice is cut to the time left, so the session is checked again regularly and the
        // wait does not stretch the timeout.
        const auto count = co_await read_within(port, chunk, std::min(timeout - elapsed, timing.read_slice), timing, error);
        if (error) {
            // An interrupted read is retried like a would-block: a signal says nothing about the device.
            if (is_transient_read_error(error)) continue;
            co_return zelvoft::fail(error_text(error));
        }
        // A read can return nothing without an error and without waiting; the pause keeps this
        // loop from spinning.
        if (count == 0) {
            co_await async::sleep_for(timing.empty_read_pause);
            continue;
        }
        buffer.insert(buffer.end(), chunk.begin(), chunk.begin() + static_cast<std::ptrdiff_t>(count));
        // Parsing comes before trimming, because the trim may throw away the start of a frame that
        // has just become complete.
        if (auto parsed = parse_probe_frame(buffer)) co_return std::optional{std::move(parsed->reply)};
        resync_probe_buffer(buffer);
    }
}

// The arguments are taken by value so that they live in this coroutine, since the inner probe
// holds references to them across its waits.
boost::asio::awaitable<ProbeOutcome> probe_port(PortGroup group, std::vector<SerialFormat> formats,
                                                std::vector<std::uint32_t> bauds, std::uint64_t session,
                                                ProbeTiming timing) {
    for (const auto& port_name : group) {
        if (!is_current(session)) co_return no_match();
        for (const auto& format : formats) {
            if (!is_current(session)) co_return no_match();
            auto outcome = co_await probe_format(port_name, format, bauds, session, timing);
            // The first failure or the first candidate ends the whole group; only an empty success
            // moves on to the next format or port.
            if (!outcome || outcome.value()) co_return outcome;
        }
    }
    co_return no_match();
}

}  // namespace brevanta::serial
