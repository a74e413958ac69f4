#pragma once
// A device that speaks the configuration protocol: it answers reads (one frame per request,
// a Batch frame to a batch request; the sensor settings and values one entry per channel),
// applies sets and acknowledges each with Reply [instruction, code], wakes on [0, 0], answers
// heartbeats, runs the LoRaWAN and script link tests and the channel scan with their reports,
// reads and clears its lifecycle counters, switches RTU outputs, restarts and restores its
// factory settings. Sensor settings (51, 52, 53) carry the device type instead of a channel:
// the n-th write of one of them within one frame is channel n. Silent until a profile is
// loaded; while one is, it also answers the automatic search's probe in place of the probe
// module.
//
// A set it refuses is answered Reply [instruction, code] and changes nothing: 9 for a setting
// the device does not have (or only reports), 14 for data of the wrong length or an element it
// does not have (port, slot, channel, record), 21 for a sensor setting of another device type.
// A read of something it does not hold is answered Reply [instruction, 9]. Reset [0] restarts
// and Reset [1] restores the profile's values, both without an answer (pending answers and
// reports are lost); Test [0] is answered by the LoRaWAN result ("06/0") after link_test_ms,
// Test [1] by the sent and received report of each enabled script slot; RtuRelayCtrl by
// Reply [B5, code] and, after a change, the new RTU packet as DataPush (an event packet with
// the output's flag: 1 off to on, 2 on to off).
//
//   {"op":"config_profiles"}          -> {"ok":true,"profiles":[{"name":"sht3x","device_type":1},…]}
//       profiles: "sht3x" (1), "door_magnet" (9), "dtu" (16), "dtu_xv8" (23), "rtu_km41" (19), "rtu_km44" (22)
//   {"op":"config_load","profile":"dtu","baud":115200,"dev_eui":"0011223344556677"}
//                                      -> {"ok":true,"profile":"dtu","device_type":16,"heartbeat":"34"}
//       a fresh device: the profile's values, no faults, nothing received; "baud" (optional)
//       makes it deaf at any other rate, "dev_eui" (optional) replaces the DevEUI
//   {"op":"config_unload"}            -> {"ok":true}   (silent again)
//   {"op":"config_state"}             -> {"ok":true,"profile":…,"device_type":…,"heartbeat":"34",
//       "values":{"03":"10","40/0":"0004",…},   every value by key (see config_profiles.hpp), hex
//       "sets":[{"key":"1C","instr":"1C","data":"0A","code":0},…],   every set in arrival order
//       "set_frames":["CEDE…",…],                every frame that carried a set, as received
//       "outputs":[0,1],"output_controls":[{"channel":0,"action":2,"code":0},…],   every control received
//       "counters":{"tx":…,…},"requests":…,"replies":…,"dropped_replies":…,
//       "bad_frames":…,"heartbeats":…,"ignored_heartbeats":…,"muted_frames":…,"lost_frames":…,
//       "restarts":…,
//       "link_tests":{"lorawan":…,"script":…},
//       "scanning":false,"scan_round":0,"scan_starts":0,"faults":{…}}   scan_starts: channel-scan
//       start requests received
//   {"op":"config_clear_sets"}        -> {"ok":true}   (forgets "sets" and "set_frames")
//   {"op":"config_set_value","key":"07","hex":"…"} -> {"ok":true}   (changes one held value)
//   {"op":"config_fault", …}          -> {"ok":true,"faults":{…}}; keys left out keep their value:
//       "clear":true                   first back to a well-behaved device
//       "drop_replies":n               the next n answers are not sent
//       "reply_delay_ms":ms            every answer this late
//       "error_codes":{"1C":9}         every answer about instruction 1C is Reply [1C, 9]
//                                      ("00": the wake, "85": the channel scan and counters)
//       "busy":{"06":1}                the next answer about 06 is Reply [06, 20], then normal
//       "split_at":[3,9],"split_pause_ms":ms   each answer cut at these byte offsets
//       "frame_pause_ms":ms            this pause between consecutive frames of one answer, as a
//                                      sensor that measures each channel before it sends its frame
//       "junk_hex":"55AA"              these bytes before every answer frame
//       "bad_checksums":n              the next n answers carry a wrong check byte
//       "silent_heartbeats":true       reads of the heartbeat instruction go unanswered
//       "unanswered_sets":["32"]       sets of 32 are neither taken nor mentioned in the reply;
//                                      the rest of their frame is answered as usual (a frame
//                                      of such sets alone gets no answer)
//       "mute_after_set_frames":n      n more frames carrying sets are taken and answered as
//                                      usual, then the device takes and answers nothing at all
//                                      ("muted_frames" counts what it ignores) until the fault
//                                      is cleared ("clear":true or "mute_after_set_frames":null)
//       "frame_plan":[{"carrying":"1C","delay_ms":300,"lose":false,"busy_entries":[0]},…]
//                                      what happens to the frames heard next, one step per frame,
//                                      every member optional; the list replaces the plan, and the
//                                      faults show what is left of it. Only the first step is
//                                      looked at: with "carrying" it waits for a frame with a set
//                                      or a read of that instruction (alone or in a Batch; the
//                                      frames before are answered as usual), else it is the next
//                                      frame's. "delay_ms": that frame's answer this late in place
//                                      of reply_delay_ms, still behind every earlier answer;
//                                      "lose": the frame is not heard at all ("lost_frames" counts
//                                      it); "busy_entries": the entries at these positions (0 the
//                                      first) are answered Reply [instruction, 20] and not taken
//       "replies_one_by_one":true      a Batch request answered by one plain frame per answer entry
//       "answer_frame_faults":[{"answer":1,"carrying":"54","repeat":false,"frame":0,"action":"damage"},…]
//                                      one frame of a chosen answer goes wrong: "damage" (a wrong
//                                      check byte), "drop" (not sent) or "cut" (only its first
//                                      "keep" bytes, 3 by default: CE DE and the instruction; the
//                                      rest of the answer follows at once). "answer": which answer
//                                      from now, 1 the next one the device gives to a request
//                                      (every answer counts, also one drop_replies keeps back);
//                                      with "carrying" only answers to frames with a set or a read
//                                      of that instruction count; "repeat": that answer and every
//                                      one after it. "frame": 0 the answer's first frame (a sensor
//                                      read of a two-channel device is answered by two frames); an
//                                      answer without that frame is left as it is. Only "frame"
//                                      and "action" are needed; the list replaces what is still to
//                                      come, and the faults show what is (counts of answers ahead)
//       "unasked_reports":[{"before_answer":1,"carrying":"54","repeat":false,"frames":"all"},…]
//                                      in front of the chosen answer (chosen as above) the device
//                                      sends its own SensorData report, one frame per channel in
//                                      channel order with the values it holds, or only the frames
//                                      of the channels listed ("frames":[1]); the report goes out
//                                      even when the answer behind it is dropped
//       "scan_start_reply":"ends_with_error","scan_start_error":2
//                                      a channel-scan start answered by the status report of
//                                      state 1 and, in the same write, the error report [3, code];
//                                      "not_running": by a status report of state 0; either way
//                                      the scan does not run ("normal": as usual)
//       "short_base_info":true         BaseInfo in its 6-byte form [type, protocol, software a, b,
//                                      region, battery], from the profile's 27-byte one
//       "short_link_test":true         the LoRaWAN link-test result in its 4-byte form
//                                      [RSSI low, RSSI high, SNR, SF]
//       "short_scan_results":true      channel-scan results in their 6-byte form
//                                      [1, round low, round high, channel, SF, average]
//   {"op":"config_timing","link_test_ms":200,"script_step_ms":50,"scan_report_ms":50}
//                                      -> {"ok":true}   (how long the device takes)
//   {"op":"config_report","kind":…}   -> {"ok":true}   an unsolicited report:
//       "sensor" [,"values":[23.5,45]]   SensorData per channel (values stored first)
//       "event","value":1                DataPush [3, type, 0, value] of a door or detector
//       "rtu_packet" [,"analogs":[12000,5000],"inputs":[1,0]]
//                                        DataPush with the RTU uplink packet (values per slot, µA or
//                                        mV, and input states stored first)
//       "tx_notify" [,"port":2,"length":11,"ack":false,"next_heartbeat_ms":20000]
//                                        LorawanTxNotify; without next_heartbeat_ms the 3-byte form
//       "heartbeat"                      what the device answers to its heartbeat read
//       "scan_end" [,"error":2]          the running channel scan ends on the device's own: an
//                                        error report [3, error], else a status report of state 0
#include "config_device.hpp"
#include "config_faults.hpp"
#include "config_frames.hpp"
#include "device.hpp"
#include "device_module.hpp"

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <optional>

