#pragma once
// The application's invoke handler: finds the command by its exact name, reads its
// arguments, runs its body inline (synchronous commands) or as a task on the runtime
// (asynchronous ones), and answers the caller exactly once.
#include "shell/app.hpp"
#include "shell/invocation.hpp"

namespace zelvoft {

// False when the name is not one of the application's commands; the invocation is then left
// unanswered for the shell to reject.
bool dispatch_invoke(App& app, Invocation& invocation);

}  // namespace zelvoft
