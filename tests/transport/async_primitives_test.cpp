// The locks, tasks, time limits and channels the link layer is built on.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>

#include "async/channel.hpp"
#include "async/locks.hpp"
#include "async/task.hpp"
#include "transport/coroutine_runner.hpp"

namespace {

using brevanta::async::AsyncMutex;
using brevanta::async::BoundedChannel;
using brevanta::async::LockGuard;
using brevanta::async::ReceiveStatus;
using brevanta::async::RwLock;
using brevanta::async::Task;
using zelvoft::test::settle;
using zelvoft::test::start;
using namespace std::chrono_literals;

// The guard goes into the caller's optional, so the lock stays held after this coroutine has
// ended, until the test resets the optional. An empty optional therefore means that the request is
// still waiting. Both references must outlive the coroutine.
template <class Lock>
boost::asio::awaitable<void> take_read(Lock& lock, std::optional<LockGuard>& out) {
    out = co_await lock.read();
}
template <class Lock>
boost::asio::awaitable<void> take_write(Lock& lock, std::optional<LockGuard>& out) {
    out = co_await lock.write();
}

TEST(RwLock, AWaitingWriterHoldsBackLaterReadersAndReadersShare) {
    boost::asio::io_context context;
    RwLock lock;
    std::optional<LockGuard> first_reader, second_reader, writer, late_reader;
    start(context, take_read(lock, first_reader));
    start(context, take_read(lock, second_reader));
    settle(context);
    ASSERT_TRUE(first_reader && second_reader);

    // The writer is started before the late reader, and this order sets their places in the queue.
    // Without the waiting writer the late reader could simply share the lock with the first two.
    start(context, take_write(lock, writer));
    start(context, take_read(lock, late_reader));
    settle(context);
    EXPECT_FALSE(writer);
    EXPECT_FALSE(late_reader) << "a reader that came after a waiting writer must wait behind it";

    // The writer needs both readers gone. The settle that follows lets the woken coroutine run and
    // store its guard, while the late reader has to wait until the writer is done as well.
    first_reader.reset();
    second_reader.reset();
    settle(context);
    EXPECT_TRUE(writer);
    EXPECT_FALSE(late_reader);

    writer.reset();
    settle(context);
    EXPECT_TRUE(late_reader);
}

TEST(RwLock, AnAbortedWaiterGivesUpItsPlaceAndRunsNoLaterStep) {
    boost::asio::io_context context;
    RwLock lock;
    std::optional<LockGuard> reader, late_reader;
    bool writer_went_on = false;
    start(context, take_read(lock, reader));
    settle(context);
    // The lambda takes the lock and the flag as parameters instead of capturing them: the closure
    // is a temporary that is gone after this statement, while parameters live in the coroutine's
    // frame. The other coroutine lambdas here follow the same rule.
    auto writer = Task::spawn(context.get_executor(), [](RwLock& l, bool& went_on) -> boost::asio::awaitable<void> {
        auto guard = co_await l.write();
        went_on = true;
    }(lock, writer_went_on));
    settle(context);
    start(context, take_read(lock, late_reader));
    settle(context);
    ASSERT_FALSE(late_reader);

    // The first reader keeps its guard throughout, so the late reader can only get in by sharing.
    // That shows it was the aborted writer's place in the queue that held it back, not the lock
    // itself.
    writer.abort();
    settle(context);
    EXPECT_TRUE(writer.finished());
    EXPECT_FALSE(writer_went_on);
    EXPECT_TRUE(late_reader) << "the reader behind the aborted writer is served";
}

TEST(AsyncMutex, TryLockSucceedsOnlyWhenFree) {
    boost::asio::io_context context;
    AsyncMutex mutex;
    auto held = mutex.try_lock();
    ASSERT_TRUE(held);
    // Fails at once instead of queueing, so this attempt leaves nothing behind that could later
    // compete with the waiter.
    EXPECT_FALSE(mutex.try_lock());
    std::optional<LockGuard> waiter;
    start(context, [](AsyncMutex& m, std::optional<LockGuard>& out) -> boost::asio::awaitable<void> {
        out = co_await m.lock();
    }(mutex, waiter));
    settle(context);
    EXPECT_FALSE(waiter);
    // Giving up the guard passes the mutex to the coroutine waiting in lock(); it has the guard
    // once settle has let it run.
    held.reset();
    settle(context);
    EXPECT_TRUE(waiter);
    waiter.reset();
    EXPECT_TRUE(mutex.try_lock());
}

// The step sleeps for an hour, while run_to_end gives up after 60 seconds, so the test can only
// pass if the abort cuts the sleep short. The copy of the task given to the coroutine stands for
// the same running task, which is why the original reports finished afterwards.
TEST(Task, AbortStopsTheStepItWaitsInAndWaitReturnsAfterwards) {
    boost::asio::thread_pool pool(2);
    std::atomic<bool> went_on{false};
    auto task = Task::spawn(pool.get_executor(), [](std::atomic<bool>& flag) -> boost::asio::awaitable<void> {
        co_await brevanta::async::sleep_for(1h);
        flag = true;
    }(went_on));
    zelvoft::test::run_to_end(pool.get_executor(), [](Task t) -> boost::asio::awaitable<void> {
        t.abort();
        co_await t.wait();
    }(task));
    EXPECT_TRUE(task.finished());
    EXPECT_FALSE(went_on);
}

// The operation gets the outer mutex and then waits for the inner one, which the blocker holds, so
// it is sure to overrun the 20 ms. It is then abandoned holding one lock and queued for another,
// and both have to be undone.
TEST(WithTimeLimit, AnOverrunOperationIsAbandonedAndReleasesItsLocks) {
    boost::asio::thread_pool pool(2);
    AsyncMutex outer;
    AsyncMutex inner;
    auto blocker = inner.try_lock();
    std::atomic<bool> went_on{false};
    const bool completed = zelvoft::test::run_to_end(pool.get_executor(), brevanta::async::with_time_limit(20ms, [](AsyncMutex& o, AsyncMutex& i, std::atomic<bool>& flag) -> boost::asio::awaitable<void> {
        auto first = co_await o.lock();
        auto second = co_await i.lock();
        flag = true;
    }(outer, inner, went_on)));
    EXPECT_FALSE(completed);
    // Polled because the abandoned operation may release its lock slightly after the time limit
    // has returned. A successful try_lock here drops its guard at once, so the outer mutex is free
    // again.
    EXPECT_TRUE(zelvoft::test::eventually([&] { return outer.try_lock().has_value(); }))
        << "the abandoned operation gives back the lock it held";
    blocker.reset();
    // If the abandoned operation were still queued, the released mutex would go to it and this
    // attempt would fail.
    EXPECT_TRUE(inner.try_lock().has_value()) << "and leaves the queue of the one it waited for";
    EXPECT_FALSE(went_on);
}

TEST(WithTimeLimit, AnOperationInTimeGivesItsValue) {
    boost::asio::thread_pool pool(2);
    const auto value = zelvoft::test::run_to_end(
        pool.get_executor(), brevanta::async::with_time_limit(10s, []() -> boost::asio::awaitable<int> { co_return 7; }()));
    // An operation with a result comes back as an optional, which leaves room for an overrun; one
    // without a result, as in the test above, gives a bool.
    EXPECT_EQ(value, std::optional<int>(7));
}

// With room for two values, the sends of 0 and 1 complete and the send of 2 waits, so the count
// stops at 2. Taking out the 0 makes room, and the count reaches 3 once settle lets the sender go
// on.
TEST(BoundedChannel, AFullChannelHoldsTheSenderBack) {
    boost::asio::io_context context;
    auto channel = BoundedChannel<int>::create(2);
    int sent = 0;
    start(context, [](std::shared_ptr<BoundedChannel<int>> ch, int& count) -> boost::asio::awaitable<void> {
        for (int i = 0; i < 3; ++i) {
            co_await ch->send(i);
            ++count;
        }
    }(channel, sent));
    settle(context);
    EXPECT_EQ(sent, 2);
    EXPECT_EQ(channel->try_receive(), 0);
    settle(context);
    EXPECT_EQ(sent, 3);
    EXPECT_EQ(channel->try_receive(), 1);
    EXPECT_EQ(channel->try_receive(), 2);
    EXPECT_EQ(channel->try_receive(), std::nullopt);
}

// The sender has finished and closed before the receiver even starts, so both values must be kept
// in the channel. The capacity of 4 lets the sender get that far without a receiver.
TEST(BoundedChannel, WhatWasSentBeforeTheSenderClosedIsStillReceived) {
    boost::asio::io_context context;
    auto channel = BoundedChannel<int>::create(4);
    std::vector<int> received;
    bool closed = false;
    start(context, [](std::shared_ptr<BoundedChannel<int>> ch) -> boost::asio::awaitable<void> {
        co_await ch->send(1);
        co_await ch->send(2);
        ch->close_sender();
    }(channel));
    settle(context);
    start(context, [](std::shared_ptr<BoundedChannel<int>> ch, std::vector<int>& out, bool& end) -> boost::asio::awaitable<void> {
        for (;;) {
            auto r = co_await ch->receive();
            // The closing shows up as another status only after the values 1 and 2 have been
            // taken; it is what ends the loop.
            if (r.status != ReceiveStatus::Value) break;
            out.push_back(*r.value);
        }
        end = true;
    }(channel, received, closed));
    settle(context);
    EXPECT_EQ(received, (std::vector<int>{1, 2}));
    EXPECT_TRUE(closed);
}

// The first value fits and reports true, although nobody ever takes it: true means accepted, not
// received. Closing the receiver wakes the waiting second send with false, and the third then
// fails too instead of waiting for room.
TEST(BoundedChannel, SendsFailOnceTheReceiverHasGone) {
    boost::asio::io_context context;
    auto channel = BoundedChannel<int>::create(1);
    std::vector<bool> outcomes;
    start(context, [](std::shared_ptr<BoundedChannel<int>> ch, std::vector<bool>& out) -> boost::asio::awaitable<void> {
        out.push_back(co_await ch->send(1));
        out.push_back(co_await ch->send(2));  // waits: full
        out.push_back(co_await ch->send(3));
    }(channel, outcomes));
    settle(context);
    ASSERT_EQ(outcomes, std::vector<bool>{true});
    channel->close_receiver();
    settle(context);
    EXPECT_EQ(outcomes, (std::vector<bool>{true, false, false}));
}

TEST(BoundedChannel, AReceiveWithALimitTimesOutWithoutAValue) {
    boost::asio::thread_pool pool(2);
    auto channel = BoundedChannel<int>::create(1);
    // The channel is empty and its sender is not closed, so only the 5 ms limit can end this call.
    const auto received = zelvoft::test::run_to_end(pool.get_executor(), channel->receive(5ms));
    EXPECT_EQ(received.status, ReceiveStatus::TimedOut);
    EXPECT_FALSE(received.value);
}

}  // namespace
