#pragma once
// A point-to-point radio DTU that speaks the AT command set: it answers the local commands (AT,
// AT+INFO?, AT+GROUP?, AT+RANGE?, AT+STATUS?, AT+NODE?, AT+UART?, AT+RSPTO?, AT+GAP?) and, as
// MASTER, plays the radio transactions AT+GET=<mask>,<item> and AT+SEND=<mask>,<hex> with its
// scripted slaves: the accept line, +TX, one +CONFIG or +DATA per slave that answers, +DONE.
// Lines end with CR LF; the answer lines of a transaction follow each other radio_ms apart.
// Silent until configured; pair it with the probe module set to the model "VORK-DTU" at 115200
// so that the automatic search reports it.
//
//   {"op":"at_config","role":"MASTER","model":"VORK-DTU","firmware":"1.0.3","at_version":1,
//    "group":10,"range":3,"radio_ms":20,
//    "slaves":[{"node":2},{"node":5,"data_hex":"0103020001"},{"node":7,"busy":true}]}
//                                      -> {"ok":true}  (keys left out keep their value; a slave
//       takes "group","range","uart" ("9600,8,N,1"),"rspto","gap","busy" (answers BUSY to GET,
//       nothing to SEND),"silent" (never answers),"data_hex" (its answer to SEND))
//   {"op":"at_fault", …}               -> {"ok":true}; keys left out keep their value:
//       "clear":true                   first back to a well-behaved device
//       "tx_error":"CHANNEL_BUSY","tx_errors":n   the next n transactions end in +TX=..,ERROR,<reason>
//       "missing_done":n               the next n transactions never send +DONE
//       "split_lines":true             every answer line arrives in three pieces, CR and LF apart
//       "bad_lines":n                  the next n answers are preceded by a broken line
//   {"op":"at_ready"}                  -> {"ok":true}  the device restarts: +READY=… unasked
//   {"op":"at_state"}                  -> {"ok":true,"commands":["AT",…],"transactions":n}
#include "device.hpp"
#include "device_module.hpp"

#include <chrono>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace devsim {

struct AtSlave {
    int node = 1;
    int group = 10;
    int range = 3;
    std::string uart = "9600,8,N,1";
    int rspto = 1000;
    int gap = 0;
    bool busy = false;
    bool silent = false;
    std::string data_hex = "0103020001";
};

struct AtFaults {
    std::string tx_error = "CHANNEL_BUSY";
    int tx_errors = 0;
    int missing_done = 0;
    bool split_lines = false;
    int bad_lines = 0;
};

struct AtIdentity {
    std::string role = "MASTER";
    std::string model = "VORK-DTU";
    std::string firmware = "1.0.3";
    std::uint64_t at_version = 1;
    int group = 10;
    int range = 3;
    int radio_ms = 20;
};

class AtModule : public DeviceModule {
public:
    AtModule(EventLoop& loop, Device& device) : loop_(loop), device_(device) {}

    bool handle(std::string_view op, const Json& command, const Respond& respond) override;
    void on_received(std::span<const std::uint8_t> bytes) override;

private:
    struct Step {
        int pause_ms;
        std::string text;
    };

    EventLoop& loop_;
    Device& device_;
    bool enabled_ = false;
    AtIdentity identity_;
    std::vector<AtSlave> slaves_;
    AtFaults faults_;
    std::string pending_;
    std::vector<std::string> commands_;
    std::uint64_t transactions_ = 0;
    std::uint8_t next_request_id_ = 0x2A;
    bool in_transaction_ = false;
    std::deque<Step> steps_;
    bool playing_ = false;

    std::optional<std::string> configure(const Json& command);
    std::optional<std::string> set_faults(const Json& command);
    void answer(const std::string& command);
    void answer_local(const std::string& command);
    void answer_remote(const std::string& kind, std::uint16_t mask, const std::string& argument);
    std::string config_values(const AtSlave& slave, const std::string& item) const;
    void queue_line(const std::string& line, int pause_ms = 0);
    void play();
};

}  // namespace devsim
