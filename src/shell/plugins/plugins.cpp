/*
 * Checks each plugin call against the grants, finds the plugin by name and runs its command, and
 * sets up the host that the plugins share. Options read from the environment go into the
 * PluginHost constructor, which merges the updater's overrides with the application's
 * configuration and picks real or scripted dialogs and clipboard. install_plugins then ties the
 * host to the shell's handler, through which calls reach handle. restart_process is the restart
 * used when the options bring none.
 */
#include "shell/plugins/plugins.hpp"

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <vector>

#include "base/json_input.hpp"
#include "base/log/log.hpp"
#include "shell/plugins/access_grants.hpp"
#include "shell/plugins/plugin_commands.hpp"

namespace zelvoft::plugins {
namespace {

using PluginCommands = void (*)(PluginCall&);

// The plugins the shell installs. "haptics" is granted but not installed: its calls fail with
// "plugin haptics not found", which the pages take as the absence of haptic feedback.
const std::map<std::string, PluginCommands, std::less<>>& installed_plugins() {
    // Built at the first call and kept for the rest of the run, so the iterator that handle takes
    // from it stays valid.
    static const std::map<std::string, PluginCommands, std::less<>> plugins{
        {"app", run_app_command},
        {"clipboard-manager", run_clipboard_command},
        {"dialog", run_dialog_command},
        {"event", run_event_command},
        {"fs", run_fs_command},
        {"image", run_unused_plugin_command},
        {"log", run_log_command},
        {"menu", run_unused_plugin_command},
        {"notification", run_unused_plugin_command},
        {"opener", run_opener_command},
        {"os", run_os_command},
        {"path", run_path_command},
        {"process", run_process_command},
        {"resources", run_resources_command},
        {"shell", run_unused_plugin_command},
        {"tray", run_unused_plugin_command},
        {"updater", run_updater_command},
        {"webview", run_unused_plugin_command},
        {"window", run_window_command},
    };
    return plugins;
}

std::optional<std::string> environment(const char* name) {
    const char* value = std::getenv(name);
    // A variable set to an empty text counts as unset, so it cannot blank out a configured value.
    if (!value || !*value) return std::nullopt;
    return std::string(value);
}

Json read_dialog_script(const std::string& file) {
    std::ifstream stream(file, std::ios::binary);
    const std::string text((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    auto script = parse_json_input(text);
    // The stream iterators leave the stream's own state alone, so `!stream` tells here that the
    // file could not be opened.
    if (!stream || !script || !script.value().is_object()) {
        log::target("app_lib::plugins")
            ->warn("The dialog script {} is not a JSON object; the dialogs answer as cancelled", file);
        return Json::object();
    }
    return std::move(script.value());
}

UpdaterSettings updater_settings(const App& app, const UpdaterOverrides& overrides) {
    const auto& config = app.context().plugin_config;
    const Json updater = config.contains("updater") ? config["updater"] : Json::object();
    UpdaterSettings settings;
    // Only the first endpoint of the list is used; without a text there, the setting keeps its
    // default.
    if (const auto endpoints = updater.find("endpoints");
        endpoints != updater.end() && endpoints->is_array() && !endpoints->empty() && endpoints->front().is_string()) {
        settings.endpoint = endpoints->front().get<std::string>();
    }
    settings.pubkey = updater.value("pubkey", std::string());
    if (overrides.endpoint || overrides.pubkey || overrides.extra_ca_file) {
        log::target("app_lib::plugins")
            ->warn("The updater's endpoint, public key or trusted certificates are replaced from the environment");
    }
    // Applied after the configuration so that the environment wins; an override that is not set
    // leaves the configured value in place.
    if (overrides.endpoint) settings.endpoint = *overrides.endpoint;
    if (overrides.pubkey) settings.pubkey = *overrides.pubkey;
    settings.manifest_fetch.extra_ca_file = overrides.extra_ca_file;
    settings.package_fetch.extra_ca_file = overrides.extra_ca_file;
    // 512 * 1024 * 1024 is 536,870,912 bytes. Only the package's limit is set; the manifest fetch
    // keeps its default.
    settings.package_fetch.body_limit = 512 * 1024 * 1024;
    settings.current_version = app.context().package.version;
    settings.target = updater_target();
    // An unknown data folder leaves update_folder at its default instead of stopping the start.
    if (const auto data = app_local_data_dir(app.folders())) settings.update_folder = data.value() / "updates";
    return settings;
}

}  // namespace

PluginOptions plugin_options_from_environment(bool headless) {
    PluginOptions options;
    options.headless = headless;
    if (const auto script = environment("ZELVOFT_DIALOG_SCRIPT")) options.dialog_script = read_dialog_script(*script);
    options.updater.endpoint = environment("ZELVOFT_UPDATE_ENDPOINT");
    options.updater.pubkey = environment("ZELVOFT_UPDATE_PUBKEY");
    if (const auto ca_file = environment("ZELVOFT_UPDATE_CA_FILE")) options.updater.extra_ca_file = *ca_file;
    // restart stays empty here, which makes the PluginHost constructor fall back to
    // restart_process.
    return options;
}

PluginHost::PluginHost(App& app, PluginOptions options)
    : folder_variables_(app.folders()),
      updater_(std::make_unique<Updater>(updater_settings(app, options.updater))),
      restart_(options.restart ? std::move(options.restart) : restart_process) {
    if (options.headless) {
        auto dialogs = std::make_unique<ScriptedDialogs>(options.dialog_script);
        // The plain pointer is taken before the move empties `dialogs`. It does not own the object
        // and is valid as long as dialogs_ holds it; the clipboard below follows the same pattern.
        scripted_dialogs_ = dialogs.get();
        dialogs_ = std::move(dialogs);
        auto clipboard = std::make_unique<RememberingClipboard>();
        remembering_clipboard_ = clipboard.get();
        clipboard_ = std::move(clipboard);
    } else {
        dialogs_ = make_gtk_dialogs();
        clipboard_ = make_gtk_clipboard();
    }
}

void PluginHost::handle(App& app, Invocation& invocation) {
    // The grants come before the lookup, so a command without a grant gets the check's answer
    // whether or not its plugin is installed.
    auto scope = check_access(application_grants(), invocation.command, invocation.window_label);
    if (!scope) return invocation.responder.reject(scope.error());
    // The value is taken without a test, so whatever check_access lets through has to split into
    // plugin and command.
    auto name = split_plugin_command(invocation.command).value();
    const auto plugin = installed_plugins().find(name.plugin);
    if (plugin == installed_plugins().end()) {
        return invocation.responder.reject(fmt::format("plugin {} not found", name.plugin));
    }
    // Missing arguments are refused here, while a JSON null goes on and becomes an empty object in
    // the call below.
    if (!invocation.arguments) {
        return invocation.responder.reject(fmt::format("{} takes a JSON argument object", invocation.command));
    }
    // The call lives on this stack frame and refers to the caller's invocation. A command that
    // goes on working after it returns has to copy what it needs, as open_url does with the
    // responder.
    PluginCall call{app,
                    *this,
                    invocation,
                    std::move(name.plugin),
                    std::move(name.command),
                    invocation.arguments->is_null() ? Json::object() : *invocation.arguments,
                    std::move(scope.value())};
    try {
        // The catch rejects the call, so a command must not throw once it has answered, or the
        // call would be answered twice. Exceptions from work that a command has spawned do not
        // arrive here.
        plugin->second(call);
    } catch (const std::exception& error) {
        // A value of an unexpected JSON kind deep inside the arguments.
        call.reject(fmt::format("invalid args for command `{}`: {}", call.command, error.what()));
    }
}

std::shared_ptr<PluginHost> install_plugins(Shell& shell, PluginOptions options) {
    auto host = std::make_shared<PluginHost>(shell.app(), std::move(options));
    shell.set_plugin_handler([host](App& app, Invocation& invocation) { host->handle(app, invocation); });
    return host;
}

void restart_process() {
    std::ifstream stream("/proc/self/cmdline", std::ios::binary);
    // The system lists the arguments with a NUL after each, so `app\0--x\0` splits into `app` and
    // `--x`, and arguments containing spaces stay whole.
    const std::string cmdline((std::istreambuf_iterator<char>(stream)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::istringstream parts(cmdline);
    for (std::string argument; std::getline(parts, argument, '\0');) arguments.push_back(argument);
    if (arguments.empty()) return;
    std::vector<char*> argv;
    // argv points into the strings of `arguments`, which must therefore stay unchanged until
    // execv; the null pointer added after the loop marks the end of the list.
    for (auto& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);

    // The new program starts clean: no inherited descriptors (the door's socket, the log
    // file) and no signals blocked by this thread.
    ::close_range(3, ~0U, CLOSE_RANGE_CLOEXEC);
    // A thread's signal mask survives execv, so it has to be emptied before the call.
    sigset_t none;
    sigemptyset(&none);
    pthread_sigmask(SIG_SETMASK, &none, nullptr);
    ::execv("/proc/self/exe", argv.data());
}

}  // namespace zelvoft::plugins
