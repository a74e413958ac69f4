#pragma once
// The records that travel between the protocol engine, the instruction handlers and the device
// managers of the front end. PendingCommand is declared as an interface: a queue entry has no
// defaults.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "protocol/protocol/types/command.hpp"
#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// One instruction of a request or of a reply; is_set is true for a write.
struct CommandData {
    Command instr = Command::AnyOrder;
    bool is_set = false;
    std::vector<std::uint8_t> data;
    std::optional<std::string> description;
};

struct ErrorInfo {
    std::uint32_t command = 0;
    std::uint32_t error_code = 0;
};

struct DeviceState {
    bool is_run = false;
    bool is_busy = false;
    std::uint32_t progress = 0;
    std::vector<ErrorInfo> error;
};

// One frame in the engine's queue and the instructions whose replies answer it.
struct PendingCommand {
    std::vector<std::uint8_t> buff;
    std::vector<Command> sent_command;
    std::vector<std::string> description;
    std::uint32_t timeout_ms = 0;
    std::uint32_t max_retries = 0;
    std::uint32_t current_retry = 0;
};

template <>
struct RecordDeclaration<CommandData> {
    static constexpr std::string_view name = "CommandData";
    static constexpr std::tuple fields{field("instr", &CommandData::instr), field("is_set", &CommandData::is_set),
                                       field("data", &CommandData::data),
                                       field("description", &CommandData::description)};
};

template <>
struct RecordDeclaration<ErrorInfo> {
    static constexpr std::string_view name = "ErrorInfo";
    static constexpr std::tuple fields{field("command", &ErrorInfo::command),
                                       field("error_code", &ErrorInfo::error_code)};
};

template <>
struct RecordDeclaration<DeviceState> {
    static constexpr std::string_view name = "DeviceState";
    static constexpr std::tuple fields{field("is_run", &DeviceState::is_run), field("is_busy", &DeviceState::is_busy),
                                       field("progress", &DeviceState::progress), field("error", &DeviceState::error)};
};

template <>
struct RecordDeclaration<PendingCommand> {
    static constexpr std::string_view name = "PendingCommand";
    static constexpr std::tuple fields{field("buff", &PendingCommand::buff),
                                       field("sent_command", &PendingCommand::sent_command),
                                       field("description", &PendingCommand::description),
                                       field("timeout_ms", &PendingCommand::timeout_ms),
                                       field("max_retries", &PendingCommand::max_retries),
                                       field("current_retry", &PendingCommand::current_retry)};
};

}  // namespace zelvoft::declared
