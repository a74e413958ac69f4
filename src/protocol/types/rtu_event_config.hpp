/*
 * Describes an RTU's event settings in two parallel forms: enums and structs that hold the values,
 * and compile-time tables that hold the declared names. An EnumDeclaration pairs each enumerator
 * with its string, and a RecordDeclaration pairs each field name with a pointer to the member, so
 * generic code can walk a type it was not written for. RtuEventConfig gathers the relay, analog
 * and input records, and a relay record in turn holds its linkage rules. The compiler does not
 * compare the two forms, so a new enumerator or member needs its table entry added by hand.
 */
#pragma once
// The RTU event configuration: the enums of outputs, inputs and analog channels, the node kinds
// of a task flow, and the rule records an RTU stores. The records are declared as interfaces,
// without defaults; the front end completes them where it creates entries.
#include <cstdint>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// What an output does when a timer fires, a linkage rule matches or a command arrives; the pulse
// actions go back after pulse_ms.
enum class RtuRelayAction : std::uint8_t {
    // The pulse codes do not mirror the plain ones: Off is 0 and On is 1, but PulseOn is 3 and
    // PulseOff is 4. Adding 3 to a plain action would therefore turn Off into PulseOn, so map
    // between the two groups by name.
    Off = 0,
    On = 1,
    Toggle = 2,
    PulseOn = 3,
    PulseOff = 4,
    PulseToggle = 5,
};

// A full specialisation must be declared before the first use that would instantiate the primary
// template for this type, so keep the table directly behind the enum it describes.
template <>
struct EnumDeclaration<RtuRelayAction> {
    // This string is independent of the C++ identifier. Renaming the type leaves it as it is, so
    // anything that looks the enum up by name keeps working until the string itself is changed.
    static constexpr std::string_view name = "RtuRelayAction";
    // The element type and the length are deduced from the entries. Adding one needs no count
    // changed, but the entries must share a single EnumMember type or the deduction fails to
    // compile.
    static constexpr std::array members{
        EnumMember<RtuRelayAction>{"Off", RtuRelayAction::Off},
        EnumMember<RtuRelayAction>{"On", RtuRelayAction::On},
        EnumMember<RtuRelayAction>{"Toggle", RtuRelayAction::Toggle},
        EnumMember<RtuRelayAction>{"PulseOn", RtuRelayAction::PulseOn},
        EnumMember<RtuRelayAction>{"PulseOff", RtuRelayAction::PulseOff},
        EnumMember<RtuRelayAction>{"PulseToggle", RtuRelayAction::PulseToggle},
    };
};

// The output state after a reset or power return.
enum class RtuRelayRestoreMode : std::uint8_t {
    // Zero is Off, so a default-built relay record asks for the output to be off after a restart,
    // not for its last state.
    Off = 0,
    On = 1,
    LastState = 2,
};

template <>
struct EnumDeclaration<RtuRelayRestoreMode> {
    static constexpr std::string_view name = "RtuRelayRestoreMode";
    static constexpr std::array members{
        EnumMember<RtuRelayRestoreMode>{"Off", RtuRelayRestoreMode::Off},
        EnumMember<RtuRelayRestoreMode>{"On", RtuRelayRestoreMode::On},
        EnumMember<RtuRelayRestoreMode>{"LastState", RtuRelayRestoreMode::LastState},
    };
};

// Inputs and outputs share this switch: both RtuInputConfig and RtuRelayConfig hold one, so a
// value added here reaches both. The direction of the change is not part of it and sits in the
// change_flags number beside it.
enum class RtuDiscreteMonitorMode : std::uint8_t {
    Off = 0,
    Change = 1,
};

template <>
struct EnumDeclaration<RtuDiscreteMonitorMode> {
    static constexpr std::string_view name = "RtuDiscreteMonitorMode";
    static constexpr std::array members{
        EnumMember<RtuDiscreteMonitorMode>{"Off", RtuDiscreteMonitorMode::Off},
        EnumMember<RtuDiscreteMonitorMode>{"Change", RtuDiscreteMonitorMode::Change},
    };
};

// Bits of the directions reported; Both is their union.
enum class RtuDiscreteChangeFlag : std::uint8_t {
    // The union works out as 1 | 2 = 3. A scoped enum has no built-in bit operators, so a test
    // needs a cast to the number first: 3 & 2 gives 2, which means HighToLow is included.
    None = 0,
    LowToHigh = 1,
    HighToLow = 2,
    Both = 3,
};

