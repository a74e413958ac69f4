/*
 * Reads the arguments of a plugin call and words the failures. The typed readers all go through
 * arg, which treats an absent member and null alike: the required ones turn that into a failure,
 * the optional ones into an empty value or the fallback. A value of the wrong kind fails in both.
 * The readers only return the failure; the command has to reject the call with it.
 */
#include "shell/plugins/plugin_call.hpp"

#include <fmt/format.h>

namespace zelvoft::plugins {

void PluginCall::reject_unsupported() const {
    reject(fmt::format("plugin:{}|{} is not supported by this shell", plugin, command));
}

const Json* PluginCall::arg(std::string_view key) const {
    if (!args.is_object()) return nullptr;
    const auto found = args.find(key);
    if (found == args.end() || found->is_null()) return nullptr;
    // Points into args, so it is valid only while this call lives and args stays unchanged.
    return &*found;
}

Failure PluginCall::invalid_arg(std::string_view key, std::string_view reason) const {
    return fail(fmt::format("invalid args `{}` for command `{}`: {}", key, command, reason));
}

Result<std::string> PluginCall::string_arg(std::string_view key) const {
    const auto* value = arg(key);
    if (!value) return invalid_arg(key, fmt::format("command {} missing required key {}", command, key));
    if (!value->is_string()) return invalid_arg(key, "expected a string");
    return value->get<std::string>();
}

Result<bool> PluginCall::bool_arg(std::string_view key) const {
    const auto* value = arg(key);
    if (!value) return invalid_arg(key, fmt::format("command {} missing required key {}", command, key));
    if (!value->is_boolean()) return invalid_arg(key, "expected a boolean");
    return value->get<bool>();
}

Result<std::optional<std::string>> PluginCall::optional_string_arg(std::string_view key) const {
    const auto* value = arg(key);
    // The Result tells of failure and the optional inside it of absence, so a caller has to test
    // both, in that order.
    if (!value) return std::optional<std::string>();
    if (!value->is_string()) return invalid_arg(key, "expected a string");
    return std::optional<std::string>(value->get<std::string>());
}

Result<bool> PluginCall::optional_bool_arg(std::string_view key, bool fallback) const {
    const auto* value = arg(key);
    if (!value) return fallback;
    if (!value->is_boolean()) return invalid_arg(key, "expected a boolean");
    return value->get<bool>();
}

}  // namespace zelvoft::plugins
