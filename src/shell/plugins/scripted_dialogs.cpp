/*
 * Answers dialogs from queues of prepared answers, one queue per dialog kind, instead of asking a
 * user. The constructor and preset append answers; show takes the oldest one for its kind and
 * falls back to the dismissed answer when none is left.
 */
#include "shell/plugins/dialogs.hpp"

namespace zelvoft::plugins {
namespace {

// What a user who closes the dialog without choosing would answer.
Json dismissed_answer(const std::string& kind) {
    if (kind == "ask" || kind == "confirm") return false;
    return nullptr;
}

}  // namespace

ScriptedDialogs::ScriptedDialogs(const Json& script) {
    if (!script.is_object()) return;
    for (const auto& [kind, answers] : script.items()) {
        if (!answers.is_array()) continue;
        for (const auto& answer : answers) answers_[kind].push_back(answer);
    }
}

void ScriptedDialogs::preset(const std::string& kind, Json answer) {
    std::lock_guard lock(mutex_);
    answers_[kind].push_back(std::move(answer));
}

void ScriptedDialogs::show(const std::string& kind, const Json&, Done done) {
    Json answer = dismissed_answer(kind);
    {
        std::lock_guard lock(mutex_);
        if (auto& queued = answers_[kind]; !queued.empty()) {
            answer = std::move(queued.front());
            queued.pop_front();
        }
    }
    // Runs after the lock is released, so a callback that calls preset or show again does not
    // deadlock on mutex_.
    done(std::move(answer));
}

}  // namespace zelvoft::plugins
