/*
 * Describes the radio side of a device as nested value records, each followed by the table that
 * ties its members to their declared names. The small records come first because Lorawan contains
 * Channel, Rx2, Window and Multiast by value, and Multiast contains MulticastTxSchedule. Extend
 * and TimeoutConfig are not part of Lorawan; they hang directly from ProtocolParam. The records
 * store values without checking them, so ranges and text formats are up to the code that fills
 * them.
 */
#pragma once
// The LoRaWAN records of a device's parameter tree.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The usable uplink channel range, 0 to 96.
struct Channel {
    // Neither the range nor start being at most end is enforced by the type. The defaults give 0
    // for both ends.
    std::int64_t start = 0;
    std::int64_t end = 0;
};

template <>
struct RecordDeclaration<Channel> {
    static constexpr std::string_view name = "Channel";
    static constexpr std::tuple fields{field("start", &Channel::start), field("end", &Channel::end)};
};

// The second receive window: an index into the region's RX2 frequencies and its spreading factor.
struct Rx2 {
    // An index, not a frequency: the same number can mean another frequency once the region
    // changes, so it has to be read together with BaseInfo's region.
    std::int64_t channel = 0;
    std::int64_t sf = 0;
};

template <>
struct RecordDeclaration<Rx2> {
    static constexpr std::string_view name = "Rx2";
    static constexpr std::tuple fields{field("channel", &Rx2::channel), field("sf", &Rx2::sf)};
};

// Receive window timing in ms, each sent as 24 bits.
struct Window {
    // 24 bits hold at most 16777215 ms, about 4.66 hours, while the member accepts far more.
    // 16777216 would need a 25th bit, so a value must be within the limit before it is sent.
    std::int64_t rx1_delay = 0;
    std::int64_t rx1_wait = 0;
    std::int64_t rx2_delay = 0;
    std::int64_t rx2_wait = 0;
};

template <>
struct RecordDeclaration<Window> {
    static constexpr std::string_view name = "Window";
    static constexpr std::tuple fields{field("rx1_delay", &Window::rx1_delay), field("rx1_wait", &Window::rx1_wait),
                                       field("rx2_delay", &Window::rx2_delay), field("rx2_wait", &Window::rx2_wait)};
};

// Uplink delay in ms after a multicast downlink (protocol major version 6 and up).
struct MulticastTxSchedule {
    // A record with a single member still gets its own declared type, so the front end reaches the
    // value as tx_schedule.delay_ms and not as a member of the group itself.
    std::int64_t delay_ms = 0;
};

template <>
struct RecordDeclaration<MulticastTxSchedule> {
    static constexpr std::string_view name = "MulticastTxSchedule";
    static constexpr std::tuple fields{field("delay_ms", &MulticastTxSchedule::delay_ms)};
};

// The multicast group; the name is spelt as the devices' firmware spells it.
struct Multiast {
    // Off by default, with empty texts and zero numbers beside it, so switching it on alone does
    // not make a filled-in group.
    bool enable = false;
    std::int64_t id = 0;
    std::string addr;
    // Spelt without the underscores that Lorawan uses in app_s_key and nw_s_key. These are the
    // declared member names, so code that handles both records cannot share one spelling.
    std::string appskey;
    std::string nwskey;
    std::int64_t channel = 0;
    std::int64_t sf = 0;
    MulticastTxSchedule tx_schedule;
};

template <>
struct RecordDeclaration<Multiast> {
    // This text is the declared type name and has to change together with its users; the member
    // that holds the group in Lorawan is spelt multicast.
    static constexpr std::string_view name = "Multiast";
    static constexpr std::tuple fields{
        field("enable", &Multiast::enable), field("id", &Multiast::id),
        field("addr", &Multiast::addr),     field("appskey", &Multiast::appskey),
        field("nwskey", &Multiast::nwskey), field("channel", &Multiast::channel),
        field("sf", &Multiast::sf),         field("tx_schedule", &Multiast::tx_schedule)};
};

