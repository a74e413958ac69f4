#pragma once
// Reading a command's arguments by key, in the order the command declares them. The first
// argument that cannot be read ends the call with the rejection text
// "invalid args `<key>` for command `<command>`: <reason>"; the body then does not run.
//
// A type T is readable when ArgValue<T>::read(const Json&) exists; it throws ArgReason with
// the reason text when the value has the wrong form. Records specialise ArgValue next to
// their declaration.
#include <cstdint>
#include <functional>
#include <span>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"

namespace zelvoft {

// Why one value could not be read (the reason part of the rejection).
struct ArgReason : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The whole rejection text of an argument that could not be read.
struct ArgError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

template <class T>
struct ArgValue;

// A JSON value's description as the reasons name it, for example `string "abc"` or `integer `-1``.
std::string describe_json_value(const Json& value);
// "invalid type: <description>, expected <expected>"
[[noreturn]] void throw_invalid_type(const Json& value, std::string_view expected);

template <>
struct ArgValue<std::string> {
    static std::string read(const Json& value);
};
template <>
struct ArgValue<bool> {
    static bool read(const Json& value);
};
template <>
struct ArgValue<std::uint8_t> {
    static std::uint8_t read(const Json& value);
};
template <>
struct ArgValue<std::uint16_t> {
    static std::uint16_t read(const Json& value);
};
template <>
struct ArgValue<std::uint32_t> {
    static std::uint32_t read(const Json& value);
};
template <>
struct ArgValue<std::uint64_t> {
    static std::uint64_t read(const Json& value);
};
template <class T>
struct ArgValue<std::vector<T>> {
    static std::vector<T> read(const Json& value) {
        if (!value.is_array()) throw_invalid_type(value, "a sequence");
        std::vector<T> items;
        items.reserve(value.size());
        for (const auto& item : value) items.push_back(ArgValue<T>::read(item));
        return items;
    }
};
template <class T>
struct ArgValue<std::optional<T>> {
    static std::optional<T> read(const Json& value) {
        if (value.is_null()) return std::nullopt;
        return ArgValue<T>::read(value);
    }
};

// One member of a settings record: its key, whether it must be given, and how its value is read.
struct RecordField {
    std::string_view key;
    bool required;
    std::function<void(const Json&)> read;
};

template <class T>
RecordField required_field(std::string_view key, T& member) {
    return {key, true, [&member](const Json& value) { member = ArgValue<T>::read(value); }};
}

template <class T>
RecordField optional_field(std::string_view key, std::optional<T>& member) {
    return {key, false, [&member](const Json& value) { member = ArgValue<std::optional<T>>::read(value); }};
}

// Object form: keys visited in byte order, undeclared keys skipped, value errors first, then
// the first required member (in declaration order) that was not given. Array form: one
// element per member in declaration order.
void read_record(const Json& value, std::string_view record_name, std::span<const RecordField> fields);

class CommandArgs {
public:
    // arguments: empty when the page sent a raw byte body.
    CommandArgs(std::string command, std::optional<Json> arguments)
        : command_(std::move(command)), arguments_(std::move(arguments)) {}

    template <class T>
    T required(std::string_view key) const {
        const Json& value = lookup(key, true);
        return read_as<T>(key, value);
    }

    template <class T>
    std::optional<T> optional(std::string_view key) const {
        const Json& value = lookup(key, false);
        if (value.is_null()) return std::nullopt;
        return read_as<T>(key, value);
    }

    const std::string& command() const { return command_; }

private:
    // The value under key; null for an absent optional key. Throws ArgError for a raw byte
    // body or an absent required key.
    const Json& lookup(std::string_view key, bool required) const;

    template <class T>
    T read_as(std::string_view key, const Json& value) const {
        try {
            return ArgValue<T>::read(value);
        } catch (const ArgReason& reason) {
            throw ArgError(rejection(key, reason.what()));
        }
    }

    std::string rejection(std::string_view key, std::string_view reason) const;

    std::string command_;
    std::optional<Json> arguments_;
};

}  // namespace zelvoft
