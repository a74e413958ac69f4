#pragma once
// One command call of a page, as either door hands it to the shell: the name, the arguments,
// the window it came from, and the one answer it is owed.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/json.hpp"

namespace zelvoft {

// Answers the calling page exactly once; later calls are ignored.
class Responder {
public:
    using Sink = std::function<void(bool resolved, Json value)>;

    explicit Responder(Sink sink) : state_(std::make_shared<State>(State{std::move(sink), false})) {}

    void resolve(Json value) const { answer(true, std::move(value)); }
    void reject(const std::string& text) const { answer(false, Json(text)); }
    bool answered() const { return state_->answered; }

private:
    struct State {
        Sink sink;
        bool answered;
    };
    void answer(bool resolved, Json value) const {
        if (state_->answered) return;
        state_->answered = true;
        state_->sink(resolved, std::move(value));
    }
    std::shared_ptr<State> state_;
};

struct Invocation {
    std::string command;
    // The argument object; empty when the page sent a raw byte body instead of JSON.
    std::optional<Json> arguments;
    std::string window_label;
    Responder responder;
};

}  // namespace zelvoft
