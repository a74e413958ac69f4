#pragma once
// The door's running tasks: the accept loop and one per connection. Stopping the door closes
// them all and waits until none of them touches the door any more, so that the door, the
// shell and the event bus may go away right after.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace zelvoft {

class DoorTasks {
public:
    using Id = std::uint64_t;

    // close: called on the stopping thread; it must hand the closing to the task's own strand.
    // Nothing when the door is stopping already: the task must then not start.
    std::optional<Id> add(std::function<void()> close);
    // Called by a task once it is done with the door.
    void finished(Id id);
    // Closes every task and waits for all of them; later add() calls are refused. Must not be
    // called on the runtime's only worker thread, which the tasks need in order to end.
    void close_all_and_wait();

private:
    std::mutex mutex_;
    std::condition_variable all_finished_;
    std::map<Id, std::function<void()>> running_;
    Id next_ = 1;
    bool stopping_ = false;
};

}  // namespace zelvoft
