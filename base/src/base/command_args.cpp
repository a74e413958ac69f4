/*
 * Turns JSON arguments into typed values and words the refusal when one does not fit. A
 * CommandArgs getter finds the value through lookup, then hands it to an ArgValue reader;
 * read_record does the same for a struct through its members' readers. Readers know neither key
 * nor command, so they throw ArgReason with the bare reason, which read_as wraps by way of
 * rejection into the ArgError text. Failures inside lookup throw ArgError directly, since no
 * read_as stands around them.
 */
#include "base/command_args.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelvoft {
namespace {

// Two kinds of refusal: a value that is no integer, 5.0 included, is an invalid type, while an
// integer out of range is an invalid value. For u8, 255 passes and 256 gives "invalid value:
// integer `256`, expected u8".
template <class Unsigned>
Unsigned read_unsigned(const Json& value, std::string_view type_name) {
    if (!value.is_number_integer()) throw_invalid_type(value, type_name);
    // The sign is tested before the conversion to uint64_t, where -1 would wrap to
    // 18446744073709551615 and pass as a u64.
    if (!value.is_number_unsigned() && value.get<std::int64_t>() < 0) {
        throw ArgReason(fmt::format("invalid value: integer `{}`, expected {}", value.get<std::int64_t>(), type_name));
    }
    const auto number = value.get<std::uint64_t>();
    if (number > std::numeric_limits<Unsigned>::max()) {
        throw ArgReason(fmt::format("invalid value: integer `{}`, expected {}", number, type_name));
    }
    return static_cast<Unsigned>(number);
}

}  // namespace

std::string describe_json_value(const Json& value) {
    switch (value.type()) {
        case Json::value_t::null: return "null";
        case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
        case Json::value_t::number_unsigned: return fmt::format("integer `{}`", value.get<std::uint64_t>());
        case Json::value_t::number_integer: return fmt::format("integer `{}`", value.get<std::int64_t>());
        case Json::value_t::number_float: {
            // A whole number keeps its decimal point, so 9600.0 does not read as an integer.
            const double number = value.get<double>();
            const bool whole = std::isfinite(number) && number == std::trunc(number);
            return whole ? fmt::format("floating point `{:.1f}`", number) : fmt::format("floating point `{}`", number);
        }
        case Json::value_t::string: return fmt::format("string {}", value.dump());
        case Json::value_t::array: return "sequence";
        case Json::value_t::object: return "map";
        default: return "a value";
    }
}

void throw_invalid_type(const Json& value, std::string_view expected) {
    throw ArgReason(fmt::format("invalid type: {}, expected {}", describe_json_value(value), expected));
}

std::string ArgValue<std::string>::read(const Json& value) {
    if (!value.is_string()) throw_invalid_type(value, "a string");
    return value.get<std::string>();
}

bool ArgValue<bool>::read(const Json& value) {
    if (!value.is_boolean()) throw_invalid_type(value, "a boolean");
    return value.get<bool>();
}

std::uint8_t ArgValue<std::uint8_t>::read(const Json& value) { return read_unsigned<std::uint8_t>(value, "u8"); }
std::uint16_t ArgValue<std::uint16_t>::read(const Json& value) { return read_unsigned<std::uint16_t>(value, "u16"); }
std::uint32_t ArgValue<std::uint32_t>::read(const Json& value) { return read_unsigned<std::uint32_t>(value, "u32"); }
std::uint64_t ArgValue<std::uint64_t>::read(const Json& value) { return read_unsigned<std::uint64_t>(value, "u64"); }

void read_record(const Json& value, std::string_view record_name, std::span<const RecordField> fields) {
    if (value.is_object()) {
        std::vector<std::string> keys;
        for (const auto& item : value.items()) keys.push_back(item.key());
        // The JSON type keeps the sender's key order; sorting makes the first error reported
        // independent of it.
        std::sort(keys.begin(), keys.end());
        std::vector<bool> given(fields.size(), false);
        for (const auto& key : keys) {
            for (std::size_t i = 0; i < fields.size(); ++i) {
                if (fields[i].key != key) continue;
                // Writes straight into the bound member, so members read before a later failure
                // keep their new values.
                fields[i].read(value.at(key));
                given[i] = true;
            }
        }
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].required && !given[i]) throw ArgReason(fmt::format("missing field `{}`", fields[i].key));
        }
        return;
    }
    if (value.is_array()) {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            // Optional members need an element here too, if only null: with three fields, two
            // elements are read and then refused as length 2.
            if (i >= value.size()) {
                throw ArgReason(fmt::format("invalid length {}, expected struct {} with {} elements", value.size(),
                                            record_name, fields.size()));
            }
            fields[i].read(value[i]);
        }
        // Checked last, so a bad element is reported ahead of a surplus one.
        if (value.size() > fields.size()) {
            throw ArgReason(fmt::format("invalid length {}, expected fewer elements in array", value.size()));
        }
        return;
    }
    throw_invalid_type(value, fmt::format("struct {}", record_name));
}

const Json& CommandArgs::lookup(std::string_view key, bool required) const {
    // One shared null outlives the call, so a reference to it can be returned; optional() gives
    // nullopt for it just as for a null the page sent.
    static const Json absent;
    if (!arguments_) {
        throw ArgError(rejection(
            key, fmt::format("command {} expected a value for key {} but the IPC call used a bytes payload", command_, key)));
    }
    // Arguments of another form, such as an array, count as lacking the key.
    if (arguments_->is_object()) {
        const auto found = arguments_->find(std::string(key));
        if (found != arguments_->end()) return *found;
    }
    if (required) throw ArgError(rejection(key, fmt::format("command {} missing required key {}", command_, key)));
    return absent;
}

std::string CommandArgs::rejection(std::string_view key, std::string_view reason) const {
    return fmt::format("invalid args `{}` for command `{}`: {}", key, command_, reason);
}

}  // namespace zelvoft