template <>
struct EnumDeclaration<RtuDiscreteChangeFlag> {
    static constexpr std::string_view name = "RtuDiscreteChangeFlag";
    // The union has an entry of its own, so the value 3 can be named directly and need not be
    // split into its two bits.
    static constexpr std::array members{
        EnumMember<RtuDiscreteChangeFlag>{"None", RtuDiscreteChangeFlag::None},
        EnumMember<RtuDiscreteChangeFlag>{"LowToHigh", RtuDiscreteChangeFlag::LowToHigh},
        EnumMember<RtuDiscreteChangeFlag>{"HighToLow", RtuDiscreteChangeFlag::HighToLow},
        EnumMember<RtuDiscreteChangeFlag>{"Both", RtuDiscreteChangeFlag::Both},
    };
};

// Bits of the analog events watched; Range and All are unions.
enum class RtuAnalogMonitorMode : std::uint8_t {
    // Range is High | Low = 1 | 2 = 3, and All adds Delta: 3 | 4 = 7. High with Delta (5) and Low
    // with Delta (6) are possible bit patterns that have no enumerator, so the table below has no
    // name for them.
    Off = 0,
    High = 1,
    Low = 2,
    Range = 3,
    Delta = 4,
    All = 7,
};

template <>
struct EnumDeclaration<RtuAnalogMonitorMode> {
    static constexpr std::string_view name = "RtuAnalogMonitorMode";
    static constexpr std::array members{
        EnumMember<RtuAnalogMonitorMode>{"Off", RtuAnalogMonitorMode::Off},
        EnumMember<RtuAnalogMonitorMode>{"High", RtuAnalogMonitorMode::High},
        EnumMember<RtuAnalogMonitorMode>{"Low", RtuAnalogMonitorMode::Low},
        EnumMember<RtuAnalogMonitorMode>{"Range", RtuAnalogMonitorMode::Range},
        EnumMember<RtuAnalogMonitorMode>{"Delta", RtuAnalogMonitorMode::Delta},
        EnumMember<RtuAnalogMonitorMode>{"All", RtuAnalogMonitorMode::All},
    };
};

// The same bits as reported; RangeAlarm stands after DeltaAlarm as the devices declare it.
enum class RtuAnalogChangeFlag : std::uint8_t {
    // Because the bits agree with RtuAnalogMonitorMode, a mode can mask a change number once both
    // are cast: Range is 3, LowAlarm is 2, and 3 & 2 = 2 shows that the alarm is watched.
    // Renumbering one enum without the other would break that match.
    None = 0,
    HighAlarm = 1,
    LowAlarm = 2,
    DeltaAlarm = 4,
    RangeAlarm = 3,
    All = 7,
};

template <>
struct EnumDeclaration<RtuAnalogChangeFlag> {
    static constexpr std::string_view name = "RtuAnalogChangeFlag";
    // The entries run 0, 1, 2, 4, 3, 7, so the values do not ascend. A binary search by value
    // would go wrong here, and the position in the array is not the code: RangeAlarm is 3 but
    // stands at index 4.
    static constexpr std::array members{
        EnumMember<RtuAnalogChangeFlag>{"None", RtuAnalogChangeFlag::None},
        EnumMember<RtuAnalogChangeFlag>{"HighAlarm", RtuAnalogChangeFlag::HighAlarm},
        EnumMember<RtuAnalogChangeFlag>{"LowAlarm", RtuAnalogChangeFlag::LowAlarm},
        EnumMember<RtuAnalogChangeFlag>{"DeltaAlarm", RtuAnalogChangeFlag::DeltaAlarm},
        EnumMember<RtuAnalogChangeFlag>{"RangeAlarm", RtuAnalogChangeFlag::RangeAlarm},
        EnumMember<RtuAnalogChangeFlag>{"All", RtuAnalogChangeFlag::All},
    };
};

// The trigger source of a linkage rule or a script event.
enum class RtuEventSourceIndex : std::uint8_t {
    // The codes form three runs of four: analog 0 to 3, discrete 4 to 7 and relay 8 to 11, so Di3
    // is 4 + (3 - 1) = 6. Zero is a real source and cannot stand for "no source"; the records that
    // hold this type have a separate enable flag for that.
    Ai1 = 0,
    Ai2 = 1,
    Av1 = 2,
    Av2 = 3,
    Di1 = 4,
    Di2 = 5,
    Di3 = 6,
    Di4 = 7,
    Relay1 = 8,
    Relay2 = 9,
    Relay3 = 10,
    Relay4 = 11,
};

