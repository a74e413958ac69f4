#pragma once
// Which plugin commands ("plugin:<plugin>|<command>") a page may call, and the path and URL
// scopes that come with a call. Application commands never reach this check: the application
// publishes no permissions for them, so they pass from any window.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

// Entries are {"path": <pattern>} for the file system, {"url": <pattern>} for the opener.
struct ScopeSet {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

struct CommandGrant {
    // Glob patterns matched against the calling window's label.
    std::vector<std::string> window_patterns;
    std::optional<std::uint64_t> scope;
};

struct AccessGrants {
    std::map<std::string, std::vector<CommandGrant>, std::less<>> allowed;
    std::map<std::string, std::vector<CommandGrant>, std::less<>> denied;
    std::map<std::uint64_t, ScopeSet> command_scopes;
    std::map<std::string, ScopeSet, std::less<>> global_scopes;
};

// The application's grants: everything belongs to window "main"; no other window has any.
// Built once and never changed, so readers need no lock.
const AccessGrants& application_grants();

struct PluginCommandName {
    std::string plugin;
    std::string command;
};

// Splits "plugin:<plugin>|<command>"; nothing for any other name.
std::optional<PluginCommandName> split_plugin_command(std::string_view full_name);

// The scope entries that apply to one allowed call: the command scopes of its matching grants
// followed by the global scope of its plugin.
struct CallScope {
    std::vector<Json> allow;
    std::vector<Json> deny;
};

// The refusal is the text the page receives: "Command <name> not allowed by ACL".
Result<CallScope> check_access(const AccessGrants& grants, std::string_view full_name, std::string_view window_label);

}  // namespace zelvoft::plugins
