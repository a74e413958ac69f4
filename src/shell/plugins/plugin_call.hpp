#pragma once
// One allowed plugin call as a plugin's command sees it, and the small readers of its
// arguments. Plugins answer through the invocation's responder exactly once.
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "shell/app.hpp"
#include "shell/invocation.hpp"
#include "shell/plugins/access_grants.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

class PluginHost;

struct PluginCall {
    App& app;
    PluginHost& host;
    Invocation& invocation;
    std::string plugin;
    std::string command;
    // The argument object; an empty object when the page sent none.
    Json args;
    CallScope scope;

    void resolve(Json value = nullptr) const { invocation.responder.resolve(std::move(value)); }
    void reject(const std::string& text) const { invocation.responder.reject(text); }
    template <class T>
    void answer(const Result<T>& outcome) const {
        if (!outcome) return reject(outcome.error());
        if constexpr (std::is_void_v<T>) {
            resolve();
        } else {
            resolve(Json(outcome.value()));
        }
    }

    // The answer to a granted command that no page of this application uses.
    void reject_unsupported() const;

    // The member `key`, or nothing when absent or null.
    const Json* arg(std::string_view key) const;
    // Readers that fail with "invalid args `<key>` for command `<command>`: <reason>".
    Result<std::string> string_arg(std::string_view key) const;
    Result<bool> bool_arg(std::string_view key) const;
    // An optional member: nothing when absent or null, a failure when of another kind.
    Result<std::optional<std::string>> optional_string_arg(std::string_view key) const;
    Result<bool> optional_bool_arg(std::string_view key, bool fallback) const;

    Failure invalid_arg(std::string_view key, std::string_view reason) const;
};

}  // namespace zelvoft::plugins