template <>
struct EnumDeclaration<RtuEventSourceIndex> {
    static constexpr std::string_view name = "RtuEventSourceIndex";
    static constexpr std::array members{
        EnumMember<RtuEventSourceIndex>{"Ai1", RtuEventSourceIndex::Ai1},
        EnumMember<RtuEventSourceIndex>{"Ai2", RtuEventSourceIndex::Ai2},
        EnumMember<RtuEventSourceIndex>{"Av1", RtuEventSourceIndex::Av1},
        EnumMember<RtuEventSourceIndex>{"Av2", RtuEventSourceIndex::Av2},
        EnumMember<RtuEventSourceIndex>{"Di1", RtuEventSourceIndex::Di1},
        EnumMember<RtuEventSourceIndex>{"Di2", RtuEventSourceIndex::Di2},
        EnumMember<RtuEventSourceIndex>{"Di3", RtuEventSourceIndex::Di3},
        EnumMember<RtuEventSourceIndex>{"Di4", RtuEventSourceIndex::Di4},
        EnumMember<RtuEventSourceIndex>{"Relay1", RtuEventSourceIndex::Relay1},
        EnumMember<RtuEventSourceIndex>{"Relay2", RtuEventSourceIndex::Relay2},
        EnumMember<RtuEventSourceIndex>{"Relay3", RtuEventSourceIndex::Relay3},
        EnumMember<RtuEventSourceIndex>{"Relay4", RtuEventSourceIndex::Relay4},
    };
};

// The codes 1 and 2 equal the bits of RtuDiscreteChangeFlag, but there is no value for both
// directions: this names one transition, while the flags can select two.
enum class RtuInputEvent : std::uint8_t {
    None = 0,
    LowToHigh = 1,
    HighToLow = 2,
};

template <>
struct EnumDeclaration<RtuInputEvent> {
    static constexpr std::string_view name = "RtuInputEvent";
    static constexpr std::array members{
        EnumMember<RtuInputEvent>{"None", RtuInputEvent::None},
        EnumMember<RtuInputEvent>{"LowToHigh", RtuInputEvent::LowToHigh},
        EnumMember<RtuInputEvent>{"HighToLow", RtuInputEvent::HighToLow},
    };
};

// The numbers are those of RtuInputEvent under other names: 1 is LowToHigh there and OffToOn here.
// As separate scoped enums they cannot be mixed without a cast, so keep the type for as long as
// possible before reducing it to a number.
enum class RtuOutputEvent : std::uint8_t {
    None = 0,
    OffToOn = 1,
    OnToOff = 2,
};

template <>
struct EnumDeclaration<RtuOutputEvent> {
    static constexpr std::string_view name = "RtuOutputEvent";
    static constexpr std::array members{
        EnumMember<RtuOutputEvent>{"None", RtuOutputEvent::None},
        EnumMember<RtuOutputEvent>{"OffToOn", RtuOutputEvent::OffToOn},
        EnumMember<RtuOutputEvent>{"OnToOff", RtuOutputEvent::OnToOff},
    };
};

// Recover marks a channel back within its limits.
enum class RtuAnalogEvent : std::uint8_t {
    // The first three alarm bits match RtuAnalogChangeFlag, but Recover lies outside its All
    // value: 7 & 8 = 0. Masking an event with All would drop a recovery, so it has to be tested
    // separately.
    None = 0,
    HighAlarm = 1,
    LowAlarm = 2,
    DeltaAlarm = 4,
    Recover = 8,
};

template <>
struct EnumDeclaration<RtuAnalogEvent> {
    static constexpr std::string_view name = "RtuAnalogEvent";
    static constexpr std::array members{
        EnumMember<RtuAnalogEvent>{"None", RtuAnalogEvent::None},
        EnumMember<RtuAnalogEvent>{"HighAlarm", RtuAnalogEvent::HighAlarm},
        EnumMember<RtuAnalogEvent>{"LowAlarm", RtuAnalogEvent::LowAlarm},
        EnumMember<RtuAnalogEvent>{"DeltaAlarm", RtuAnalogEvent::DeltaAlarm},
        EnumMember<RtuAnalogEvent>{"Recover", RtuAnalogEvent::Recover},
    };
};

