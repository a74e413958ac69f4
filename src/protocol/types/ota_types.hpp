/*
 * Pairs the plain data types of a firmware upload with constexpr tables that tie each member to
 * the name it is declared under. OtaParam sits by value inside OtaState, while OtaProgress stands
 * alone and repeats part of that state. Both hold their status as a bare integer, so OtaStatus is
 * tied to neither of them by type. Nothing here runs by itself: registered_declarations.cpp picks
 * a generator for each type, and the tables are its input.
 */
#pragma once
// The records of the firmware upgrade as the front end shares them. The package reader's result
// is the reader's own record (ota_v1_package), declared in ota_package_result_declaration.hpp.
#include <cstdint>
#include <string>
#include <vector>

#include "protocol/types/declared.hpp"

namespace zelvoft::declared {

// The stages of an upload; declared as a union of its member names.
enum class OtaStatus : std::uint8_t {
    // The written-out numbers keep a stage's code independent of its position; without them, a
    // stage inserted in the middle would shift all later ones. Idle is 0, so a zero-initialised
    // status reads as Idle.
    Idle = 0,
    Preparing = 1,
    Sending = 2,
    WaitingFlash = 3,
    Success = 4,
    LatestVersion = 5,
    Failed = 6,
};

template <>
struct EnumDeclaration<OtaStatus> {
    static constexpr std::string_view name = "OtaStatus";
    // The array's length is deduced from its elements, so an enumerator left out here still
    // compiles and is simply absent from the table. The text is separate from the enumerator:
    // renaming one does not rename the other.
    static constexpr std::array members{
        EnumMember<OtaStatus>{"Idle", OtaStatus::Idle},
        EnumMember<OtaStatus>{"Preparing", OtaStatus::Preparing},
        EnumMember<OtaStatus>{"Sending", OtaStatus::Sending},
        EnumMember<OtaStatus>{"WaitingFlash", OtaStatus::WaitingFlash},
        EnumMember<OtaStatus>{"Success", OtaStatus::Success},
        EnumMember<OtaStatus>{"LatestVersion", OtaStatus::LatestVersion},
        EnumMember<OtaStatus>{"Failed", OtaStatus::Failed},
    };
};

// What the meta frame of an upload announces: image length without its CRC, CRC, key, erase flag.
struct OtaParam {
    std::int64_t len = 0;
    // 64 bits hold an unsigned 32-bit value without a change of sign: 0xFFFFFFFF stays 4294967295
    // instead of becoming -1.
    std::int64_t crc = 0;
    std::int64_t key = 0;
    bool clear = false;
};

template <>
struct RecordDeclaration<OtaParam> {
    static constexpr std::string_view name = "OtaParam";
    // A tuple rather than an array, because a pointer to an integer member and a pointer to a bool
    // member are different types. A new member of the struct needs its own entry here, or it stays
    // out of the table.
    static constexpr std::tuple fields{field("len", &OtaParam::len), field("crc", &OtaParam::crc),
                                       field("key", &OtaParam::key), field("clear", &OtaParam::clear)};
};

// The state of an upload.
struct OtaState {
    bool isbusy = false;
    bool isrun = false;
    std::int64_t device = 0;
    // Held by value, so OtaParam must be a complete type before this struct.
    OtaParam param;
    std::vector<std::uint8_t> data;
    std::vector<std::uint8_t> cache;
    std::int64_t sector_index = 0;
    std::int64_t pkg_index = 0;
    std::string path;
    // A scoped enum does not convert to an integer by itself, so storing a stage takes a cast;
    // WaitingFlash, for example, becomes 3.
    std::int64_t status = 0;
    std::int64_t progress = 0;
    std::int64_t total_blocks = 0;
    std::string error_message;
};

template <>
struct RecordDeclaration<OtaState> {
    static constexpr std::string_view name = "OtaState";
    static constexpr std::tuple fields{field("isbusy", &OtaState::isbusy),
                                       field("isrun", &OtaState::isrun),
                                       field("device", &OtaState::device),
                                       field("param", &OtaState::param),
                                       field("data", &OtaState::data),
                                       field("cache", &OtaState::cache),
                                       field("sector_index", &OtaState::sector_index),
                                       field("pkg_index", &OtaState::pkg_index),
                                       field("path", &OtaState::path),
                                       field("status", &OtaState::status),
                                       field("progress", &OtaState::progress),
                                       field("total_blocks", &OtaState::total_blocks),
                                       field("error_message", &OtaState::error_message)};
};

// The progress of an upload.
struct OtaProgress {
    std::int64_t status = 0;
    std::int64_t progress = 0;
    // Has no counterpart in OtaState, which counts with sector_index and pkg_index instead; the
    // other four members appear there under the same names and types.
    std::int64_t current_block = 0;
    std::int64_t total_blocks = 0;
    std::string error_message;
};

template <>
struct RecordDeclaration<OtaProgress> {
    static constexpr std::string_view name = "OtaProgress";
    static constexpr std::tuple fields{field("status", &OtaProgress::status), field("progress", &OtaProgress::progress),
                                       field("current_block", &OtaProgress::current_block),
                                       field("total_blocks", &OtaProgress::total_blocks),
                                       field("error_message", &OtaProgress::error_message)};
};

}  // namespace zelvoft::declared
