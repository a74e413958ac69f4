/*
 * Runs the read loops that turn link input into page events. read_loop_task claims the source in a
 * process-wide set, looks up its connection under the manager's read lock and hands that
 * connection two callbacks, one for data and one for status. A status of false spawns
 * handle_transport_closed, which drops the ended connection under the write lock and gives the
 * claim back. Callers that open or close a connection withdraw the claim first with
 * clear_read_loop_flag.
 */
#include "api/transport_bridge.hpp"

#include <memory>
#include <mutex>
#include <set>

#include "ansi/hex.hpp"
#include "ansi/segmenter.hpp"
#include "ansi/time_diff.hpp"
#include "transport/api.hpp"
#include "transport/manager.hpp"

namespace zelvoft {
namespace {

using brevanta::transport::DataSource;
using brevanta::transport::Transport;
using brevanta::transport::TransportManager;

// The sources whose read loop has been started.
class ReadLoopSet {
public:
    bool claim(DataSource source) {
        std::lock_guard lock(mutex_);
        // insert reports true only for a new element, so testing and claiming are one step under
        // the lock, and of two tasks racing for a source just one wins.
        return sources_.insert(source).second;
    }
    void release(DataSource source) {
        std::lock_guard lock(mutex_);
        sources_.erase(source);
    }
    void release_all() {
        std::lock_guard lock(mutex_);
        sources_.clear();
    }

private:
    std::mutex mutex_;
    std::set<DataSource> sources_;
};

ReadLoopSet& read_loop_set() {
    static ReadLoopSet set;
    return set;
}

void emit_status(App& app, bool connected, DataSource source) {
    app.emit("transport_status", Json(brevanta::transport::ConnectionStatus{connected, source}));
}

// Compares ownership, not pointers, so it still works once the ended connection has been
// destroyed: the weak pointer keeps the control block, and no newer connection can share it.
bool same_connection(const std::weak_ptr<Transport>& ended, const std::shared_ptr<Transport>& registered) {
    return !ended.owner_before(registered) && !registered.owner_before(ended);
}

// Received units of one read loop. The style is carried from unit to unit of this loop only.
class ReceivedRecords {
public:
    ReceivedRecords(App& app, DataSource source) : app_(app), source_(source) {}

    void operator()(brevanta::transport::Bytes bytes, brevanta::ansi::RecordStamp stamp, std::uint32_t id) {
        brevanta::transport::TransportData record;
        record.source = source_;
        {
            // parse_ansi takes the style by reference and may change it for the next unit, so the
            // lock covers the whole parse.
            std::lock_guard lock(style_mutex_);
            record.segments = brevanta::ansi::parse_ansi(bytes, style_);
        }
        record.hex = brevanta::ansi::bytes_to_hex(bytes);
        record.time_diff = brevanta::ansi::compute_time_diff(stamp.unix_ms);
        record.datatime = std::move(stamp.datatime);
        record.id = id;
        record.direction = "rx";
        app_.emit_written("transport_data", to_json_text(record));
        if (source_ == DataSource::Bluetooth) app_.emit("bluetooth_data", Json(record.hex));
    }

private:
    App& app_;
    DataSource source_;
    std::mutex style_mutex_;
    brevanta::ansi::AnsiState style_;
};

}  // namespace

boost::asio::awaitable<void> clear_read_loop_flag(std::optional<DataSource> source) {
    // Without a source, the active one is looked up first; if there is none either, all claims go.
    if (!source) source = co_await brevanta::transport::api::active_source();
    if (source) {
        read_loop_set().release(*source);
    } else {
        read_loop_set().release_all();
    }
}

boost::asio::awaitable<void> read_loop_task(App& app, DataSource source) {
    if (!read_loop_set().claim(source)) co_return;
    std::shared_ptr<Transport> connection;
    {
        // The lock is held for the lookup only. The shared pointer keeps the connection alive
        // afterwards, while the loop is started without blocking writers.
        auto& manager = TransportManager::instance();
        auto guard = co_await manager.lock().read();
        connection = manager.get(source);
    }
    if (!connection) {
        // Without this release the source would stay claimed with no loop running.
        read_loop_set().release(source);
        co_return;
    }
    auto records = std::make_shared<ReceivedRecords>(app, source);
    auto on_data = [records](brevanta::transport::Bytes bytes, brevanta::ansi::RecordStamp stamp, std::uint32_t id) {
        (*records)(std::move(bytes), std::move(stamp), id);
    };
    // The connection keeps this callback while its loop runs, so it holds the connection
    // only weakly: to recognise it at the clean-up, not to keep it alive.
    auto on_status = [&app, source, weak = std::weak_ptr<Transport>(connection)](bool connected) {
        emit_status(app, connected, source);
        if (connected) return;
        // The clean-up has to await the manager's lock, which this plain callback cannot do, so it
        // runs as a task of its own.
        app.runtime().spawn(handle_transport_closed(app, source, weak));
        if (source == DataSource::Bluetooth) app.emit("bluetooth_disconnect", Json());
    };
    co_await connection->start_read_loop(std::move(on_data), std::move(on_status));
}

boost::asio::awaitable<void> handle_transport_closed(App& app, DataSource source, std::weak_ptr<Transport> ended) {
    auto& manager = TransportManager::instance();
    {
        auto guard = co_await manager.lock().write();
        const auto registered = manager.get(source);
        // A different connection is registered by now, so its entry and claim stay. With nothing
        // registered, the code goes on to release the claim and report the end.
        if (registered && !same_connection(ended, registered)) co_return;
        if (registered) manager.remove(source);
    }
    read_loop_set().release(source);
    emit_status(app, false, source);
}

}  // namespace zelvoft
