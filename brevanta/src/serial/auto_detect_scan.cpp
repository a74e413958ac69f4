/*
 * Searches several port groups at once and hands each device found to the listener.
 * run_auto_detect_search takes a new session number, lists the ports and then loops over a Search:
 * dispatch_jobs fills the free slots with probe tasks, and next_end waits for one of them to
 * finish and frees its slot. The tasks share only the channel on which they send their ends. The
 * loop stops when nothing runs any more or the session number has moved on, and the Search then
 * aborts what is left as it is destroyed.
 */
#include "serial/auto_detect_scan.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <boost/asio/this_coro.hpp>
#include <deque>
#include <exception>
#include <memory>
#include <set>

#include "async/channel.hpp"
#include "async/task.hpp"
#include "serial/auto_detect_log_text.hpp"
#include "serial/auto_detect_session.hpp"
#include "base/log/log.hpp"

namespace brevanta::serial {
namespace {

// How one probe task ended: with the probe's answer, or by an exception (its text).
struct ProbeTaskEnd {
    // Empty means the probe threw and `failure` holds the text. A present outcome can still be a
    // read error, or a success without a candidate.
    std::optional<ProbeOutcome> outcome;
    std::string failure;
};
using ProbeTaskEnds = async::BoundedChannel<ProbeTaskEnd>;

// The arguments are taken by value because the coroutine outlives the call that starts it. The
// shared pointer keeps the channel alive even once the Search is gone.
boost::asio::awaitable<void> probe_task(PortGroup group, std::vector<SerialFormat> formats,
                                        std::vector<std::uint32_t> bauds, std::uint64_t session, ProbeTiming timing,
                                        std::shared_ptr<ProbeTaskEnds> ends) {
    ProbeTaskEnd end;
    try {
        end.outcome.emplace(co_await probe_port(std::move(group), std::move(formats), std::move(bauds), session,
                                                std::move(timing)));
    } catch (const std::exception& error) {
        end.failure = error.what();
    }
    // Sent after the handler because co_await is not allowed inside a catch block. A caught
    // exception must produce an end too, or its slot would stay taken and next_end would wait for
    // it.
    co_await ends->send(std::move(end));
}

std::string format_list(const std::vector<SerialFormat>& formats) {
    std::vector<std::string> tuples;
    for (const auto& f : formats) tuples.push_back(fmt::format("({}, {}, {})", f.data_bits, f.stop_bits, f.parity_bits));
    return fmt::format("[{}]", fmt::join(tuples, ", "));
}

// The state of one running search; lives in the search's coroutine.
class Search {
public:
    // `concurrency` must be at least 1, or no task would start and the search would end at once.
    // The channel has one place per slot, and a slot is reused only after its end was received, so
    // the unread ends fit.
    Search(std::uint64_t session, std::deque<PortGroup> queue, std::size_t concurrency,
           std::vector<std::uint32_t> bauds, ProbeTiming timing, boost::asio::any_io_executor executor)
        : session_(session), queue_(std::move(queue)), concurrency_(concurrency), bauds_(std::move(bauds)),
          timing_(std::move(timing)), executor_(std::move(executor)),
          ends_(ProbeTaskEnds::create(concurrency)) {}

    // Aborting the tasks still running closes their ports as they unwind.
    ~Search() {
        ends_->close_receiver();
        for (const auto& task : tasks_) task.abort();
    }

    bool is_current() const { return auto_detect_session().load() == session_; }

    // Starts probe tasks from the queue until as many run as are allowed.
    void dispatch_jobs() {
        // With six groups and a concurrency of 4, the first call starts four tasks, and each end
        // received then makes room for one more.
        while (running_ < concurrency_ && !queue_.empty()) {
            auto group = std::move(queue_.front());
            queue_.pop_front();
            // Looked at before each start, so a search retired in the meantime opens no further
            // ports and drops its queue.
            if (!is_current()) {
                queue_.clear();
                return;
            }
            tasks_.push_back(async::Task::spawn(
                executor_, probe_task(std::move(group), formats_, bauds_, session_, timing_, ends_)));
            ++running_;
        }
    }

