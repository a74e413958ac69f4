#pragma once
// The commands of each installed plugin; each answers the call exactly once.
#include "shell/plugins/plugin_call.hpp"

namespace zelvoft::plugins {

void run_app_command(PluginCall& call);
void run_clipboard_command(PluginCall& call);
void run_dialog_command(PluginCall& call);
void run_event_command(PluginCall& call);
void run_fs_command(PluginCall& call);
void run_log_command(PluginCall& call);
void run_opener_command(PluginCall& call);
void run_os_command(PluginCall& call);
void run_path_command(PluginCall& call);
void run_process_command(PluginCall& call);
void run_resources_command(PluginCall& call);
void run_updater_command(PluginCall& call);
void run_window_command(PluginCall& call);
// Installed plugins and built-in ones whose commands no page of this application calls.
void run_unused_plugin_command(PluginCall& call);

}  // namespace zelvoft::plugins
