/*
 * Plays an AT-command radio device on a simulated serial port. JSON commands enter through handle,
 * which sets identity, slaves and faults; bytes from the port enter through on_received, which
 * cuts them into lines and passes each command to answer. Replies are not sent directly:
 * queue_line puts them in steps_, and play sends one step per timer, so all output keeps its order
 * and pauses. in_transaction_ spans a radio transaction and makes further remote commands fail as
 * busy until its end step has been played.
 */
#include "at_module.hpp"

#include <algorithm>
#include <array>
#include <cstdio>

namespace devsim {
namespace {

const std::string kStatus =
    "CONFIG=OK,FLASH=OK,REQ_DROP=0,RADIO_ERROR=0,SENSOR_TIMEOUT=0,FRAME_ERROR=0,TX_DROP=0,UART1_ERROR=0,UART2_ERROR=0";
constexpr std::array<std::string_view, 8> kItems{"INFO", "UART", "NODE", "GROUP", "RANGE", "RSPTO", "GAP", "STATUS"};
constexpr std::array<std::string_view, 3> kTxErrors{"CHANNEL_BUSY", "RADIO_TIMEOUT", "RADIO_ERROR"};
constexpr std::size_t kPendingLimit = 4096;

// digits is a minimum width filled with zeros: hex_of(42, 2) gives "2A" and hex_of(16, 4) gives
// "0010". The buffer holds at most seven digits and the terminator.
std::string hex_of(unsigned value, int digits) {
    char text[8];
    std::snprintf(text, sizeof text, "%0*X", digits, value);
    return text;
}

bool printable(unsigned char byte) { return byte >= 32 && byte <= 126; }

// Four hex digits of either case, not 0000.
std::optional<std::uint16_t> target_mask(std::string_view text) {
    if (text.size() != 4) return std::nullopt;
    unsigned value = 0;
    for (const char c : text) {
        const auto digit = std::string_view("0123456789ABCDEF").find(static_cast<char>(std::toupper(c)));
        if (digit == std::string_view::npos) return std::nullopt;
        // Each digit shifts the earlier ones up by four bits: "0012" becomes 18, with bits 1 and 4
        // set, which selects nodes 2 and 5.
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (value == 0) return std::nullopt;
    return static_cast<std::uint16_t>(value);
}

bool valid_data_hex(std::string_view text) {
    // Two digits make a byte, so 512 digits are the 256 bytes that configure names in its error.
    if (text.empty() || text.size() % 2 != 0 || text.size() > 512) return false;
    return std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
}

template <class Value>
std::optional<std::string> read_into(const Json& command, const char* key, Value& target) {
    // A missing key is no error: target keeps its value. The returned text is always an error, so
    // nullopt means either read or left out.
    const auto found = command.find(key);
    if (found == command.end()) return std::nullopt;
    try {
        target = found->get<Value>();
    } catch (const Json::exception&) {
        return std::string(key) + " has the wrong type";
    }
    return std::nullopt;
}

}  // namespace

// True means the op was recognised and respond was called, even if with a failure. For an unknown
// op it returns false without responding.
bool AtModule::handle(std::string_view op, const Json& command, const Respond& respond) {
    if (op == "at_config") {
        const auto error = configure(command);
        respond(error ? failure(*error) : Json{{"ok", true}});
    } else if (op == "at_fault") {
        const auto error = set_faults(command);
        respond(error ? failure(*error) : Json{{"ok", true}});
    } else if (op == "at_ready") {
        if (!enabled_) return respond(failure("the AT device is not configured")), true;
        in_transaction_ = false;
        // A restart forgets the lines still waiting. A timer already running is not stopped; when
        // it fires it takes the new front step, which is then the +READY line.
        steps_.clear();
        queue_line("+READY=" + identity_.role + "," + identity_.model + "," + identity_.firmware + "," +
                   std::to_string(identity_.at_version));
        respond(Json{{"ok", true}});
    } else if (op == "at_state") {
        respond(Json{{"ok", true}, {"commands", commands_}, {"transactions", transactions_}});
    } else {
        return false;
    }
    return true;
}

// Checked whole before anything changes, so a bad command leaves the device as it was.
std::optional<std::string> AtModule::configure(const Json& command) {
    AtIdentity next = identity_;
    for (const auto& [key, target] : {std::pair{"role", &next.role}, {"model", &next.model}, {"firmware", &next.firmware}}) {
        if (auto error = read_into(command, key, *target)) return error;
    }
    if (next.role != "MASTER" && next.role != "SLAVE") return "role must be MASTER or SLAVE";
    if (auto error = read_into(command, "at_version", next.at_version)) return error;
    for (const auto& [key, target] : {std::pair{"group", &next.group}, {"range", &next.range}, {"radio_ms", &next.radio_ms}}) {
        if (auto error = read_into(command, key, *target)) return error;
    }
    // Without "slaves" the present list stays. With it the list is replaced whole, and each entry
    // starts from the AtSlave defaults, not from the values that node had before.
    std::vector<AtSlave> slaves = slaves_;
    if (const auto list = command.find("slaves"); list != command.end()) {
        if (!list->is_array()) return "slaves must be a list";
        slaves.clear();
        for (const auto& entry : *list) {
            AtSlave slave;
            for (const auto& [key, target] : {std::pair{"node", &slave.node}, {"group", &slave.group}, {"range", &slave.range},
                                              {"rspto", &slave.rspto}, {"gap", &slave.gap}}) {
                if (auto error = read_into(entry, key, *target)) return error;
            }
            if (auto error = read_into(entry, "uart", slave.uart)) return error;
            if (auto error = read_into(entry, "busy", slave.busy)) return error;
            if (auto error = read_into(entry, "silent", slave.silent)) return error;
            if (auto error = read_into(entry, "data_hex", slave.data_hex)) return error;
            // Node n is bit n-1 of the 16-bit target mask, so 1 to 16 are the nodes a mask can
            // address.
            if (slave.node < 1 || slave.node > 16) return "a slave's node must be 1 to 16";
            if (!valid_data_hex(slave.data_hex)) return "data_hex must be 1 to 256 bytes of hex";
            std::transform(slave.data_hex.begin(), slave.data_hex.end(), slave.data_hex.begin(), ::toupper);
            slaves.push_back(slave);
        }
        // answer_remote walks the list in order, so slaves answer by rising node number however
        // they were listed.
        std::sort(slaves.begin(), slaves.end(), [](const AtSlave& a, const AtSlave& b) { return a.node < b.node; });
    }
    identity_ = next;
    slaves_ = std::move(slaves);
    enabled_ = true;
    return std::nullopt;
}

std::optional<std::string> AtModule::set_faults(const Json& command) {
    // Other keys of the same command apply on top of the cleared state: "clear" with "tx_errors":2
    // leaves just two failing transactions. As in configure, the copy is stored only after every
    // check has passed.
    AtFaults next = command.value("clear", false) ? AtFaults{} : faults_;
    if (auto error = read_into(command, "tx_error", next.tx_error)) return error;
    if (std::find(kTxErrors.begin(), kTxErrors.end(), next.tx_error) == kTxErrors.end()) {
        return "tx_error must be CHANNEL_BUSY, RADIO_TIMEOUT or RADIO_ERROR";
    }
    for (const auto& [key, target] :
         {std::pair{"tx_errors", &next.tx_errors}, {"missing_done", &next.missing_done}, {"bad_lines", &next.bad_lines}}) {
        if (auto error = read_into(command, key, *target)) return error;
    }
    if (auto error = read_into(command, "split_lines", next.split_lines)) return error;
    faults_ = next;
    return std::nullopt;
}

void AtModule::on_received(std::span<const std::uint8_t> bytes) {
    if (!enabled_) return;
    // A command may arrive in any number of pieces: "AT+IN" waits here until "FO?" and CR LF
    // complete it. Bytes received before the first at_config are dropped, not kept for later.
    pending_.append(bytes.begin(), bytes.end());
    for (auto end = pending_.find("\r\n"); end != std::string::npos; end = pending_.find("\r\n")) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        // Bytes of another protocol (the search's probe) before a command are not part of it.
        const auto last_unprintable = std::find_if(line.rbegin(), line.rend(), [](char c) { return !printable(c); });
        // base() of the reverse iterator points just behind the last unprintable byte, so
        // everything up to and including it goes. If there is none, it equals begin() and nothing
        // is erased.
        line.erase(line.begin(), last_unprintable.base());
        if (line.starts_with("AT")) answer(line);
    }
    // Full lines are gone by now, so this measures only an unfinished tail. It keeps input that
    // never brings a line end from growing without bound.
    if (pending_.size() > kPendingLimit) pending_.clear();
}

void AtModule::answer(const std::string& command) {
    commands_.push_back(command);
    if (faults_.bad_lines > 0) {
        --faults_.bad_lines;
        // The lone LF inside makes the line broken; queue_line still ends it with CR LF. Replies
        // that are errors use up the count too.
        queue_line("+BROKEN\n+LINE");
    }
    if (command.starts_with("AT+GET=") || command.starts_with("AT+SEND=")) {
        const auto equals = command.find('=');
        const auto comma = command.find(',', equals);
        // For "AT+GET=0012,INFO" the equals sign is at 6 and the comma at 11, so kind is "GET",
        // the mask text "0012" and the argument "INFO".
        const std::string kind = command.substr(3, equals - 3);
        const auto mask = comma == std::string::npos ? std::nullopt : target_mask(std::string_view(command).substr(equals + 1, comma - equals - 1));
        // The order decides which error is reported: a bad mask comes before busy, and busy before
        // the wrong role. The argument is checked last, in answer_remote.
        if (!mask) return queue_line("ERROR:INVALID");
        if (in_transaction_) return queue_line("ERROR:BUSY");
        if (identity_.role != "MASTER") return queue_line("ERROR:UNSUPPORTED");
        return answer_remote(kind, *mask, command.substr(comma + 1));
    }
    answer_local(command);
}

void AtModule::answer_local(const std::string& command) {
    // The bare command has no data line; the other known commands send their data line first and
    // then OK.
    if (command == "AT") return queue_line("OK");
    std::string reply;
    if (command == "AT+INFO?") {
        reply = "+INFO=" + identity_.role + "," + identity_.model + "," + identity_.firmware + "," + std::to_string(identity_.at_version);
    } else if (command == "AT+GROUP?") {
        reply = "+GROUP=" + std::to_string(identity_.group);
    } else if (command == "AT+RANGE?") {
        reply = "+RANGE=" + std::to_string(identity_.range);
    } else if (command == "AT+STATUS?") {
        reply = "+STATUS=" + kStatus;
    } else if (command == "AT+NODE?") {
        reply = "+NODE=1";
    } else if (command == "AT+UART?") {
        reply = "+UART=9600,8,N,1";
    } else if (command == "AT+RSPTO?") {
        reply = "+RSPTO=1000";
    } else if (command == "AT+GAP?") {
        reply = "+GAP=0";
    } else {
        return queue_line("ERROR:SYNTAX");
    }
    queue_line(reply);
    queue_line("OK");
}

std::string AtModule::config_values(const AtSlave& slave, const std::string& item) const {
    if (item == "INFO") return "SLAVE," + std::to_string(slave.node) + "," + std::to_string(slave.group) + "," + std::to_string(slave.range);
    if (item == "UART") return slave.uart;
    if (item == "NODE") return std::to_string(slave.node);
    if (item == "GROUP") return std::to_string(slave.group);
    if (item == "RANGE") return std::to_string(slave.range);
    if (item == "RSPTO") return std::to_string(slave.rspto);
    if (item == "GAP") return std::to_string(slave.gap);
    // Only STATUS is left, because answer_remote has already checked the item against kItems.
    return kStatus;
}

void AtModule::answer_remote(const std::string& kind, std::uint16_t mask, const std::string& argument) {
    // Refused before an id is taken, so a bad argument neither counts as a transaction nor blocks
    // the next command.
    if (kind == "GET" && std::find(kItems.begin(), kItems.end(), argument) == kItems.end()) return queue_line("ERROR:INVALID");
    if (kind == "SEND" && !valid_data_hex(argument)) return queue_line("ERROR:INVALID");
    // The first id is "2A". The counter is one byte wide, so "FF" is followed by "00".
    const std::string rid = hex_of(next_request_id_++, 2);
    ++transactions_;
    in_transaction_ = true;
    const int radio = identity_.radio_ms;
    queue_line("+" + kind + "=" + rid);
    if (faults_.tx_errors > 0) {
        --faults_.tx_errors;
        // No slave answers after a failed +TX, yet +DONE still follows unless missing_done applies
        // as well.
        queue_line("+TX=" + rid + ",ERROR," + faults_.tx_error, radio);
    } else {
        queue_line("+TX=" + rid + ",OK", radio);
        for (const auto& slave : slaves_) {
            const std::string source = hex_of(1u << (slave.node - 1), 4);
            // With mask 0x0012, node 5 tests bit 4 (0x0010) and answers, while node 3 tests bit 2
            // (0x0004) and is passed over.
            if (slave.silent || !(mask & (1u << (slave.node - 1)))) continue;
            if (kind == "SEND") {
                if (!slave.busy) queue_line("+DATA=" + source + "," + rid + "," + slave.data_hex, radio);
            } else if (slave.busy) {
                queue_line("+CONFIG=" + source + "," + rid + "," + argument + ",BUSY", radio);
            } else {
                queue_line("+CONFIG=" + source + "," + rid + "," + argument + ",OK," + config_values(slave, argument), radio);
            }
        }
    }
    if (faults_.missing_done > 0) {
        --faults_.missing_done;
        // With no end step to wait for, the flag is cleared at once, or every later remote command
        // would get ERROR:BUSY. Lines already queued still go out.
        in_transaction_ = false;
        return;
    }
    // The transaction ends when its last line has gone out.
    queue_line("+DONE=" + rid, radio);
    // Queued behind +DONE instead of clearing the flag here, so commands that arrive while the
    // lines are still going out are refused as busy.
    steps_.push_back({0, ""});
    play();
}

// pause_ms is the wait before the line, counted from when the step ahead of it was sent. With
// split_lines it applies to the first piece and the others follow 5 ms apart: "+DONE=2A" goes out
// as "+DO", "NE=2A", CR, LF.
void AtModule::queue_line(const std::string& line, int pause_ms) {
    const std::string text = line + "\r\n";
    if (!faults_.split_lines) {
        steps_.push_back({pause_ms, text});
    } else {
        // Three pieces: the first three characters, the rest up to CR, then CR and LF apart.
        const auto cut = std::min<std::size_t>(3, line.size());
        steps_.push_back({pause_ms, text.substr(0, cut)});
        steps_.push_back({5, text.substr(cut, line.size() - cut)});
        steps_.push_back({5, "\r"});
        steps_.push_back({5, "\n"});
    }
    play();
}

void AtModule::play() {
    // One timer runs at a time. New steps only join the queue while it waits, and its callback
    // goes on to them.
    if (playing_ || steps_.empty()) return;
    playing_ = true;
    const Step step = steps_.front();
    loop_.after(std::chrono::milliseconds(step.pause_ms), [this] {
        if (steps_.empty()) {
            playing_ = false;
            return;
        }
        // Read afresh rather than taken from the step above, since at_ready may have replaced the
        // queue during the wait.
        const Step current = steps_.front();
        steps_.pop_front();
        // An empty step marks the end of a transaction.
        if (current.text.empty()) {
            in_transaction_ = false;
        } else {
            device_.send(std::span(reinterpret_cast<const std::uint8_t*>(current.text.data()), current.text.size()));
        }
        // Cleared before the call, since play returns at once while the flag is set and the queue
        // would stop.
        playing_ = false;
        play();
    });
}

}  // namespace devsim