// The node kinds of an RTU task flow: sources, actions and logic, numbered without gaps.
enum class RtuNodeType : std::uint8_t {
    // Within a numbered group, channel n is the first code plus n - 1: src_uart3_rx is 13 + 2 =
    // 15. These are not RtuEventSourceIndex codes: src_di1 is 9 here while Di1 is 4 there, and
    // this enum has four ai and four av channels where that one has two of each.
    src_timer = 0,
    src_ai1 = 1,
    src_ai2 = 2,
    src_ai3 = 3,
    src_ai4 = 4,
    src_av1 = 5,
    src_av2 = 6,
    src_av3 = 7,
    src_av4 = 8,
    src_di1 = 9,
    src_di2 = 10,
    src_di3 = 11,
    src_di4 = 12,
    src_uart1_rx = 13,
    src_uart2_rx = 14,
    src_uart3_rx = 15,
    src_uart4_rx = 16,
    src_lorawan_rx = 17,
    src_relay1_state = 18,
    src_relay2_state = 19,
    src_relay3_state = 20,
    src_relay4_state = 21,
    src_key_short = 22,
    src_key_long = 23,
    // The act_ members do not form one run. They go from 24 to 33, and act_set_var follows at 36
    // behind delay and printf, so a range test that ends at 33 would miss it.
    act_relay1_ctrl = 24,
    act_relay2_ctrl = 25,
    act_relay3_ctrl = 26,
    act_relay4_ctrl = 27,
    act_uart1_tx = 28,
    act_uart2_tx = 29,
    act_uart3_tx = 30,
    act_uart4_tx = 31,
    act_lorawan_tx = 32,
    act_script_collect = 33,
    delay = 34,
    // The scope of the enum class keeps this name apart from the C library function; it is reached
    // as RtuNodeType::printf.
    printf = 35,
    act_set_var = 36,
    if_condition = 37,
};

template <>
struct EnumDeclaration<RtuNodeType> {
    static constexpr std::string_view name = "RtuNodeType";
    // The codes run from 0 to 37 in the listed order, so here an entry's index equals its code:
    // index 35 is printf. That holds only while new kinds are added at the end, and it does not
    // hold for each enum in this header.
    static constexpr std::array members{
        EnumMember<RtuNodeType>{"src_timer", RtuNodeType::src_timer},
        EnumMember<RtuNodeType>{"src_ai1", RtuNodeType::src_ai1},
        EnumMember<RtuNodeType>{"src_ai2", RtuNodeType::src_ai2},
        EnumMember<RtuNodeType>{"src_ai3", RtuNodeType::src_ai3},
        EnumMember<RtuNodeType>{"src_ai4", RtuNodeType::src_ai4},
        EnumMember<RtuNodeType>{"src_av1", RtuNodeType::src_av1},
        EnumMember<RtuNodeType>{"src_av2", RtuNodeType::src_av2},
        EnumMember<RtuNodeType>{"src_av3", RtuNodeType::src_av3},
        EnumMember<RtuNodeType>{"src_av4", RtuNodeType::src_av4},
        EnumMember<RtuNodeType>{"src_di1", RtuNodeType::src_di1},
        EnumMember<RtuNodeType>{"src_di2", RtuNodeType::src_di2},
        EnumMember<RtuNodeType>{"src_di3", RtuNodeType::src_di3},
        EnumMember<RtuNodeType>{"src_di4", RtuNodeType::src_di4},
        EnumMember<RtuNodeType>{"src_uart1_rx", RtuNodeType::src_uart1_rx},
        EnumMember<RtuNodeType>{"src_uart2_rx", RtuNodeType::src_uart2_rx},
        EnumMember<RtuNodeType>{"src_uart3_rx", RtuNodeType::src_uart3_rx},
        EnumMember<RtuNodeType>{"src_uart4_rx", RtuNodeType::src_uart4_rx},
        EnumMember<RtuNodeType>{"src_lorawan_rx", RtuNodeType::src_lorawan_rx},
        EnumMember<RtuNodeType>{"src_relay1_state", RtuNodeType::src_relay1_state},
        EnumMember<RtuNodeType>{"src_relay2_state", RtuNodeType::src_relay2_state},
        EnumMember<RtuNodeType>{"src_relay3_state", RtuNodeType::src_relay3_state},
        EnumMember<RtuNodeType>{"src_relay4_state", RtuNodeType::src_relay4_state},
        EnumMember<RtuNodeType>{"src_key_short", RtuNodeType::src_key_short},
        EnumMember<RtuNodeType>{"src_key_long", RtuNodeType::src_key_long},
        EnumMember<RtuNodeType>{"act_relay1_ctrl", RtuNodeType::act_relay1_ctrl},
        EnumMember<RtuNodeType>{"act_relay2_ctrl", RtuNodeType::act_relay2_ctrl},
        EnumMember<RtuNodeType>{"act_relay3_ctrl", RtuNodeType::act_relay3_ctrl},
        EnumMember<RtuNodeType>{"act_relay4_ctrl", RtuNodeType::act_relay4_ctrl},
        EnumMember<RtuNodeType>{"act_uart1_tx", RtuNodeType::act_uart1_tx},
        EnumMember<RtuNodeType>{"act_uart2_tx", RtuNodeType::act_uart2_tx},
        EnumMember<RtuNodeType>{"act_uart3_tx", RtuNodeType::act_uart3_tx},
        EnumMember<RtuNodeType>{"act_uart4_tx", RtuNodeType::act_uart4_tx},
        EnumMember<RtuNodeType>{"act_lorawan_tx", RtuNodeType::act_lorawan_tx},
        EnumMember<RtuNodeType>{"act_script_collect", RtuNodeType::act_script_collect},
        EnumMember<RtuNodeType>{"delay", RtuNodeType::delay},
        EnumMember<RtuNodeType>{"printf", RtuNodeType::printf},
        EnumMember<RtuNodeType>{"act_set_var", RtuNodeType::act_set_var},
        EnumMember<RtuNodeType>{"if_condition", RtuNodeType::if_condition},
    };
};

