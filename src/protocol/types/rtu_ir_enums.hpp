/*
 * Supplies the vocabulary for task programs: what can start a chain, how values are compared,
 * which operations exist and how each is varied. Every enum is followed by a table that ties its
 * enumerators to declared strings, so generic code can translate between code, enumerator and
 * text. The program records use some of these types directly and store others as plain integers,
 * where a numeric code has to be read with the right enum in mind. Changing a number here
 * therefore changes the meaning of stored integers without a compile error.
 */
#pragma once
// The enums of RTU task programs. Every enum numbers its members from 1, so a number field whose
// default is 0 holds no member until it is set.
#include <array>
#include <cstdint>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// Value-initialising the enum, as in RtuIrTriggerKind{}, gives 0, which is not a member. A record
// that holds the type directly therefore needs an explicit starting value.
enum class RtuIrTriggerKind : std::uint8_t {
    timer = 1,
    analog = 2,
    state = 3,
    key = 4,
    uart_rx = 5,
    lorawan_rx = 6,
};

template <>
struct EnumDeclaration<RtuIrTriggerKind> {
    static constexpr std::string_view name = "RtuIrTriggerKind";
    static constexpr std::array members{
        EnumMember<RtuIrTriggerKind>{"timer", RtuIrTriggerKind::timer},
        EnumMember<RtuIrTriggerKind>{"analog", RtuIrTriggerKind::analog},
        EnumMember<RtuIrTriggerKind>{"state", RtuIrTriggerKind::state},
        EnumMember<RtuIrTriggerKind>{"key", RtuIrTriggerKind::key},
        EnumMember<RtuIrTriggerKind>{"uart_rx", RtuIrTriggerKind::uart_rx},
        EnumMember<RtuIrTriggerKind>{"lorawan_rx", RtuIrTriggerKind::lorawan_rx},
    };
};

// The kind of source is kept apart from its number, which RtuIrTrigger stores in source_index.
// RtuNodeType and RtuEventSourceIndex fold both into one code, so converting from them means
// splitting the code in two.
enum class RtuIrTriggerSourceKind : std::uint8_t {
    ai = 1,
    av = 2,
    di = 3,
    relay_state = 4,
};

template <>
struct EnumDeclaration<RtuIrTriggerSourceKind> {
    static constexpr std::string_view name = "RtuIrTriggerSourceKind";
    static constexpr std::array members{
        EnumMember<RtuIrTriggerSourceKind>{"ai", RtuIrTriggerSourceKind::ai},
        EnumMember<RtuIrTriggerSourceKind>{"av", RtuIrTriggerSourceKind::av},
        EnumMember<RtuIrTriggerSourceKind>{"di", RtuIrTriggerSourceKind::di},
        EnumMember<RtuIrTriggerSourceKind>{"relay_state", RtuIrTriggerSourceKind::relay_state},
    };
};

enum class RtuIrKeyKind : std::uint8_t {
    short_press = 1,  // declared as "short", a keyword here
    long_press = 2,   // declared as "long"
};

template <>
struct EnumDeclaration<RtuIrKeyKind> {
    static constexpr std::string_view name = "RtuIrKeyKind";
    // These strings differ from the enumerators on purpose of the language rule above, so they
    // must stay "short" and "long"; building the text from the C++ identifier would give names
    // that do not match.
    static constexpr std::array members{
        EnumMember<RtuIrKeyKind>{"short", RtuIrKeyKind::short_press},
        EnumMember<RtuIrKeyKind>{"long", RtuIrKeyKind::long_press},
    };
};

enum class RtuIrTriggerEdge : std::uint8_t {
    // These are codes, not bits, although 1, 2 and 3 look like a pair and its union. Testing with
    // a mask would fail further on: low is 5, and 5 & 1 is 1, which would wrongly read as rising.
    // Compare for equality.
    rising = 1,
    falling = 2,
    change = 3,
    high = 4,
    low = 5,
};

