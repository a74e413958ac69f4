#pragma once
// Opens a file, folder or address with the desktop's default handler. The target is passed as
// one element of an argument vector, never through a shell, so no text in it is interpreted.
#include <string>

#include "base/result.hpp"

namespace zelvoft {

// Waits until the launcher has accepted the request (it exits once the handler is started);
// a launcher that cannot start or that reports failure gives its reason.
Result<void> open_with_default_handler(const std::string& target);

}  // namespace zelvoft