// One linkage rule of an output; change_flags holds analog or discrete change bits by the source.
struct RtuLinkageRule {
    bool enable = false;
    // The default is a valid source, so a fresh rule already points at Ai1 and is held back by
    // enable being false.
    RtuEventSourceIndex source_index = RtuEventSourceIndex::Ai1;
    RtuRelayAction action = RtuRelayAction::Off;
    // The same number means different things by source: 3 is Both for Di1 but RangeAlarm for Ai1,
    // so a change of source_index calls for a fresh look at this field. As a plain integer it can
    // also hold unions without an enumerator, such as HighAlarm | DeltaAlarm = 5.
    std::int64_t change_flags = 0;
};

template <>
struct RecordDeclaration<RtuLinkageRule> {
    static constexpr std::string_view name = "RtuLinkageRule";
    // Each field() call ties a string to a member pointer. The member types differ, so the entries
    // are held in a tuple, and code walks them at compile time, not with a run-time index.
    static constexpr std::tuple fields{
        field("enable", &RtuLinkageRule::enable), field("source_index", &RtuLinkageRule::source_index),
        field("action", &RtuLinkageRule::action), field("change_flags", &RtuLinkageRule::change_flags)};
};

// One output; the timer period travels in whole seconds.
struct RtuRelayConfig {
    bool enabled = false;
    RtuRelayRestoreMode default_mode = RtuRelayRestoreMode::Off;
    bool allow_remote_ctrl = false;
    bool timer_enabled = false;
    RtuRelayAction timer_action = RtuRelayAction::Off;
    // The field counts milliseconds, so going to whole seconds means dividing by 1000: 90000
    // becomes 90, while 1500 has no exact whole-second form.
    std::int64_t timer_period_ms = 0;
    // There is one pulse length for the output. A linkage rule has an action but no length of its
    // own, so a pulse action in the rules has no other length in these records than this one.
    std::int64_t pulse_ms = 0;
    RtuDiscreteMonitorMode monitor_mode = RtuDiscreteMonitorMode::Off;
    std::int64_t change_flags = 0;
    // The rules are owned by value and start empty, so copying a relay record copies its rules
    // too.
    std::vector<RtuLinkageRule> rules;
};

template <>
struct RecordDeclaration<RtuRelayConfig> {
    static constexpr std::string_view name = "RtuRelayConfig";
    // The last entry leads to a vector of records, so code that walks these fields has to continue
    // into RtuLinkageRule through that type's own declaration.
    static constexpr std::tuple fields{field("enabled", &RtuRelayConfig::enabled),
                                       field("default_mode", &RtuRelayConfig::default_mode),
                                       field("allow_remote_ctrl", &RtuRelayConfig::allow_remote_ctrl),
                                       field("timer_enabled", &RtuRelayConfig::timer_enabled),
                                       field("timer_action", &RtuRelayConfig::timer_action),
                                       field("timer_period_ms", &RtuRelayConfig::timer_period_ms),
                                       field("pulse_ms", &RtuRelayConfig::pulse_ms),
                                       field("monitor_mode", &RtuRelayConfig::monitor_mode),
                                       field("change_flags", &RtuRelayConfig::change_flags),
                                       field("rules", &RtuRelayConfig::rules)};
};