template <>
struct EnumDeclaration<RtuIrTriggerEdge> {
    static constexpr std::string_view name = "RtuIrTriggerEdge";
    static constexpr std::array members{
        EnumMember<RtuIrTriggerEdge>{"rising", RtuIrTriggerEdge::rising},
        EnumMember<RtuIrTriggerEdge>{"falling", RtuIrTriggerEdge::falling},
        EnumMember<RtuIrTriggerEdge>{"change", RtuIrTriggerEdge::change},
        EnumMember<RtuIrTriggerEdge>{"high", RtuIrTriggerEdge::high},
        EnumMember<RtuIrTriggerEdge>{"low", RtuIrTriggerEdge::low},
    };
};

enum class RtuIrCompareOp : std::uint8_t {
    // The order and range operators and the text operators share one numbering, so the code alone
    // does not tell whether the operands have a fitting type.
    gt = 1,
    ge = 2,
    lt = 3,
    le = 4,
    eq = 5,
    ne = 6,
    // A range needs two bounds, which is where a second operand comes in: threshold2 in a trigger
    // and right2 in an operation stand beside the first bound.
    between = 7,
    outside = 8,
    delta = 9,
    contains = 10,
    prefix = 11,
    suffix = 12,
};

template <>
struct EnumDeclaration<RtuIrCompareOp> {
    static constexpr std::string_view name = "RtuIrCompareOp";
    static constexpr std::array members{
        EnumMember<RtuIrCompareOp>{"gt", RtuIrCompareOp::gt},
        EnumMember<RtuIrCompareOp>{"ge", RtuIrCompareOp::ge},
        EnumMember<RtuIrCompareOp>{"lt", RtuIrCompareOp::lt},
        EnumMember<RtuIrCompareOp>{"le", RtuIrCompareOp::le},
        EnumMember<RtuIrCompareOp>{"eq", RtuIrCompareOp::eq},
        EnumMember<RtuIrCompareOp>{"ne", RtuIrCompareOp::ne},
        EnumMember<RtuIrCompareOp>{"between", RtuIrCompareOp::between},
        EnumMember<RtuIrCompareOp>{"outside", RtuIrCompareOp::outside},
        EnumMember<RtuIrCompareOp>{"delta", RtuIrCompareOp::delta},
        EnumMember<RtuIrCompareOp>{"contains", RtuIrCompareOp::contains},
        EnumMember<RtuIrCompareOp>{"prefix", RtuIrCompareOp::prefix},
        EnumMember<RtuIrCompareOp>{"suffix", RtuIrCompareOp::suffix},
    };
};

enum class RtuIrMatchMode : std::uint8_t {
    // The value any is 1, so "match anything" is distinct from 0, a mode not set. Three names also
    // occur in RtuIrCompareOp with other codes: contains is 3 here and 10 there, so a number must
    // not be moved between the two fields.
    any = 1,
    exact = 2,
    contains = 3,
    prefix = 4,
    suffix = 5,
};

template <>
struct EnumDeclaration<RtuIrMatchMode> {
    static constexpr std::string_view name = "RtuIrMatchMode";
    static constexpr std::array members{
        EnumMember<RtuIrMatchMode>{"any", RtuIrMatchMode::any},
        EnumMember<RtuIrMatchMode>{"exact", RtuIrMatchMode::exact},
        EnumMember<RtuIrMatchMode>{"contains", RtuIrMatchMode::contains},
        EnumMember<RtuIrMatchMode>{"prefix", RtuIrMatchMode::prefix},
        EnumMember<RtuIrMatchMode>{"suffix", RtuIrMatchMode::suffix},
    };
};

enum class RtuIrOpKind : std::uint8_t {
    // The numbering is separate from RtuNodeType, where if_condition is 37 and delay is 34. The
    // sending kinds are also merged: one uart_tx here covers what are four node kinds there, with
    // the port held in the operation.
    if_condition = 1,
    relay_ctrl = 2,
    uart_tx = 3,
    lorawan_tx = 4,
    script_collect = 5,
    delay = 6,
    log = 7,
    set_var = 8,
};

