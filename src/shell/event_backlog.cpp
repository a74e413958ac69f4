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
    batch.dropped = std::exchange(dropped_, 0);
    if (batch.dropped > 0) logger()->warn("{} missed {} events that it did not take in time", page_, batch.dropped);
    return batch;
}

}  // namespace zelvoft