// One analog input; limits in uA for the current inputs, mV for the voltage inputs.
struct RtuAnalogConfig {
    bool enabled = false;
    // The record does not say which kind of channel it belongs to, so a limit has no unit until
    // the channel is known: 4000 is 4 mA on a current input and 4 V on a voltage input.
    std::int64_t upper_limit = 0;
    std::int64_t lower_limit = 0;
    std::int64_t delta_threshold = 0;
    std::int64_t hysteresis = 0;
    // Unlike the change_flags numbers elsewhere, this is a typed enum. A combination without an
    // enumerator, such as High with Delta = 5, still fits its std::uint8_t but needs a cast to be
    // stored.
    RtuAnalogMonitorMode monitor_mode = RtuAnalogMonitorMode::Off;
};

template <>
struct RecordDeclaration<RtuAnalogConfig> {
    static constexpr std::string_view name = "RtuAnalogConfig";
    static constexpr std::tuple fields{field("enabled", &RtuAnalogConfig::enabled),
                                       field("upper_limit", &RtuAnalogConfig::upper_limit),
                                       field("lower_limit", &RtuAnalogConfig::lower_limit),
                                       field("delta_threshold", &RtuAnalogConfig::delta_threshold),
                                       field("hysteresis", &RtuAnalogConfig::hysteresis),
                                       field("monitor_mode", &RtuAnalogConfig::monitor_mode)};
};

// There is no input number in the record, so its place in RtuEventConfig::inputs is what
// identifies it. Reordering that vector would hand the settings to other inputs.
struct RtuInputConfig {
    bool enabled = false;
    RtuDiscreteMonitorMode monitor_mode = RtuDiscreteMonitorMode::Off;
    std::int64_t change_flags = 0;
};

template <>
struct RecordDeclaration<RtuInputConfig> {
    static constexpr std::string_view name = "RtuInputConfig";
    static constexpr std::tuple fields{field("enabled", &RtuInputConfig::enabled),
                                       field("monitor_mode", &RtuInputConfig::monitor_mode),
                                       field("change_flags", &RtuInputConfig::change_flags)};
};

// The rule records of an RTU: four of each, and the heartbeat interval in seconds.
struct RtuEventConfig {
    // The vectors start empty and their type does not enforce a length, so check the size before
    // indexing: relays[3] on a fresh object is out of range. Relay and analog records carry no
    // index either, so position is their identity.
    std::vector<RtuRelayConfig> relays;
    std::vector<RtuAnalogConfig> analogs;
    std::vector<RtuInputConfig> inputs;
    std::int64_t heartbeat_interval = 0;
};

template <>
struct RecordDeclaration<RtuEventConfig> {
    static constexpr std::string_view name = "RtuEventConfig";
    static constexpr std::tuple fields{
        field("relays", &RtuEventConfig::relays), field("analogs", &RtuEventConfig::analogs),
        field("inputs", &RtuEventConfig::inputs), field("heartbeat_interval", &RtuEventConfig::heartbeat_interval)};
};

// The event that runs one script slot.
struct ScriptEventTrigger {
    bool enable = false;
    // Source and flags have the same types as in RtuLinkageRule, but there is no action, since the
    // effect is to run a script. The record holds no slot number, so the pairing of trigger and
    // slot must be kept by whoever owns it.
    RtuEventSourceIndex source_index = RtuEventSourceIndex::Ai1;
    std::int64_t change_flags = 0;
};

template <>
struct RecordDeclaration<ScriptEventTrigger> {
    static constexpr std::string_view name = "ScriptEventTrigger";
    // The names repeat those of RtuLinkageRule, but the pointers belong to this struct, so the two
    // tables cannot share entries.
    static constexpr std::tuple fields{field("enable", &ScriptEventTrigger::enable),
                                       field("source_index", &ScriptEventTrigger::source_index),
                                       field("change_flags", &ScriptEventTrigger::change_flags)};
};

}  // namespace zelvoft::declared
