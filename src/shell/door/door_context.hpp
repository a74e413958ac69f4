#pragma once
// What every task of a running door shares. It outlives them all: the door stops its tasks
// before it lets the context go.
#include "shell/assets/asset_provider.hpp"
#include "shell/door/door_limits.hpp"
#include "shell/door/door_security.hpp"
#include "shell/door/door_tasks.hpp"
#include "shell/shell.hpp"

namespace zelvoft {

struct DoorContext {
    Shell& shell;
    const AssetProvider& assets;
    DoorGuard guard;
    DoorLimits limits;
    DoorTasks tasks;
};

}  // namespace zelvoft
