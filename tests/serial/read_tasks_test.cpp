// The read task and the line task of a serial connection: cutting units at line ends, the
// quiet-period rest, the bound on pending bytes, and how the pair ends.
#include <gtest/gtest.h>

#include <boost/asio/thread_pool.hpp>
#include <mutex>

#include "async/task.hpp"
#include "serial/read_tasks.hpp"
#include "support/pty_pair.hpp"
#include "transport/coroutine_runner.hpp"

namespace {

using brevanta::async::Task;
using brevanta::serial::Bytes;
using brevanta::serial::ChunkChannel;
using brevanta::serial::ReadLoopTiming;
using zelvoft::test::eventually;
using zelvoft::test::run_to_end;
using namespace std::chrono_literals;

// One delivery of the line task, with the stamp reduced to its time text so that tests can compare
// plain values.
struct Unit {
    std::string bytes;
    std::string datatime;
    std::uint32_t id;
};

// What the data and status callbacks received.
class Deliveries {
public:
    // The callback holds a bare pointer to this object, which therefore has to outlive the task
    // using it. LineTaskTest stops its task in TearDown, before the members are destroyed.
    brevanta::serial::DataCallback data_callback() {
        return [this](Bytes bytes, brevanta::ansi::RecordStamp stamp, std::uint32_t id) {
            std::lock_guard lock(mutex_);
            units_.push_back(Unit{std::string(bytes.begin(), bytes.end()), std::move(stamp.datatime), id});
        };
    }
    // Keeps each call in order instead of the latest state, so a test can tell a single report
    // from a repeated one.
    brevanta::serial::StatusCallback status_callback() {
        return [this](bool connected) {
            std::lock_guard lock(mutex_);
            statuses_.push_back(connected);
        };
    }
    std::vector<Unit> units() const {
        std::lock_guard lock(mutex_);
        return units_;
    }
    // Takes no lock itself, because `units()` does so and the mutex is not recursive.
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const auto& unit : units()) out.push_back(unit.bytes);
        return out;
    }
    std::vector<bool> statuses() const {
        std::lock_guard lock(mutex_);
        return statuses_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Unit> units_;
    std::vector<bool> statuses_;
};

class LineTaskTest : public ::testing::Test {
protected:
    void start(ReadLoopTiming timing = {}) {
        line_task_ = Task::spawn(pool_.get_executor(), brevanta::serial::serial_line_task(channel_, deliveries_.data_callback(), timing));
    }
    // Returns once the channel has accepted the chunk, which does not yet mean that the line task
    // has handled it. Tests wait for the resulting units separately.
    void send(std::string_view text) { ASSERT_TRUE(run_to_end(pool_.get_executor(), channel_->send(Bytes(text.begin(), text.end())))); }
    void stop() {
        // The task is passed as a parameter and so is kept in the coroutine's own frame. Waiting
        // after the abort ensures that the task has ended before a test looks at the deliveries.
        run_to_end(pool_.get_executor(), [](Task task) -> boost::asio::awaitable<void> {
            task.abort();
            co_await task.wait();
        }(line_task_));
    }
    // Also runs after tests whose task has already ended or been stopped, so `stop` must be
    // harmless on a finished task.
    void TearDown() override { stop(); }

    boost::asio::thread_pool pool_{2};
    std::shared_ptr<ChunkChannel> channel_ = ChunkChannel::create(brevanta::serial::kChunkChannelCapacity);
    Deliveries deliveries_;
    Task line_task_;
};

TEST_F(LineTaskTest, CutsAfterTheFirstLfElseTheFirstCrAndDeliversTheRestWhenQuiet) {
    struct Case {
        std::string chunk;
        std::vector<std::string> units;
    };
    // A line feed anywhere takes precedence, so "A\rB\n" stays in one piece. "A\rB" has none and
    // is cut after the CR; its "B" comes out only once the line has been quiet.
    const Case cases[] = {
        {"OK\r\n", {"OK\r\n"}},
        {"A\rB\n", {"A\rB\n"}},
        {"A\rB", {"A\r", "B"}},
        {"L1\nL2\nL3", {"L1\n", "L2\n", "L3"}},
        {"no line end", {"no line end"}},
    };
    start();
    std::vector<std::string> expected;
    for (const auto& c : cases) {
        send(c.chunk);
        expected.insert(expected.end(), c.units.begin(), c.units.end());
        // Waits for the units of one row before sending the next. A rest such as "L3" would
        // otherwise still be pending and join up with the following chunk.
        ASSERT_TRUE(eventually([&] { return deliveries_.units().size() >= expected.size(); })) << c.chunk;
    }
    EXPECT_EQ(deliveries_.texts(), expected);
    const auto units = deliveries_.units();
    for (std::size_t i = 1; i < units.size(); ++i) EXPECT_EQ(units[i].id, units[i - 1].id + 1) << "one counter numbers the units";
    // Only the length of the stamp, 23 characters, is compared, since its content changes with
    // each run.
    EXPECT_EQ(units.front().datatime.size(), std::string("2026-01-05 09:04:03.007").size());
}