template <>
struct EnumDeclaration<RtuIrOpKind> {
    static constexpr std::string_view name = "RtuIrOpKind";
    static constexpr std::array members{
        EnumMember<RtuIrOpKind>{"if_condition", RtuIrOpKind::if_condition},
        EnumMember<RtuIrOpKind>{"relay_ctrl", RtuIrOpKind::relay_ctrl},
        EnumMember<RtuIrOpKind>{"uart_tx", RtuIrOpKind::uart_tx},
        EnumMember<RtuIrOpKind>{"lorawan_tx", RtuIrOpKind::lorawan_tx},
        EnumMember<RtuIrOpKind>{"script_collect", RtuIrOpKind::script_collect},
        EnumMember<RtuIrOpKind>{"delay", RtuIrOpKind::delay},
        EnumMember<RtuIrOpKind>{"log", RtuIrOpKind::log},
        EnumMember<RtuIrOpKind>{"set_var", RtuIrOpKind::set_var},
    };
};

enum class RtuIrRelayAction : std::uint8_t {
    // The codes differ from RtuRelayAction, so a numeric cast changes the action: off is 2 here,
    // but 2 is Toggle there. There is also a single pulse in place of PulseOn, PulseOff and
    // PulseToggle.
    on = 1,
    off = 2,
    toggle = 3,
    pulse = 4,
};

template <>
struct EnumDeclaration<RtuIrRelayAction> {
    static constexpr std::string_view name = "RtuIrRelayAction";
    static constexpr std::array members{
        EnumMember<RtuIrRelayAction>{"on", RtuIrRelayAction::on},
        EnumMember<RtuIrRelayAction>{"off", RtuIrRelayAction::off},
        EnumMember<RtuIrRelayAction>{"toggle", RtuIrRelayAction::toggle},
        EnumMember<RtuIrRelayAction>{"pulse", RtuIrRelayAction::pulse},
    };
};

enum class RtuIrExecMode : std::uint8_t {
    // These two names are capitalised in the table as well, unlike the other enums here, so a
    // case-sensitive lookup needs "Sync" and not "sync".
    Sync = 1,
    Async = 2,
};

template <>
struct EnumDeclaration<RtuIrExecMode> {
    static constexpr std::string_view name = "RtuIrExecMode";
    static constexpr std::array members{
        EnumMember<RtuIrExecMode>{"Sync", RtuIrExecMode::Sync},
        EnumMember<RtuIrExecMode>{"Async", RtuIrExecMode::Async},
    };
};

enum class RtuIrPayloadMode : std::uint8_t {
    fixed = 1,
    template_payload = 2,  // declared as "template", a keyword here
};

template <>
struct EnumDeclaration<RtuIrPayloadMode> {
    static constexpr std::string_view name = "RtuIrPayloadMode";
    // The second string follows the declared spelling, not the enumerator, so a search for
    // "template_payload" in this table finds nothing.
    static constexpr std::array members{
        EnumMember<RtuIrPayloadMode>{"fixed", RtuIrPayloadMode::fixed},
        EnumMember<RtuIrPayloadMode>{"template", RtuIrPayloadMode::template_payload},
    };
};

enum class RtuIrDataFormat : std::uint8_t {
    // The type is used directly in RtuIrBlob, while triggers and operations keep the same codes as
    // integers: 1 is ascii, 2 is hex, and 0 there means that no format has been set.
    ascii = 1,
    hex = 2,
};

template <>
struct EnumDeclaration<RtuIrDataFormat> {
    static constexpr std::string_view name = "RtuIrDataFormat";
    static constexpr std::array members{
        EnumMember<RtuIrDataFormat>{"ascii", RtuIrDataFormat::ascii},
        EnumMember<RtuIrDataFormat>{"hex", RtuIrDataFormat::hex},
    };
};

enum class RtuIrScriptResultMode : std::uint8_t {
    // An operation stores this as the integer script_result_mode, so its initial 0 is neither raw
    // nor segments.
    raw = 1,
    segments = 2,
};

