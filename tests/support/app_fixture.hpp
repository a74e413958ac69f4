#pragma once
// A whole application without windows or doors: the real dispatcher over a runtime, with
// per-user folders in a temporary home and a recording window host.
#include <chrono>
#include <optional>
#include <string>

#include "shell/app.hpp"
#include "shell/recording_window_host.hpp"
#include "shell/shell.hpp"
#include "support/temp_folder.hpp"

namespace zelvoft::test {

struct Answer {
    bool resolved = false;
    Json value;
};

class AppFixture {
public:
    AppFixture();
    ~AppFixture();

    // Calls a command as window "main" would and waits for its answer.
    Answer invoke(const std::string& command, std::optional<Json> arguments = Json::object(),
                  std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // The same from another window.
    Answer invoke_from(const std::string& window_label, const std::string& command,
                       std::optional<Json> arguments = Json::object(),
                       std::chrono::milliseconds timeout = std::chrono::seconds(60));

    App& app() { return app_; }
    Shell& shell() { return shell_; }
    RecordingWindowHost& windows() { return windows_; }
    const std::filesystem::path& home() const { return home_.path(); }

private:
    TempFolder home_;
    AssetProvider assets_;
    AppContext context_;
    Runtime runtime_;
    EventBus events_;
    AppFolders folders_;
    RecordingWindowHost windows_;
    App app_;
    Shell shell_;
};

}  // namespace zelvoft::test
