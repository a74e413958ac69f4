/*
 * Holds a byte-bounded queue of event texts between emitting threads and a page's reader. push
 * appends at the back and trims the front; take moves a batch out together with the drop count.
 * Both only record log lines under the mutex, and whoever is told to write them does so after
 * unlocking.
 */
#include "shell/event_backlog.hpp"

#include <utility>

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
    bool writes_lines = false;
    {
        std::lock_guard lock(mutex_);
        writes_lines = end_loss_episode();
    }
    if (writes_lines) write_owed_lines();
}

bool EventBacklog::push(std::string message) {
    bool was_empty = false;
    bool writes_lines = false;
    {
        std::lock_guard lock(mutex_);
        was_empty = messages_.empty();
        bytes_ += message.size();
        messages_.push_back(std::move(message));
        // The newest message stays even if it alone is over the bound: with a limit of 10, sizes 4
        // and 5 waiting and a push of 12, both old ones go and 12 bytes remain.
        while (bytes_ > byte_limit_ && messages_.size() > 1) {
            if (episode_.dropped == 0) {
                episode_.began = std::chrono::steady_clock::now();
                writes_lines = owe({.began = true});
            }
            bytes_ -= messages_.front().size();
            messages_.pop_front();
            ++dropped_;
            ++episode_.dropped;
        }
    }
    if (writes_lines) write_owed_lines();
    return was_empty;
}

EventBacklog::Batch EventBacklog::take(std::size_t byte_budget) {
    Batch batch;
    bool writes_lines = false;
    {
        std::size_t taken = 0;
        std::lock_guard lock(mutex_);
        // The first message goes whatever its size, or one above the budget would block the queue.
        // A budget of 10 takes 4 and 5 from sizes 4, 5, 3.
        while (!messages_.empty() && (batch.messages.empty() || taken + messages_.front().size() <= byte_budget)) {
            taken += messages_.front().size();
            batch.messages.push_back(std::move(messages_.front()));
            messages_.pop_front();
        }
        bytes_ -= taken;
        // This count restarts at each take, while the episode's runs on until the queue is empty.
        batch.dropped = std::exchange(dropped_, 0);
        if (messages_.empty()) writes_lines = end_loss_episode();
    }
    if (writes_lines) write_owed_lines();
    return batch;
}

bool EventBacklog::end_loss_episode() {
    if (episode_.dropped == 0) return false;
    const auto episode = std::exchange(episode_, LossEpisode{});
    return owe({.missed = episode.dropped,
                .lasted = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                                episode.began)});
}

bool EventBacklog::owe(const LossLine& line) {
    owed_lines_.push_back(line);
    // A caller that gets true must write, or the flag stays set and later lines stay unwritten.
    return !std::exchange(writing_lines_, true);
}

void EventBacklog::write_owed_lines() {
    std::unique_lock lock(mutex_);
    while (!owed_lines_.empty()) {
        const auto lines = std::exchange(owed_lines_, {});
        lock.unlock();
        for (const auto& line : lines) write(line);
        lock.lock();
    }
    // Cleared under the same lock hold that found the list empty, so a line owed next gets a
    // writer of its own.
    writing_lines_ = false;
}

void EventBacklog::write(const LossLine& line) const {
    if (line.began) {
        logger()->warn("{} fell over {} bytes behind and loses its oldest events until it catches up", page_,
                       byte_limit_);
    } else {
        logger()->warn("{} fell over {} bytes behind and missed {} events in {} ms", page_, byte_limit_, line.missed,
                       line.lasted.count());
    }
}

}  // namespace zelvoft