namespace devsim {

struct ConfigTiming {
    std::uint32_t link_test_ms = 200;    // from a LoRaWAN link test to its result
    std::uint32_t script_step_ms = 50;   // between the reports of a script link test
    std::uint32_t scan_report_ms = 50;   // between channel-scan reports
};

class ConfigModule : public DeviceModule {
public:
    ConfigModule(EventLoop& loop, Device& device) : loop_(loop), device_(device) {}

    bool loaded() const { return device_state_.has_value(); }
    // While `standing_by` says so (a firmware upload holds the link), frames are not answered.
    void stand_by_while(std::function<bool()> standing_by) { standing_by_ = std::move(standing_by); }

    bool handle(std::string_view op, const Json& command, const Respond& respond) override;
    void on_received(std::span<const std::uint8_t> bytes) override;

private:
    struct Scan {
        std::uint8_t channel_start = 0, channel_end = 7, sf_start = 7, sf_end = 12;
        std::uint8_t channel = 0, sf = 7;
        std::uint16_t round = 0;
        bool running = false;
    };

    EventLoop& loop_;
    Device& device_;
    std::optional<config::ConfigDevice> device_state_;
    std::optional<std::uint32_t> baud_;
    config::FrameReader reader_;
    std::function<bool()> standing_by_;
    config::ConfigFaults faults_;
    ConfigTiming timing_;
    std::vector<config::SetRecord> sets_;
    std::vector<Bytes> set_frames_;
    Scan scan_;
    std::uint64_t requests_ = 0, replies_ = 0, dropped_replies_ = 0, restarts_ = 0;
    std::uint64_t heartbeats_ = 0, ignored_heartbeats_ = 0, muted_frames_ = 0, lost_frames_ = 0;
    std::uint64_t lorawan_tests_ = 0, script_tests_ = 0, scan_starts_ = 0;
    // Timers of an earlier device (profile, restart) or scan find the number moved on and do nothing.
    std::uint64_t generation_ = 0;
    std::uint64_t scan_generation_ = 0;
    // Answers and reports leave in order even when cut into pieces with pauses between, or when
    // a later one is due sooner: each piece waits in the outbox behind those before it, and
    // none leaves before the line is free.
    struct Outgoing {
        EventLoop::Clock::time_point at;
        Bytes bytes;
    };
    EventLoop::Clock::time_point line_free_at_{};
    std::deque<Outgoing> outbox_;

    Json load(const Json& command);
    Json state() const;
    Json report(const Json& command);
    Json set_timing(const Json& command);

    void answer(const config::Frame& frame);
    bool muted() const { return faults_.mute_after_set_frames == 0U; }
    void note_set_frame(const Bytes& raw);
    std::vector<config::Entry> answer_entry(const config::Entry& entry, bool planned_busy,
                                            std::map<std::uint8_t, std::size_t>& writes, bool& carried_set);
    std::optional<config::Entry> injected_error(std::uint8_t instr, bool planned_busy);
    std::vector<config::Entry> channel_scan(std::span<const std::uint8_t> data);
    void reply(const std::vector<Bytes>& frames, EventLoop::Clock::duration delay, std::span<const config::Entry> request);
    void send_frames(const std::vector<Bytes>& frames, EventLoop::Clock::duration delay = EventLoop::Clock::duration::zero());
    void send_after(EventLoop::Clock::duration delay, Bytes bytes);
    void send_due();
    void forget_pending();

    void run_lorawan_test();
    void run_script_test();
    void scan_step(std::uint64_t scan);
    void restart(bool factory);
    bool line_matches() const;
};

}  // namespace devsim