template <>
struct EnumDeclaration<RtuIrScriptResultMode> {
    static constexpr std::string_view name = "RtuIrScriptResultMode";
    static constexpr std::array members{
        EnumMember<RtuIrScriptResultMode>{"raw", RtuIrScriptResultMode::raw},
        EnumMember<RtuIrScriptResultMode>{"segments", RtuIrScriptResultMode::segments},
    };
};

enum class RtuIrDelayMode : std::uint8_t {
    // The two modes share the delay_ms field of an operation; the mode is held beside it as a
    // number.
    sleep = 1,
    sleep_until = 2,
};

template <>
struct EnumDeclaration<RtuIrDelayMode> {
    static constexpr std::string_view name = "RtuIrDelayMode";
    static constexpr std::array members{
        EnumMember<RtuIrDelayMode>{"sleep", RtuIrDelayMode::sleep},
        EnumMember<RtuIrDelayMode>{"sleep_until", RtuIrDelayMode::sleep_until},
    };
};

enum class RtuIrLogLevel : std::uint8_t {
    // The codes rise with severity, so levels can be compared with the built-in operators: warn <
    // error is 2 < 3. A level added in between would need renumbering to keep this order.
    info = 1,
    warn = 2,
    error = 3,
};

template <>
struct EnumDeclaration<RtuIrLogLevel> {
    static constexpr std::string_view name = "RtuIrLogLevel";
    static constexpr std::array members{
        EnumMember<RtuIrLogLevel>{"info", RtuIrLogLevel::info},
        EnumMember<RtuIrLogLevel>{"warn", RtuIrLogLevel::warn},
        EnumMember<RtuIrLogLevel>{"error", RtuIrLogLevel::error},
    };
};

enum class RtuIrSetVarOp : std::uint8_t {
    // Zero is not "set": an operation whose set_var_op was never filled in names no change at all,
    // instead of silently being an assignment.
    set = 1,
    add = 2,
    sub = 3,
};

template <>
struct EnumDeclaration<RtuIrSetVarOp> {
    static constexpr std::string_view name = "RtuIrSetVarOp";
    static constexpr std::array members{
        EnumMember<RtuIrSetVarOp>{"set", RtuIrSetVarOp::set},
        EnumMember<RtuIrSetVarOp>{"add", RtuIrSetVarOp::add},
        EnumMember<RtuIrSetVarOp>{"sub", RtuIrSetVarOp::sub},
    };
};

enum class RtuIrValueType : std::uint8_t {
    // Variables and value references both carry this type, which lets the two be checked against
    // each other before a value is used.
    number = 1,
    boolean = 2,
    text = 3,
};

template <>
struct EnumDeclaration<RtuIrValueType> {
    static constexpr std::string_view name = "RtuIrValueType";
    static constexpr std::array members{
        EnumMember<RtuIrValueType>{"number", RtuIrValueType::number},
        EnumMember<RtuIrValueType>{"boolean", RtuIrValueType::boolean},
        EnumMember<RtuIrValueType>{"text", RtuIrValueType::text},
    };
};

enum class RtuIrValueRefKind : std::uint8_t {
    // The three constant kinds follow the order of RtuIrValueType with an offset of 2: number 1
    // becomes const_number 3, boolean 2 becomes const_boolean 4, and text 3 becomes const_text 5.
    // Inserting a member in one enum alone would break that relation.
    trigger_value = 1,
    variable = 2,
    const_number = 3,
    const_boolean = 4,
    const_text = 5,
};

template <>
struct EnumDeclaration<RtuIrValueRefKind> {
    static constexpr std::string_view name = "RtuIrValueRefKind";
    static constexpr std::array members{
        EnumMember<RtuIrValueRefKind>{"trigger_value", RtuIrValueRefKind::trigger_value},
        EnumMember<RtuIrValueRefKind>{"variable", RtuIrValueRefKind::variable},
        EnumMember<RtuIrValueRefKind>{"const_number", RtuIrValueRefKind::const_number},
        EnumMember<RtuIrValueRefKind>{"const_boolean", RtuIrValueRefKind::const_boolean},
        EnumMember<RtuIrValueRefKind>{"const_text", RtuIrValueRefKind::const_text},
    };
};

}  // namespace zelvoft::declared
