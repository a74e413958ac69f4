#pragma once
// One waiting asynchronous operation of the locks, channels and events here. Whoever settles
// it (a grant, a cancellation, a time-out) takes it out of its queue under the owner's mutex
// first, so it is settled exactly once. The handler always runs on its own executor, never
// inline in the settling thread: a release or a send must not run a waiter's code while the
// owner's mutex is held, nor on a thread the waiter did not choose.
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/cancellation_type.hpp>
#include <boost/asio/post.hpp>
#include <functional>
#include <memory>
#include <tuple>
#include <utility>

namespace brevanta::async::detail {

template <class Signature>
class Pending;

template <class... Args>
class Pending<void(Args...)> {
public:
    virtual ~Pending() = default;
    virtual void complete(Args... args) = 0;
};

template <class Handler, class... Args>
class PendingHandler final : public Pending<void(Args...)> {
public:
    explicit PendingHandler(Handler handler) : handler_(std::move(handler)) {}

    void complete(Args... args) override {
        auto executor = boost::asio::get_associated_executor(handler_);
        boost::asio::post(executor, [handler = std::move(handler_), arguments = std::make_tuple(std::move(args)...)]() mutable {
            boost::asio::get_associated_cancellation_slot(handler).clear();
            std::apply(std::move(handler), std::move(arguments));
        });
    }

private:
    Handler handler_;
};

// Wraps the handler and, when its caller can cancel it, routes a cancellation to `on_cancel`
// (which must take the operation out of its queue, if it is still there, and complete it).
template <class Signature, class Handler>
std::unique_ptr<Pending<Signature>> make_pending(Handler handler, std::function<void()> on_cancel) {
    auto slot = boost::asio::get_associated_cancellation_slot(handler);
    if (slot.is_connected()) {
        slot.assign([on_cancel = std::move(on_cancel)](boost::asio::cancellation_type type) {
            if (type != boost::asio::cancellation_type::none) on_cancel();
        });
    }
    return [&]<class... Args>(void (*)(Args...)) -> std::unique_ptr<Pending<Signature>> {
        return std::make_unique<PendingHandler<Handler, Args...>>(std::move(handler));
    }(static_cast<Signature*>(nullptr));
}

}  // namespace brevanta::async::detail

#include <boost/asio/steady_timer.hpp>
#include <chrono>

namespace brevanta::async::detail {

// Settles a waiting operation when its time is up: `on_expiry` runs after `limit` unless the
// operation was settled before (on_expiry then finds it gone and does nothing). The timer
// keeps itself alive until it fires, so `on_expiry` must hold only weak references.
template <class Handler>
void arm_deadline(const Handler& handler, std::chrono::steady_clock::duration limit, std::function<void()> on_expiry) {
    auto timer = std::make_shared<boost::asio::steady_timer>(boost::asio::get_associated_executor(handler), limit);
    timer->async_wait([timer, on_expiry = std::move(on_expiry)](const boost::system::error_code& error) {
        if (!error) on_expiry();
    });
}

}  // namespace brevanta::async::detail
