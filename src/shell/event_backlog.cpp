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
    std::optional<LossEpisode> ended;
    {
        std::lock_guard lock(mutex_);
        ended = end_loss_episode();
    }
    if (ended) log_loss_ended(*ended);
}

bool EventBacklog::push(std::string message) {
    bool was_empty = false;
    bool loss_began = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = messages_.empty();
        bytes_ += message.size();
        messages_.push_back(std::move(message));
        while (bytes_ > byte_limit_ && messages_.size() > 1) {
            if (episode_.dropped == 0) {
                episode_.began = std::chrono::steady_clock::now();
                loss_began = true;
            }
            bytes_ -= messages_.front().size();
            messages_.pop_front();
            ++dropped_;
            ++episode_.dropped;
        }
    }
    if (loss_began) log_loss_began();
    return was_empty;
}

EventBacklog::Batch EventBacklog::take(std::size_t byte_budget) {
    Batch batch;
    std::optional<LossEpisode> ended;
    {
        std::size_t taken = 0;
        std::lock_guard lock(mutex_);
        while (!messages_.empty() && (batch.messages.empty() || taken + messages_.front().size() <= byte_budget)) {
            taken += messages_.front().size();
            batch.messages.push_back(std::move(messages_.front()));
            messages_.pop_front();
        }
        bytes_ -= taken;
        batch.dropped = std::exchange(dropped_, 0);
        if (messages_.empty()) ended = end_loss_episode();
    }
    if (ended) log_loss_ended(*ended);
    return batch;
}

std::optional<EventBacklog::LossEpisode> EventBacklog::end_loss_episode() {
    if (episode_.dropped == 0) return std::nullopt;
    return std::exchange(episode_, LossEpisode{});
}

void EventBacklog::log_loss_began() const {
    logger()->warn("{} fell over {} bytes behind and loses its oldest events until it catches up", page_, byte_limit_);
}

void EventBacklog::log_loss_ended(const LossEpisode& episode) const {
    const auto lasted =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - episode.began);
    logger()->warn("{} fell over {} bytes behind and missed {} events in {} ms", page_, byte_limit_, episode.dropped,
                   lasted.count());
}

}  // namespace zelvoft