// The LoRaWAN settings; keys, EUIs and addresses are lower-case hex texts.
struct Lorawan {
    // The keys and addresses are texts, so leading zeros survive: the four bytes 00 1a 2b 3c are
    // the eight characters 001a2b3c. An unset value is an empty string, not a row of zeros.
    std::string dev_addr;
    std::string dev_eui;
    std::string app_eui;
    std::string app_key;
    std::string app_s_key;
    std::string nw_s_key;
    // A record with start and end, unlike the channel of Rx2 and of Multiast, which is a single
    // number.
    Channel channel;
    std::int64_t tx_power = 0;
    std::int64_t join_number = 0;
    std::int64_t nb_trials = 0;
    std::int64_t bw = 0;
    std::int64_t sf = 0;
    bool activate = false;
    std::int64_t class_mode = 0;
    bool ack = false;
    bool adr = false;
    bool freq_mode = false;
    Rx2 rx2;
    Window window;
    Multiast multicast;
};

template <>
struct RecordDeclaration<Lorawan> {
    static constexpr std::string_view name = "Lorawan";
    // The nested records are listed as single fields; their own members come from their own
    // specialisations, so a change inside Window needs no edit here.
    static constexpr std::tuple fields{field("dev_addr", &Lorawan::dev_addr),
                                       field("dev_eui", &Lorawan::dev_eui),
                                       field("app_eui", &Lorawan::app_eui),
                                       field("app_key", &Lorawan::app_key),
                                       field("app_s_key", &Lorawan::app_s_key),
                                       field("nw_s_key", &Lorawan::nw_s_key),
                                       field("channel", &Lorawan::channel),
                                       field("tx_power", &Lorawan::tx_power),
                                       field("join_number", &Lorawan::join_number),
                                       field("nb_trials", &Lorawan::nb_trials),
                                       field("bw", &Lorawan::bw),
                                       field("sf", &Lorawan::sf),
                                       field("activate", &Lorawan::activate),
                                       field("class_mode", &Lorawan::class_mode),
                                       field("ack", &Lorawan::ack),
                                       field("adr", &Lorawan::adr),
                                       field("freq_mode", &Lorawan::freq_mode),
                                       field("rx2", &Lorawan::rx2),
                                       field("window", &Lorawan::window),
                                       field("multicast", &Lorawan::multicast)};
};

// Extended LoRaWAN switches and the uplink frequencies in Hz.
struct Extend {
    bool sleep = false;
    bool fast = false;
    bool hot_load = false;
    bool simple_fcnt = false;
    bool rx_continuous = false;
    bool channel_activity = false;
    bool fcntup_hold = false;
    std::int64_t freq_group = 0;
    // Whole hertz, so 868.1 MHz is stored as 868100000. The list starts empty and its length is
    // not limited here.
    std::vector<std::int64_t> extend_freq;
};

template <>
struct RecordDeclaration<Extend> {
    static constexpr std::string_view name = "Extend";
    static constexpr std::tuple fields{field("sleep", &Extend::sleep),
                                       field("fast", &Extend::fast),
                                       field("hot_load", &Extend::hot_load),
                                       field("simple_fcnt", &Extend::simple_fcnt),
                                       field("rx_continuous", &Extend::rx_continuous),
                                       field("channel_activity", &Extend::channel_activity),
                                       field("fcntup_hold", &Extend::fcntup_hold),
                                       field("freq_group", &Extend::freq_group),
                                       field("extend_freq", &Extend::extend_freq)};
};

// Activation backoff in seconds; ref_3 keeps bytes 4 to 31 of the record as read.
struct TimeoutConfig {
    // Nothing here keeps the minimum at or below the maximum; both start at 0.
    std::int64_t activate_backoff_min = 0;
    std::int64_t activate_backoff_max = 0;
    std::int64_t ref_2 = 0;
    // Bytes 4 to 31 inclusive are 28 bytes when the whole record was read. A fresh record has an
    // empty vector, not 28 zeros, so code that writes the record back must check the length first.
    std::vector<std::uint8_t> ref_3;
};

template <>
struct RecordDeclaration<TimeoutConfig> {
    static constexpr std::string_view name = "TimeoutConfig";
    static constexpr std::tuple fields{field("activate_backoff_min", &TimeoutConfig::activate_backoff_min),
                                       field("activate_backoff_max", &TimeoutConfig::activate_backoff_max),
                                       field("ref_2", &TimeoutConfig::ref_2), field("ref_3", &TimeoutConfig::ref_3)};
};

}  // namespace zelvoft::declared
