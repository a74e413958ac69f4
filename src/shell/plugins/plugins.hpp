#pragma once
// The shell's plugins: the access check of every "plugin:<plugin>|<command>" call, and the
// plugins behind it. install_plugins hands the shell its plugin handler.
//
// Environment of a run (read by plugin_options_from_environment):
// - ZELVOFT_DIALOG_SCRIPT: a JSON file of answers for the dialogs of a headless run, by
//   dialog kind, e.g. {"open": ["/home/me/a.json"], "save": [null], "ask": [true]};
// - ZELVOFT_UPDATE_ENDPOINT, ZELVOFT_UPDATE_PUBKEY: replace the updater's manifest address
//   and public key of the application context (for test servers);
// - ZELVOFT_UPDATE_CA_FILE: one more trusted CA certificate file for the update server.
#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"
#include "shell/plugins/clipboard.hpp"
#include "shell/plugins/dialogs.hpp"
#include "shell/plugins/path_scope.hpp"
#include "shell/plugins/updater.hpp"
#include "shell/shell.hpp"

namespace zelvoft::plugins {

struct UpdaterOverrides {
    std::optional<std::string> endpoint;
    std::optional<std::string> pubkey;
    std::optional<std::filesystem::path> extra_ca_file;
};

struct PluginOptions {
    // Without windows: scripted dialogs and a clipboard that only remembers.
    bool headless = true;
    Json dialog_script = Json::object();
    UpdaterOverrides updater;
    // Replaces the running process with a fresh start of the same program; tests put a
    // stand-in here.
    std::function<void()> restart;
};

PluginOptions plugin_options_from_environment(bool headless);

class PluginHost {
public:
    // With windows, must be made on the GTK main loop thread.
    PluginHost(App& app, PluginOptions options);

    // Checks the call against the grants and hands it to its plugin.
    void handle(App& app, Invocation& invocation);

    const FolderVariables& folder_variables() const { return folder_variables_; }
    PickedPaths& picked_paths() { return picked_paths_; }
    Dialogs& dialogs() { return *dialogs_; }
    Clipboard& clipboard() { return *clipboard_; }
    Updater& updater() { return *updater_; }
    void restart() { restart_(); }
    std::uint64_t next_listener_id() { return next_listener_id_++; }

    // The stand-ins of a headless run, for tests; null with windows.
    ScriptedDialogs* scripted_dialogs() { return scripted_dialogs_; }
    RememberingClipboard* remembering_clipboard() { return remembering_clipboard_; }

private:
    FolderVariables folder_variables_;
    PickedPaths picked_paths_;
    std::unique_ptr<Dialogs> dialogs_;
    std::unique_ptr<Clipboard> clipboard_;
    ScriptedDialogs* scripted_dialogs_ = nullptr;
    RememberingClipboard* remembering_clipboard_ = nullptr;
    std::unique_ptr<Updater> updater_;
    std::function<void()> restart_;
    std::atomic<std::uint64_t> next_listener_id_{1};
};

// The host lives as long as the shell's handler; the returned pointer shares it.
std::shared_ptr<PluginHost> install_plugins(Shell& shell, PluginOptions options);

// Re-executes this program with the arguments it was started with; returns only on failure.
void restart_process();

}  // namespace zelvoft::plugins