TEST_F(LineTaskTest, ACrAndALfInDifferentChunksAreCutApart) {
    start();
    send("A\r");
    // The CR is delivered without waiting for a possible LF, so by the time the LF arrives it can
    // only form a unit of its own.
    ASSERT_TRUE(eventually([&] { return deliveries_.units().size() == 1; }));
    send("\nB");
    ASSERT_TRUE(eventually([&] { return deliveries_.units().size() == 3; }));
    EXPECT_EQ(deliveries_.texts(), (std::vector<std::string>{"A\r", "\n", "B"}));
}

TEST_F(LineTaskTest, AStreamWithoutLineEndsIsDeliveredIn64KiBPieces) {
    ReadLoopTiming never_quiet;
    // An hour of quiet rules out delivery by pause, so a unit can only come from the size limit.
    never_quiet.quiet_period = 1h;
    start(never_quiet);
    const std::string chunk(5120, 'x');
    for (int i = 0; i < 14; ++i) send(chunk);  // 71680 bytes, no line end, no pause
    ASSERT_TRUE(eventually([&] { return !deliveries_.units().empty(); }));
    const auto units = deliveries_.units();
    // The first 65536 of the 71680 bytes make one unit. The other 6144 are below the limit and
    // stay pending, so no second unit may appear.
    ASSERT_EQ(units.size(), 1u);
    EXPECT_EQ(units.front().bytes.size(), 64u * 1024u);
}

TEST_F(LineTaskTest, WhenTheSenderIsGoneTheRestIsDeliveredAndTheTaskEnds) {
    start();
    send("tail");
    channel_->close_sender();
    // Waits for the end of the task and not just for the unit, because closing the sender has to
    // do both: hand over the rest and finish.
    ASSERT_TRUE(eventually([&] { return line_task_.finished(); }));
    EXPECT_EQ(deliveries_.texts(), std::vector<std::string>{"tail"});
}

TEST_F(LineTaskTest, AnAbortedTaskDropsItsPendingRest) {
    ReadLoopTiming never_quiet;
    // With the default pause the rest could be delivered before the abort, and the test would then
    // fail by chance.
    never_quiet.quiet_period = 1h;
    start(never_quiet);
    send("partial");
    stop();
    EXPECT_TRUE(deliveries_.units().empty());
}

// Runs the real read task on the slave side of a pseudo-terminal, with the test playing the device
// on the master side.
class ReadTaskTest : public ::testing::Test {
protected:
    void SetUp() override {
        auto port = brevanta::serial::open_serial_port(pool_.get_executor(), device_.slave_path(), 8, 1, 0, 115200);
        // A fatal failure in SetUp keeps the test body from running, so no test goes on without an
        // open port.
        ASSERT_TRUE(port) << port.error();
        // The port goes into the slot before the task is spawned, because the task receives only
        // the slot.
        slot_->port = std::make_shared<brevanta::serial::SerialPort>(std::move(port.value()));
        read_task_ = Task::spawn(pool_.get_executor(), brevanta::serial::serial_read_task(slot_, channel_, deliveries_.status_callback()));
    }

    boost::asio::thread_pool pool_{2};
    zelvoft::test::PtyPair device_;
    std::shared_ptr<brevanta::serial::PortSlot> slot_ = std::make_shared<brevanta::serial::PortSlot>();
    std::shared_ptr<ChunkChannel> channel_ = ChunkChannel::create(brevanta::serial::kChunkChannelCapacity);
    Deliveries deliveries_;
    Task read_task_;
};

TEST_F(ReadTaskTest, AHangUpEndsReadingWithOneReportAndClosesTheChannel) {
    // The reading side needs a consumer here: the line task empties the channel, and its own end
    // later shows that the channel was closed.
    auto line_task = Task::spawn(pool_.get_executor(), brevanta::serial::serial_line_task(channel_, deliveries_.data_callback()));
    device_.write(std::string_view("hello\n"));
    // Lets the line through before hanging up, since bytes still under way could be lost with the
    // port.
    ASSERT_TRUE(eventually([&] { return deliveries_.units().size() == 1; }));
    EXPECT_EQ(deliveries_.texts(), std::vector<std::string>{"hello\n"});

    device_.hang_up();
    // The end travels along the chain: the hang-up finishes the read task, its end closes the
    // channel, and that finishes the line task.
    ASSERT_TRUE(eventually([&] { return read_task_.finished() && line_task.finished(); }));
    EXPECT_EQ(deliveries_.statuses(), std::vector<bool>{false});
}

TEST_F(ReadTaskTest, ReadingEndsByItselfOnceTheLineTaskIsGone) {
    channel_->close_receiver();
    // The read task is waiting for input, so it needs a byte to pass on before it can notice that
    // nobody receives any more.
    device_.write(std::string_view("data"));
    ASSERT_TRUE(eventually([&] { return read_task_.finished(); }));
    EXPECT_EQ(deliveries_.statuses(), std::vector<bool>{false});
}

TEST_F(ReadTaskTest, AnAbortedReadTaskReportsNothing) {
    run_to_end(pool_.get_executor(), [](Task task) -> boost::asio::awaitable<void> {
        task.abort();
        co_await task.wait();
    }(read_task_));
    // An abort is a deliberate stop and not a lost device, so no `false` is reported. The wait
    // above makes sure that a late report would have been seen.
    EXPECT_TRUE(deliveries_.statuses().empty());
}

}  // namespace
