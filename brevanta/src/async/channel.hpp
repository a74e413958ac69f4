#pragma once
// A bounded channel between two tasks. A full channel holds the sender back; what was sent
// before the sender closed is still received, and only then does the receiver see the end.
// When the receiving side has gone, sends fail at once. One receiver at a time.
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <cassert>
#include <chrono>
#include <cstddef>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <optional>

#include "async/pending.hpp"

namespace brevanta::async {

enum class ReceiveStatus { Value, Closed, TimedOut };

template <class T>
struct Received {
    ReceiveStatus status = ReceiveStatus::Closed;
    std::optional<T> value;
};

template <class T>
class BoundedChannel : public std::enable_shared_from_this<BoundedChannel<T>> {
public:
    static std::shared_ptr<BoundedChannel> create(std::size_t capacity) {
        return std::shared_ptr<BoundedChannel>(new BoundedChannel(capacity));
    }

    // False when the receiving side has gone; the value is then dropped.
    boost::asio::awaitable<bool> send(T value) {
        // Named, not a temporary of the co_await expression: g++ 12 may destroy such a
        // temporary twice, and this one holds a reference count.
        auto initiation = [self = this->shared_from_this(), &value](auto handler) {
                std::unique_lock lock(self->mutex_);
                if (self->receiver_closed_) {
                    lock.unlock();
                    detail::make_pending<void(boost::system::error_code, bool)>(std::move(handler), [] {})->complete({}, false);
                    return;
                }
                if (self->items_.size() < self->capacity_ && self->senders_.empty()) {
                    self->items_.push_back(std::move(value));
                    self->wake_receiver();
                    lock.unlock();
                    detail::make_pending<void(boost::system::error_code, bool)>(std::move(handler), [] {})->complete({}, true);
                    return;
                }
                auto sender = std::make_shared<Sender>(Sender{std::move(value), nullptr});
                std::weak_ptr<BoundedChannel> weak_self = self;
                std::weak_ptr<Sender> weak_sender = sender;
                sender->completion = detail::make_pending<void(boost::system::error_code, bool)>(
                    std::move(handler), [weak_self, weak_sender] {
                        auto s = weak_self.lock();
                        auto w = weak_sender.lock();
                        if (s && w) s->cancel_sender(w);
                    });
                self->senders_.push_back(std::move(sender));
            };
        co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, bool)>(
            std::move(initiation), boost::asio::use_awaitable);
    }

    // The next value; Closed once the sender has closed and everything was taken; TimedOut
    // when `limit` is given and passes without a value.
    boost::asio::awaitable<Received<T>> receive(std::optional<std::chrono::steady_clock::duration> limit = std::nullopt) {
        if (auto value = try_receive()) co_return Received<T>{ReceiveStatus::Value, std::move(value)};
        auto initiation = [self = this->shared_from_this(), limit](auto handler) {
                auto receiver = std::make_shared<ReceiverSlot>();
                std::weak_ptr<BoundedChannel> weak_self = self;
                std::weak_ptr<ReceiverSlot> weak_receiver = receiver;
                auto settle = [weak_self, weak_receiver](boost::system::error_code error, ReceiveStatus status) {
                    auto s = weak_self.lock();
                    auto r = weak_receiver.lock();
                    if (s && r) s->settle_receiver(r, error, status);
                };
                if (limit) detail::arm_deadline(handler, *limit, [settle] { settle({}, ReceiveStatus::TimedOut); });
                receiver->completion = detail::make_pending<void(boost::system::error_code, Received<T>)>(
                    std::move(handler), [settle] { settle(boost::asio::error::operation_aborted, ReceiveStatus::Closed); });
                std::lock_guard lock(self->mutex_);
                assert(!self->receiver_ && "one receiver at a time");
                self->receiver_ = std::move(receiver);
                self->wake_receiver();
            };
        co_return co_await boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&, void(boost::system::error_code, Received<T>)>(
            std::move(initiation), boost::asio::use_awaitable);
    }

    // A value that is there now, without waiting.
    std::optional<T> try_receive() {
        std::lock_guard lock(mutex_);
        return take_front();
    }

    // The sending side is done: the receiver gets what is queued and then Closed.
    void close_sender() {
        std::lock_guard lock(mutex_);
        sender_closed_ = true;
        wake_receiver();
    }

    // The receiving side has gone: waiting and later sends fail, queued values are dropped.
    void close_receiver() {
        std::deque<T> dropped;
        std::list<std::shared_ptr<Sender>> refused;
        {
            std::lock_guard lock(mutex_);
            receiver_closed_ = true;
            dropped.swap(items_);
            refused.swap(senders_);
        }
        // Outside the lock: once the runtime has stopped, completing a waiting sender destroys
        // its coroutine on the spot, and that closes the sending side, which takes the lock.
        for (auto& sender : refused) sender->completion->complete({}, false);
    }

private:
    explicit BoundedChannel(std::size_t capacity) : capacity_(capacity) {}

    struct Sender {
        T value;
        std::unique_ptr<detail::Pending<void(boost::system::error_code, bool)>> completion;
    };
    struct ReceiverSlot {
        std::unique_ptr<detail::Pending<void(boost::system::error_code, Received<T>)>> completion;
    };

    // Mutex held. Takes the front value and lets the first waiting sender move in behind.
    std::optional<T> take_front() {
        if (items_.empty()) return std::nullopt;
        std::optional<T> value(std::move(items_.front()));
        items_.pop_front();
        if (!senders_.empty()) {
            auto sender = std::move(senders_.front());
            senders_.pop_front();
            items_.push_back(std::move(sender->value));
            sender->completion->complete({}, true);
        }
        return value;
    }

    // Mutex held. Settles the waiting receiver when there is a value or the end.
    void wake_receiver() {
        if (!receiver_) return;
        if (auto value = take_front()) {
            std::exchange(receiver_, nullptr)->completion->complete({}, Received<T>{ReceiveStatus::Value, std::move(value)});
        } else if (sender_closed_) {
            std::exchange(receiver_, nullptr)->completion->complete({}, Received<T>{ReceiveStatus::Closed, std::nullopt});
        }
    }

    void settle_receiver(const std::shared_ptr<ReceiverSlot>& receiver, boost::system::error_code error, ReceiveStatus status) {
        std::lock_guard lock(mutex_);
        if (receiver_ != receiver) return;
        receiver_ = nullptr;
        receiver->completion->complete(error, Received<T>{status, std::nullopt});
    }

    void cancel_sender(const std::shared_ptr<Sender>& sender) {
        std::lock_guard lock(mutex_);
        for (auto it = senders_.begin(); it != senders_.end(); ++it) {
            if (*it != sender) continue;
            senders_.erase(it);
            sender->completion->complete(boost::asio::error::operation_aborted, false);
            return;
        }
    }

    const std::size_t capacity_;
    std::mutex mutex_;
    std::deque<T> items_;
    std::list<std::shared_ptr<Sender>> senders_;
    std::shared_ptr<ReceiverSlot> receiver_;
    bool sender_closed_ = false;
    bool receiver_closed_ = false;
};

}  // namespace brevanta::async
