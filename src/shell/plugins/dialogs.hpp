#pragma once
// The dialogs behind the dialog plugin: GTK's when the app has windows, and a scripted
// stand-in in a headless run, whose answers a test presets.
//
// Kinds: "open" and "save" answer a path (text), a list of paths ("open" with multiple) or
// null when cancelled; "ask" and "confirm" answer a boolean; "message" answers null.
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "base/json.hpp"
#include "base/result.hpp"

namespace zelvoft::plugins {

class Dialogs {
public:
    using Done = std::function<void(Result<Json>)>;
    virtual ~Dialogs() = default;
    // Shows the dialog and calls done once with the answer; it does not wait for the user.
    virtual void show(const std::string& kind, const Json& options, Done done) = 0;
};

class ScriptedDialogs final : public Dialogs {
public:
    // script: answers by kind, each a list taken in order, e.g. {"open": ["/tmp/a.json"], "ask": [true]}.
    explicit ScriptedDialogs(const Json& script);

    void show(const std::string& kind, const Json& options, Done done) override;

    // Queues one more answer for the next dialog of that kind.
    void preset(const std::string& kind, Json answer);

private:
    std::mutex mutex_;
    std::map<std::string, std::deque<Json>> answers_;
};

// Must be made on the GTK main loop thread, after gtk_init.
std::unique_ptr<Dialogs> make_gtk_dialogs();

}  // namespace zelvoft::plugins