    // The next task to finish, in finishing order; none when nothing runs.
    boost::asio::awaitable<std::optional<ProbeTaskEnd>> next_end() {
        // Without this check the receive would wait for an end that no task is left to send.
        if (running_ == 0) co_return std::nullopt;
        auto received = co_await ends_->receive();
        --running_;
        co_return std::move(received.value);
    }

    const std::vector<SerialFormat>& formats() const { return formats_; }
    const std::vector<std::uint32_t>& bauds() const { return bauds_; }

private:
    std::uint64_t session_;
    std::deque<PortGroup> queue_;
    std::size_t concurrency_;
    std::vector<std::uint32_t> bauds_;
    std::vector<SerialFormat> formats_ = auto_detect_formats();
    ProbeTiming timing_;
    boost::asio::any_io_executor executor_;
    std::shared_ptr<ProbeTaskEnds> ends_;
    std::vector<async::Task> tasks_;
    // Tasks started whose end has not been received yet. The size of tasks_ cannot serve for this,
    // as finished tasks stay in it.
    std::size_t running_ = 0;
};

}  // namespace

std::size_t auto_detect_concurrency(std::optional<std::uint64_t> requested) {
    if (!requested) return kMaxProbeTasks;
    // Clamped as a 64-bit number before the cast, so a huge request cannot wrap to a small one
    // where size_t is narrower.
    return static_cast<std::size_t>(std::clamp<std::uint64_t>(*requested, 1, kMaxProbeTasks));
}

std::vector<PortGroup> auto_detect_queue(const std::vector<PortGroup>& groups) {
    // Shared by all groups: {A, B}, {B, C}, {A} becomes {A, B}, {C}, so no two tasks work on the
    // same name.
    std::set<std::string> seen;
    std::vector<PortGroup> queue;
    for (const auto& group : groups) {
        PortGroup kept;
        for (const auto& name : group) {
            if (seen.insert(name).second) kept.push_back(name);
        }
        if (!kept.empty()) queue.push_back(std::move(kept));
    }
    return queue;
}

std::vector<SerialFormat> auto_detect_formats() { return {SerialFormat{8, 1, 0}}; }

boost::asio::awaitable<void> run_auto_detect_search(AutoDetectRequest request, AutoDetectListener listener,
                                                    ProbeTiming timing) {
    const auto log = zelvoft::log::target("app_lib::api");
    // fetch_add gives the old number, so adding 1 yields the one this search owns. From here on
    // every earlier search finds itself retired.
    const auto session = auto_detect_session().fetch_add(1) + 1;
    const auto ports = list_serial_ports();
    const auto queue = auto_detect_queue(list_serial_ports_ordered(request.preferred_ports));
    if (listener.on_ports) listener.on_ports(ports);
    if (queue.empty()) {
        log->info("serial auto-detect no target ports: session={}", session);
        co_return;
    }
    const auto concurrency = auto_detect_concurrency(request.max_concurrency);
    Search search(session, std::deque<PortGroup>(queue.begin(), queue.end()), concurrency,
                  auto_detect_bauds(request.config_baud, request.preferred_bauds), std::move(timing),
                  co_await boost::asio::this_coro::executor);
    log->info("serial auto-detect start: session={} concurrency={} ports={} bauds=[{}] formats={}", session, concurrency,
              debug_port_groups(queue), fmt::join(search.bauds(), ", "), format_list(search.formats()));
    for (;;) {
        search.dispatch_jobs();
        auto end = co_await search.next_end();
        // Checked again after the wait, so a device that answers once the search is retired is not
        // reported.
        if (!end || !search.is_current()) break;
        // A failed task or probe is only logged and the loop goes on with the other groups. A
        // probe that found nothing matches no branch and passes silently.
        if (!end->outcome) {
            log->warn("serial auto detect task failed: {}", end->failure);
        } else if (!*end->outcome) {
            log->warn("serial auto detect probe failed: {}", end->outcome->error());
        } else if (const auto& candidate = end->outcome->value()) {
            log->info("serial auto-detect candidate found: session={} port={} baud={} fmt={}-{}-{} dev_eui={}", session,
                      candidate->port, candidate->baud, candidate->format.data_bits, candidate->format.stop_bits,
                      candidate->format.parity_bits, candidate->dev_eui);
            if (listener.on_candidate) listener.on_candidate(*candidate);
        }
    }
    log->info("serial auto-detect complete: session={}", session);
}

}  // namespace brevanta::serial
