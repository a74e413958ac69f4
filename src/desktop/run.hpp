#pragma once
// The program's start: the log file, the application context (built on a thread of its own),
// the shell with its doors and windows, and then the event loop until the application ends.
namespace zelvoft {

// Returns the process's exit code.
int run(int argc, char** argv);

}  // namespace zelvoft
