/*
 * Models a task program as plain data. RtuIrProgram owns the variables, the blobs and the chains;
 * a chain has one trigger and an ordered list of operations, and operations take their operands as
 * RtuIrValueRef. The parts refer to each other by numeric id, not by pointer, so a program can be
 * copied or its vectors reordered without breaking a reference, while changing an id means
 * updating the fields that mention it. The RecordDeclaration tables expose the same members by
 * name to generic code.
 */
#pragma once
// The records of an RTU task program: chains of a trigger and operations over value references.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"
#include "protocol/types/rtu_ir_enums.hpp"

namespace zelvoft::declared {

// An operand: the trigger's value, a variable (by id) or a constant (a text constant by blob id).
struct RtuIrValueRef {
    // The kind selects which of the fields below counts; the rest keep their defaults, since this
    // is a plain struct and not a union. A fresh reference is already valid in form and means the
    // trigger's value.
    RtuIrValueRefKind kind = RtuIrValueRefKind::trigger_value;
    // A trigger value or a variable does not reveal its type through kind, so it is stated here.
    // It does not follow kind by itself: after setting kind to const_text, this still says number
    // until it is set too.
    RtuIrValueType value_type = RtuIrValueType::number;
    // Number constants are integers, so a value such as 2.5 cannot be held without scaling.
    std::int64_t number_value = 0;
    bool bool_value = false;
    std::int64_t blob_id = 0;
    // The default 0 equals the default id of a RtuIrVarDef, so an unset reference cannot be told
    // from a reference to a variable whose id is 0.
    std::int64_t var_id = 0;
};

template <>
struct RecordDeclaration<RtuIrValueRef> {
    static constexpr std::string_view name = "RtuIrValueRef";
    static constexpr std::tuple fields{field("kind", &RtuIrValueRef::kind),
                                       field("value_type", &RtuIrValueRef::value_type),
                                       field("number_value", &RtuIrValueRef::number_value),
                                       field("bool_value", &RtuIrValueRef::bool_value),
                                       field("blob_id", &RtuIrValueRef::blob_id),
                                       field("var_id", &RtuIrValueRef::var_id)};
};

// A typed variable.
struct RtuIrVarDef {
    // References go by this id and not by the name or the position in RtuIrProgram::vars, so a
    // rename leaves operations untouched. The struct does not enforce uniqueness.
    std::int64_t id = 0;
    std::string name;
    RtuIrValueType value_type = RtuIrValueType::number;
};

template <>
struct RecordDeclaration<RtuIrVarDef> {
    static constexpr std::string_view name = "RtuIrVarDef";
    static constexpr std::tuple fields{field("id", &RtuIrVarDef::id), field("name", &RtuIrVarDef::name),
                                       field("value_type", &RtuIrVarDef::value_type)};
};

// A piece of data referred to by its id.
struct RtuIrBlob {
    std::int64_t id = 0;
    // The format belongs to the blob itself and is typed, so it starts as ascii; the data_format
    // numbers in triggers and operations start as 0, which is no format.
    RtuIrDataFormat data_format = RtuIrDataFormat::ascii;
    std::string data;
};

template <>
struct RecordDeclaration<RtuIrBlob> {
    static constexpr std::string_view name = "RtuIrBlob";
    static constexpr std::tuple fields{field("id", &RtuIrBlob::id), field("data_format", &RtuIrBlob::data_format),
                                       field("data", &RtuIrBlob::data)};
};

// What starts a chain. The number fields hold codes of the enums their names point to, times in ms and
// blob ids.
struct RtuIrTrigger {
    // One flat struct serves the six trigger kinds, so most fields concern just some of them and
    // kind tells which to read. A fresh trigger is a timer, but its period_ms is 0 until it is
    // set.
    RtuIrTriggerKind kind = RtuIrTriggerKind::timer;
    // A RtuIrTriggerSourceKind code stored as an integer, so that 0 can stand for no source; for
    // example 3 is di. Check the range before casting to the enum.
    std::int64_t source_kind = 0;
    std::int64_t source_index = 0;
    std::int64_t key_kind = 0;
    // Holds a RtuIrCompareOp code, while edge below holds a RtuIrTriggerEdge code. Both count from
    // 1 and the compiler sees two plain integers, so a mix-up goes unnoticed: 3 is lt here and
    // change there.
    std::int64_t compare = 0;
    std::int64_t edge = 0;
    std::int64_t threshold1 = 0;
    // The second bound for a range comparison: compare 7 (between) with thresholds 10 and 20
    // describes the span from 10 to 20. A single-bound operator such as gt has no use for it.
    std::int64_t threshold2 = 0;
    std::int64_t hysteresis = 0;
    std::int64_t debounce_ms = 0;
    std::int64_t hold_ms = 0;
    std::int64_t period_ms = 0;
    std::int64_t start_delay_ms = 0;
    bool run_on_boot = false;
    std::int64_t jitter_ms = 0;
    // A RtuIrMatchMode code, not a RtuIrCompareOp code: prefix is 4 here, but 11 in compare.
    std::int64_t match_mode = 0;
    std::int64_t data_format = 0;
    // The pattern is not stored in the trigger; this is the id of an entry in RtuIrProgram::blobs,
    // so the trigger cannot be interpreted without its program.
    std::int64_t pattern_blob_id = 0;
    std::int64_t frame_gap_ms = 0;
    std::int64_t min_bytes = 0;
    bool clear_buffer_after_match = false;
    std::int64_t fport_filter = 0;
};

template <>
struct RecordDeclaration<RtuIrTrigger> {
    static constexpr std::string_view name = "RtuIrTrigger";
    // The entries hold member pointers, so the integer fields are presented as integers. Generic
    // code that walks this table does not learn that source_kind or edge has an enum behind it.
    static constexpr std::tuple fields{field("kind", &RtuIrTrigger::kind),
                                       field("source_kind", &RtuIrTrigger::source_kind),
                                       field("source_index", &RtuIrTrigger::source_index),
                                       field("key_kind", &RtuIrTrigger::key_kind),
                                       field("compare", &RtuIrTrigger::compare),
                                       field("edge", &RtuIrTrigger::edge),
                                       field("threshold1", &RtuIrTrigger::threshold1),
                                       field("threshold2", &RtuIrTrigger::threshold2),
                                       field("hysteresis", &RtuIrTrigger::hysteresis),
                                       field("debounce_ms", &RtuIrTrigger::debounce_ms),
                                       field("hold_ms", &RtuIrTrigger::hold_ms),
                                       field("period_ms", &RtuIrTrigger::period_ms),
                                       field("start_delay_ms", &RtuIrTrigger::start_delay_ms),
                                       field("run_on_boot", &RtuIrTrigger::run_on_boot),
                                       field("jitter_ms", &RtuIrTrigger::jitter_ms),
                                       field("match_mode", &RtuIrTrigger::match_mode),
                                       field("data_format", &RtuIrTrigger::data_format),
                                       field("pattern_blob_id", &RtuIrTrigger::pattern_blob_id),
                                       field("frame_gap_ms", &RtuIrTrigger::frame_gap_ms),
                                       field("min_bytes", &RtuIrTrigger::min_bytes),
                                       field("clear_buffer_after_match", &RtuIrTrigger::clear_buffer_after_match),
                                       field("fport_filter", &RtuIrTrigger::fport_filter)};
};

// One operation of a chain. The number fields hold codes of the enums their names point to, times in
// ms and blob or variable ids.
struct RtuIrOp {
    // As with triggers, one struct covers the operation kinds and kind tells which fields matter.
    // A fresh operation is an if_condition with compare 0, which names no operator, so it is
    // incomplete until both are set.
    RtuIrOpKind kind = RtuIrOpKind::if_condition;
    std::int64_t compare = 0;
    RtuIrValueRef left;
    RtuIrValueRef right;
    // The upper end of a range has an operand of its own, so it may be a variable just like the
    // first: compare 7 with right 10 and right2 20 describes the span from 10 to 20.
    RtuIrValueRef right2;
    std::int64_t relay_index = 0;
    // A RtuIrRelayAction code, not a RtuRelayAction code; for a pulse, 4, the length is in
    // pulse_ms.
    std::int64_t relay_action = 0;
    std::int64_t pulse_ms = 0;
    std::int64_t exec_mode = 0;
    std::int64_t payload_mode = 0;
    std::int64_t port = 0;
    std::int64_t data_format = 0;
    std::int64_t payload_blob_id = 0;
    // Fixed and template payloads have separate id fields, and payload_mode tells the two apart: 1
    // is fixed, 2 is template. Both ids refer to RtuIrProgram::blobs.
    std::int64_t template_blob_id = 0;
    std::int64_t fport = 0;
    bool confirmed = false;
    std::int64_t script_slot = 0;
    std::int64_t script_result_slot = 0;
    std::int64_t script_result_mode = 0;
    std::int64_t script_extract_blob_id = 0;
    std::int64_t script_failure_blob_id = 0;
    std::int64_t script_max_recv_bytes = 0;
    std::int64_t timeout_ms = 0;
    std::int64_t delay_ms = 0;
    std::int64_t delay_mode = 0;
    std::int64_t log_level = 0;
    std::int64_t message_blob_id = 0;
    bool newline = false;
    // The variable a set_var operation writes. It is separate from the var_id inside source, which
    // names a variable to read, so one operation can mention two variables.
    std::int64_t var_id = 0;
    std::int64_t set_var_op = 0;
    RtuIrValueRef source;
};

template <>
struct RecordDeclaration<RtuIrOp> {
    static constexpr std::string_view name = "RtuIrOp";
    // The four operand entries lead to RtuIrValueRef, so a walk over these fields has to descend
    // into that record's own table.
    static constexpr std::tuple fields{field("kind", &RtuIrOp::kind),
                                       field("compare", &RtuIrOp::compare),
                                       field("left", &RtuIrOp::left),
                                       field("right", &RtuIrOp::right),
                                       field("right2", &RtuIrOp::right2),
                                       field("relay_index", &RtuIrOp::relay_index),
                                       field("relay_action", &RtuIrOp::relay_action),
                                       field("pulse_ms", &RtuIrOp::pulse_ms),
                                       field("exec_mode", &RtuIrOp::exec_mode),
                                       field("payload_mode", &RtuIrOp::payload_mode),
                                       field("port", &RtuIrOp::port),
                                       field("data_format", &RtuIrOp::data_format),
                                       field("payload_blob_id", &RtuIrOp::payload_blob_id),
                                       field("template_blob_id", &RtuIrOp::template_blob_id),
                                       field("fport", &RtuIrOp::fport),
                                       field("confirmed", &RtuIrOp::confirmed),
                                       field("script_slot", &RtuIrOp::script_slot),
                                       field("script_result_slot", &RtuIrOp::script_result_slot),
                                       field("script_result_mode", &RtuIrOp::script_result_mode),
                                       field("script_extract_blob_id", &RtuIrOp::script_extract_blob_id),
                                       field("script_failure_blob_id", &RtuIrOp::script_failure_blob_id),
                                       field("script_max_recv_bytes", &RtuIrOp::script_max_recv_bytes),
                                       field("timeout_ms", &RtuIrOp::timeout_ms),
                                       field("delay_ms", &RtuIrOp::delay_ms),
                                       field("delay_mode", &RtuIrOp::delay_mode),
                                       field("log_level", &RtuIrOp::log_level),
                                       field("message_blob_id", &RtuIrOp::message_blob_id),
                                       field("newline", &RtuIrOp::newline),
                                       field("var_id", &RtuIrOp::var_id),
                                       field("set_var_op", &RtuIrOp::set_var_op),
                                       field("source", &RtuIrOp::source)};
};

// One trigger followed by its operations.
struct RtuIrChain {
    std::int64_t id = 0;
    // Chains start disabled, so one that is added and left as it is stays marked as not to run.
    bool enabled = false;
    std::int64_t max_runs = 0;
    RtuIrTrigger trigger;
    // The list is flat and its order is the sequence. An operation has no child list and no jump
    // target, so how a failed if_condition affects the operations behind it is up to the code that
    // runs the chain.
    std::vector<RtuIrOp> ops;
};

template <>
struct RecordDeclaration<RtuIrChain> {
    static constexpr std::string_view name = "RtuIrChain";
    static constexpr std::tuple fields{field("id", &RtuIrChain::id), field("enabled", &RtuIrChain::enabled),
                                       field("max_runs", &RtuIrChain::max_runs), field("trigger", &RtuIrChain::trigger),
                                       field("ops", &RtuIrChain::ops)};
};

// A task program: variables, data blobs and chains.
struct RtuIrProgram {
    std::int64_t version = 0;
    // The program owns its parts by value. Removing a variable or blob does not touch the
    // operations and triggers that hold its id, so search the chains for the id before deleting an
    // entry.
    std::vector<RtuIrVarDef> vars;
    std::vector<RtuIrBlob> blobs;
    std::vector<RtuIrChain> chains;
};

template <>
struct RecordDeclaration<RtuIrProgram> {
    static constexpr std::string_view name = "RtuIrProgram";
    // The three vectors are the way in to the nested records: from chains a walk reaches the
    // trigger and the operations, and from the operations the value references.
    static constexpr std::tuple fields{field("version", &RtuIrProgram::version), field("vars", &RtuIrProgram::vars),
                                       field("blobs", &RtuIrProgram::blobs), field("chains", &RtuIrProgram::chains)};
};

}  // namespace zelvoft::declared
