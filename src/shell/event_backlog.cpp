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

EventBacklog::~EventBacklog() {
    std::lock_guard lock(mutex_);
    end_loss_episode();
}

bool EventBacklog::push(std::string message) {
    std::lock_guard lock(mutex_);
    const bool was_empty = messages_.empty();
    bytes_ += message.size();
    messages_.push_back(std::move(message));
    while (bytes_ > byte_limit_ && messages_.size() > 1) {
        if (episode_dropped_ == 0) episode_began_ = std::chrono::steady_clock::now();
        bytes_ -= messages_.front().size();
        messages_.pop_front();
        ++dropped_;
        ++episode_dropped_;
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
    if (messages_.empty()) end_loss_episode();
    return batch;
}

void EventBacklog::end_loss_episode() {
    if (episode_dropped_ == 0) return;
    const auto lasted = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - episode_began_);
    logger()->warn("{} fell over {} bytes behind and missed {} events in {} ms", page_, byte_limit_, episode_dropped_,
                   lasted.count());
    episode_dropped_ = 0;
}

}  // namespace zelvoft
