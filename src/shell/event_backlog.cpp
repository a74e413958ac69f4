#include "shell/event_backlog.hpp"

#include "base/log/log.hpp"

namespace zelvoft {
namespace {

const std::shared_ptr<spdlog::logger>& logger() {
    static const auto instance = log::target("app_lib::events");
    return instance;
}

}  // namespace

EventBacklog::EventBacklog(std::size_t byte_limit, std::string page) : byte_limit_(byte_limit), page_(std::move(page)) {}

bool EventBacklog::push(std::string message) {
    std::lock_guard lock(mutex_);
    const bool was_empty = messages_.empty();
    bytes_ += message.size();
    messages_.push_back(std::move(message));
    while (bytes_ > byte_limit_ && messages_.size() > 1) {
        // One line when the loss begins; take() reports how many it came to.
        if (dropped_ == 0) {
            logger()->warn("{} stopped taking events: over {} bytes are waiting, dropping the oldest", page_, byte_limit_);
        }
        bytes_ -= messages_.front().size();
        messages_.pop_front();
        ++dropped_;
    }
    return was_empty;
}

EventBacklog::Batch EventBacklog::take(std::size_t byte_budget) {
    Batch batch;
    std::size_t taken = 0;
    std::lock_guard lock(mutex_);
    while (!messages_.empty() && (batch.messages.empty() || taken + messages_.front().size() <= byte_budget)) {
        taken += messages_.front().size();
        batch.messages.push_back(std::move(messages_.front()));
        messages_.pop_front();
    }
    bytes_ -= taken;
    if (!batch.messages.empty()) {
        stalled_ = false;
        taken_.notify_all();
    }
    batch.dropped = std::exchange(dropped_, 0);
    if (batch.dropped > 0) logger()->warn("{} missed {} events that it did not take in time", page_, batch.dropped);
    return batch;
}

void EventBacklog::wait_for_room(std::size_t room_limit, std::chrono::steady_clock::duration patience) {
    std::unique_lock lock(mutex_);
    if (stalled_ || bytes_ <= room_limit) return;
    // Each take starts the patience anew: only a page that takes nothing is given up on.
    while (!stalled_ && bytes_ > room_limit) {
        if (taken_.wait_for(lock, patience) == std::cv_status::timeout) stalled_ = true;
    }
}

void EventBacklog::abandon() {
    std::lock_guard lock(mutex_);
    stalled_ = true;
    taken_.notify_all();
}

}  // namespace zelvoft
